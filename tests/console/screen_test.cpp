// The text screen model: where printed items land, wrapping, scrolling, colours of the cells and
// the generation count that viewers rely on.
#include "console/screen.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_text.h"

namespace brimtone {
namespace {

// A row as it should read: `text` from `column`, blanks elsewhere.
std::string row_with(int column, const std::string& text)
{
    std::string row(kScreenColumns, ' ');
    // Columns count from 1 and string indexes from 0, so column 75 is index 74. Replacing as many
    // blanks as there are letters keeps the row at full width, provided the text ends by the last
    // column; a longer one would make the row grow and never match.
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return row;
}

// Neighbouring letters always differ, so a character lost, doubled or shifted at a wrap shows up
// in the comparison. The alphabet does not divide 80: the item's 81st letter is 'c' (80 % 26 = 2),
// while a restarted item would begin with 'a'.
std::string letters(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

// The text is compared with the whole row, trailing blanks included, so it must be padded to full
// width, as row_with does.
struct ExpectedRow {
    int row;
    std::string text;
};

// One script run on a fresh screen, and the state it must leave. The expected column may be
// kPendingWrapColumn, which stands for a row filled to its last cell with the move to the next row
// still owed.
struct PrintCase {
    const char* name;
    std::function<void(Screen&)> script;
    int cursor_row;
    int cursor_column;
    std::vector<ExpectedRow> rows; // every other row must stay blank
};

class PrintingTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintingTest, PutsItemsAndCursorWhereTheRulesSay)
{
    const PrintCase& c = GetParam();
    Screen screen;
    c.script(screen);
    EXPECT_EQ(screen.cursor_row(), c.cursor_row);
    EXPECT_EQ(screen.cursor_column(), c.cursor_column);
    // Going through the whole screen, not just the listed rows, also catches text that lands on a
    // row where none belongs.
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string expected(kScreenColumns, ' ');
        for (const ExpectedRow& e : c.rows) {
            if (e.row == row)
                expected = e.text;
        }
        EXPECT_EQ(testing::cells_text(screen, row), expected) << "row " << row;
    }
}

const PrintCase kPrintCases[] = {
    PrintCase{"full_row_leaves_pending_wrap_and_locate_skips_no_row",
              [](Screen& s) {
                  // Filling the row only marks the wrap as owed. Moving the cursor cancels it, so
                  // "x" lands on row 4 as asked; a wrap still carried out afterwards would push it
                  // to row 5.
                  s.move_cursor(3, 1);
                  s.print_item(letters(80), LineEnd::no);
                  EXPECT_EQ(s.cursor_column(), kPendingWrapColumn);
                  s.move_cursor(4, 5);
                  s.print_item("x", LineEnd::no);
              },
              4,
              6,
              {{3, letters(80)}, {4, row_with(5, "x")}}},
    PrintCase{"full_row_with_line_end_moves_down_one_row",
              [](Screen& s) {
                  s.move_cursor(3, 1);
                  // The line end uses up the owed wrap instead of adding to it: the cursor goes
                  // from row 3 to row 4, not to row 5.
                  s.print_item(letters(80), LineEnd::yes);
              },
              4,
              1,
              {{3, letters(80)}}},
    PrintCase{"character_after_pending_wrap_starts_next_row",
              [](Screen& s) {
                  s.move_cursor(3, 1);
                  s.print_item(letters(80), LineEnd::no);
                  // A single character carries out the owed wrap before it is written, so it takes
                  // column 1 of row 4 and leaves the cursor at column 2.
                  s.write_character('#');
              },
              4,
              2,
              {{3, letters(80)}, {4, row_with(1, "#")}}},
    PrintCase{"number_after_text_stays_on_the_row",
              [](Screen& s) {
                  // The 34 letters take columns 15 to 48 and the number columns 49 to 52, well
                  // inside the row, so the second item has no reason to move down.
                  s.move_cursor(2, 15);
                  s.print_item(letters(34), LineEnd::no);
                  s.print_item(" 37 ", LineEnd::yes);
              },
              3,
              1,
              {{2, row_with(15, letters(34) + " 37 ")}}},
    PrintCase{"item_longer_than_room_moves_to_next_row",
              [](Screen& s) {
                  // From column 75 there is room for 80 - 75 + 1 = 6 characters. Ten do not fit,
                  // so the item moves down whole instead of being split, and row 5 stays blank.
                  s.move_cursor(5, 75);
                  s.print_item(letters(10), LineEnd::no);
              },
              6,
              11,
              {{6, row_with(1, letters(10))}}},
    PrintCase{"item_filling_the_room_exactly_stays",
              [](Screen& s) {
                  s.move_cursor(5, 75);
                  s.print_item(letters(6), LineEnd::no);
              },
              5,
              kPendingWrapColumn,
              {{5, row_with(75, letters(6))}}},
    PrintCase{"item_from_column_one_wraps_at_column_80",
              [](Screen& s) {
                  // An item already at column 1 gains nothing by moving down, so it starts where
                  // it is and is split: 80 letters on row 7, 20 on row 8, then the line end leads
                  // to row 9.
                  s.move_cursor(7, 1);
                  s.print_item(letters(100), LineEnd::yes);
              },
              9,
              1,
              {{7, letters(80)}, {8, row_with(1, letters(100).substr(80))}}},
    PrintCase{"item_at_pending_wrap_moves_one_row_only",
              [](Screen& s) {
                  // Two rules could each move "bc" down here: the owed wrap and the lack of room.
                  // Only one step may be taken, which puts it on row 2 and not row 3.
                  s.move_cursor(1, 80);
                  s.print_item("a", LineEnd::no);
                  s.print_item("bc", LineEnd::no);
              },
              2,
              3,
              {{1, row_with(80, "a")}, {2, row_with(1, "bc")}}},
    PrintCase{"empty_item_at_pending_wrap_ends_line_once",
              [](Screen& s) {
                  s.move_cursor(1, 80);
                  s.print_item("a", LineEnd::no);
                  s.print_item("", LineEnd::yes);
              },
              2,
              1,
              {{1, row_with(80, "a")}}},
    PrintCase{"line_end_on_row_24_scrolls_and_keeps_row_25",
              [](Screen& s) {
                  // Each row gets its own number, so the result shows which rows scrolled and by
                  // how much. No line end is used here, since one on row 24 or 25 would scroll too
                  // early.
                  for (int row = 1; row <= kScreenRows; ++row) {
                      s.move_cursor(row, 1);
                      s.print_item("row " + std::to_string(row), LineEnd::no);
                  }
                  s.move_cursor(24, 10);
                  s.print_item("end", LineEnd::yes);
              },
              24, 1,
              [] {
                  std::vector<ExpectedRow> rows;
                  // After one scroll, row n holds what row n + 1 held, so row 1 shows "row 2". Row
                  // 24 gets no entry because the scrolled-in line is blank.
                  for (int row = 1; row <= 22; ++row)
                      rows.push_back({row, row_with(1, "row " + std::to_string(row + 1))});
                  rows.push_back({23, row_with(1, "row 24   end")});
                  rows.push_back({25, row_with(1, "row 25")});
                  return rows;
              }()},
    PrintCase{"line_end_on_row_25_scrolls_above_it_and_returns_to_24",
              [](Screen& s) {
                  // The three marks show the extent of the scroll: row 1 is pushed out, row 24
                  // moves to 23, and row 25 stays. "next" then starts on the freshly blanked row
                  // 24.
                  s.move_cursor(1, 1);
                  s.print_item("lost", LineEnd::no);
                  s.move_cursor(24, 1);
                  s.print_item("moves up", LineEnd::no);
                  s.move_cursor(25, 1);
                  s.print_item("bottom", LineEnd::yes);
                  s.print_item("next", LineEnd::no);
              },
              24,
              5,
              {{23, row_with(1, "moves up")}, {24, row_with(1, "next")}, {25, row_with(1, "bottom")}}},
    PrintCase{"wrap_from_the_last_cell_of_row_25_goes_to_row_24",
              [](Screen& s) {
                  s.move_cursor(25, 80);
                  s.print_item("z", LineEnd::no);
                  s.write_character('y');
              },
              24,
              2,
              {{24, row_with(1, "y")}, {25, row_with(80, "z")}}},
    PrintCase{"clear_blanks_everything_homes_and_drops_pending_wrap",
              [](Screen& s) {
                  // The full row leaves a wrap owed when the screen is cleared. If it outlived the
                  // clear, "a" would be written on row 2 instead of in the home cell.
                  s.move_cursor(25, 1);
                  s.print_item(letters(80), LineEnd::no);
                  s.clear();
                  s.print_item("a", LineEnd::no);
              },
              1,
              2,
              {{1, row_with(1, "a")}}},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
std::string case_name(const ::testing::TestParamInfo<PrintCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Screen, PrintingTest, ::testing::ValuesIn(kPrintCases), case_name);

TEST(ScreenColours, CellsTakeForegroundBlinkAndLowBackgroundBits)
{
    struct Case {
        int foreground;
        int background;
        Cell expected;
    };
    // A foreground of 16 or more blinks and keeps its low four bits as the colour; a background
    // keeps its low three. So 23 on 12 gives a blinking 7 on 4, from 23 - 16 and 12 - 8.
    const Case cases[] = {
        {7, 0, {'A', 7, 0, false}}, {14, 1, {'A', 14, 1, false}}, {15, 7, {'A', 15, 7, false}},
        {16, 8, {'A', 0, 0, true}}, {23, 12, {'A', 7, 4, true}},  {31, 15, {'A', 15, 7, true}},
        {4, 9, {'A', 4, 1, false}},
    };
    for (const Case& c : cases) {
        Screen screen;
        screen.set_foreground(c.foreground);
        screen.set_background(c.background);
        screen.write_character('A');
        EXPECT_EQ(screen.cell(1, 1), c.expected) << c.foreground << "," << c.background;
        // Clearing fills with blanks in the colours now set, blink included. The corner farthest
        // from the written cell is checked, so the fill must reach the whole screen.
        Cell blank = c.expected;
        blank.code = ' ';
        screen.clear();
        EXPECT_EQ(screen.cell(25, 80), blank) << c.foreground << "," << c.background;
    }
}

TEST(ScreenColours, LaterColoursLeaveWrittenCellsAndColourTheScrolledInRow)
{
    Screen screen;
    screen.set_foreground(14);
    screen.set_background(1);
    screen.clear();
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column)
            ASSERT_EQ(screen.cell(row, column), (Cell{' ', 14, 1, false}));
    }

    screen.move_cursor(24, 1);
    screen.print_item("x", LineEnd::no);
    // The colours change between the write and the scroll, to tell three cases apart: the moved
    // "x" keeps 14 on 1, the scrolled-in row takes 4 on 6, and row 25 is left as it was cleared.
    screen.set_foreground(4);
    screen.set_background(6);
    screen.new_line();
    EXPECT_EQ(screen.cell(23, 1), (Cell{'x', 14, 1, false}));
    EXPECT_EQ(screen.cell(24, 1), (Cell{' ', 4, 6, false}));
    EXPECT_EQ(screen.cell(25, 1), (Cell{' ', 14, 1, false}));
}

TEST(ScreenGeneration, GrowsOnVisibleChangesOnly)
{
    struct Step {
        const char* name;
        std::function<void(Screen&)> apply;
        bool visible;
    };
    // The steps share one screen and their order matters: each "same" step repeats the one before
    // it, and the blank scroll relies on the clear having given all cells the current colours, so
    // that the new row equals the one it replaces.
    const Step steps[] = {
        {"write", [](Screen& s) { s.write_character('a'); }, true},
        {"locate elsewhere", [](Screen& s) { s.move_cursor(5, 5); }, true},
        {"locate where it stands", [](Screen& s) { s.move_cursor(5, 5); }, false},
        {"colours alone",
         [](Screen& s) {
             s.set_foreground(14);
             s.set_background(1);
         },
         false},
        {"border", [](Screen& s) { s.set_border(1); }, true},
        {"same border", [](Screen& s) { s.set_border(1); }, false},
        {"cursor shape", [](Screen& s) { s.set_cursor_shape(CursorShape::underline); }, true},
        {"same cursor shape", [](Screen& s) { s.set_cursor_shape(CursorShape::underline); }, false},
        {"blank cell in new colours",
         [](Screen& s) {
             s.move_cursor(9, 9);
             s.write_character(' ');
         },
         true},
        {"clear", [](Screen& s) { s.clear(); }, true},
        {"clear of a clear screen at home", [](Screen& s) { s.clear(); }, false},
        {"to row 24", [](Screen& s) { s.move_cursor(24, 1); }, true},
        {"scroll of a blank screen in place", [](Screen& s) { s.new_line(); }, false},
        {"write on row 25",
         [](Screen& s) {
             s.move_cursor(25, 3);
             s.write_character('q');
         },
         true},
        {"write above",
         [](Screen& s) {
             // Text above row 25 is needed for the last step: the scroll leaves the cursor at row
             // 24, column 1 and row 25 in place, so moving this character up is what makes the
             // count grow.
             s.move_cursor(10, 1);
             s.write_character('r');
         },
         true},
        {"back to row 24", [](Screen& s) { s.move_cursor(24, 1); }, true},
        {"scroll that moves text, cursor in place", [](Screen& s) { s.new_line(); }, true},
    };
    Screen screen;
    for (const Step& step : steps) {
        // Only growth is asked for, not a step of one, since a single call may change both a cell
        // and the cursor.
        const std::uint64_t before = screen.generation();
        step.apply(screen);
        if (step.visible)
            EXPECT_GT(screen.generation(), before) << step.name;
        else
            EXPECT_EQ(screen.generation(), before) << step.name;
    }
}

TEST(UCase, RaisesOnlyAsciiLetters)
{
    // The marks beside the letters are the direct neighbours of the two ASCII ranges: '`' and '{'
    // enclose a to z, '@' and '[' enclose A to Z. The key text starts with a zero byte, so it is
    // built with an explicit length; a plain literal would end there.
    const std::pair<std::string, std::string> cases[] = {
        {"q", "Q"},
        {"Q", "Q"},
        {"", ""},
        {std::string("\0;", 2), std::string("\0;", 2)}, // F1 as a key text
        {"az{`@[AZ09", "AZ{`@[AZ09"},
        {"\x81\x84\xa4\xff", "\x81\x84\xa4\xff"},
    };
    for (const auto& [text, upper] : cases)
        EXPECT_EQ(UCase(text), upper) << text;
}

} // namespace
} // namespace brimtone
