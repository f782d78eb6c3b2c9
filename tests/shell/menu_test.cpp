// The main menu on a headless console: the boxes cell by cell in colour and monochrome, the
// dispatch of each choice letter, the buzz for every other key, and the closing screen.
#include "shell/shell.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/runtime.h"
#include "effects/effects.h"
#include "shell/tried.h"
#include "support/headless.h"
#include "support/screen_text.h"

namespace brimtone {
namespace {

using testing::cells_text;
using testing::divisor_for;
using testing::Headless;
using testing::row_text;
using testing::type;

// Runs the menu until it waits for a key the script does not give: its last screen is then up.
void run_menu_until_idle(Headless& h)
{
    // The menu returns to waiting after each choice, so running out of script is the expected way
    // out. A script that quits would throw ProgramEnd instead and fail the expectation. The list
    // of tries is new for each run and is dropped afterwards.
    TriedEffects tried;
    EXPECT_THROW(MainMenu(h.console, tried), ScriptExhausted);
}

// The 35 columns of the box on a row, from column 25.
std::string box_row(const Screen& screen, int row) { return cells_text(screen, row, 25, 59); }

// With an inner text of 33 characters this gives the 35 columns that box_row reads.
std::string box_line(char side, const std::string& inner) { return side + inner + side; }

// The result holds 18 strings for screen rows 3 to 20: six for the heading and the menu's top
// edge, eleven choices and the bottom edge. Index 0 is row 3, so a line added or removed here
// moves every row below it.
std::vector<std::string> expected_box()
{
    const std::string diamonds(35, '\x04');
    std::vector<std::string> rows = {
        diamonds,
        box_line('\x04', std::string(7, ' ') + "Quenbrooke Software" + std::string(7, ' ')),
        box_line('\x04', std::string(12, ' ') + "Brimtone" + std::string(13, ' ')),
        "", // the author's notice, checked on its own
        diamonds,
        "\xD6" + std::string(33, '\xC4') + "\xB7",
    };
    struct MenuLine {
        const char* text = nullptr;
        // Blanks are written out as a count because the box is compared column by column, right up
        // to its side.
        std::size_t trailing_blanks = 0;
    };
    const MenuLine menu[] = {
        {"[I]ntroduction to Brimtone", 3},
        {"[N]ormal Sound (no EFX)", 6},
        {"[R]ising  Efx", 16},
        {"[F]ading Efx", 17},
        {"[P]ulse Effects", 14},
        {"[S]iren: Rise/Fall Efx", 7},
        {"[B]urst Effect", 15},
        {"[G]radual Rise Efx", 11},
        {"[T]imed Wait Efx", 13},
        {"[W]arble Pause Efx", 11},
        {"[Q]uit - Exit to DOS", 9},
    };
    for (const MenuLine& line : menu) {
        // Four blanks, the text and its trailing blanks have to fill 33 columns: the first entry
        // gives 4 + 26 + 3.
        std::string inner = "    " + std::string(line.text) + std::string(line.trailing_blanks, ' ');
        // This checks the table above rather than the menu, so that a miscounted entry is reported
        // by its own text and not as a wrong screen row.
        EXPECT_EQ(inner.size(), 33u) << line.text;
        rows.push_back(box_line('\xBA', inner));
    }
    rows.push_back("\xC8" + std::string(33, '\xCD') + "\xBC");
    return rows;
}

// Every cell of the screen is covered here except the box columns of row 6, which callers check
// through author_notice where they need it.
void expect_menu_drawn(const Screen& screen)
{
    std::vector<std::string> box = expected_box();
    for (int row = 3; row <= 20; ++row) {
        if (row != 6) {
            EXPECT_EQ(box_row(screen, row), box[static_cast<std::size_t>(row - 3)]) << "row " << row;
        }
        // The margins are 24 columns on the left and 21 on the right, which with the 35 of the box
        // make up 80.
        EXPECT_EQ(cells_text(screen, row, 1, 24), std::string(24, ' ')) << "row " << row;
        EXPECT_EQ(cells_text(screen, row, 60, 80), std::string(21, ' ')) << "row " << row;
    }
    for (int row : {1, 2, 21, 22, 23, 24, 25})
        EXPECT_EQ(row_text(screen, row), "") << "row " << row;
}

std::string author_notice(const Screen& screen)
{
    // Columns 26 to 58 leave out the diamonds at 25 and 59, so that only blanks and the notice
    // remain.
    std::string inner = cells_text(screen, 6, 26, 58);
    std::size_t first = inner.find_first_not_of(' ');
    std::size_t last = inner.find_last_not_of(' ');
    // An all-blank row returns an empty string before the positions are used, as npos would make
    // the arithmetic below meaningless.
    if (first == std::string::npos)
        return {};
    // Centred: the blanks on either side differ by at most one.
    std::size_t left = first;
    // For text from index 8 to 24 of the 33, the right side has 33 - 1 - 24 = 8 blanks, the same
    // as the left.
    std::size_t right = inner.size() - 1 - last;
    // The smaller count is taken from the larger because these are unsigned: 7 - 8 would wrap to a
    // huge number and fail a notice that is centred.
    EXPECT_LE(left > right ? left - right : right - left, 1u) << inner;
    // The notice comes back without its padding, so it can be compared with the closing screen,
    // where it starts in column 1.
    return inner.substr(first, last - first + 1);
}

struct CellColours {
    int foreground = 0;
    int background = 0;
};

CellColours colours(const Screen& screen, int row, int column)
{
    return {screen.cell(row, column).foreground, screen.cell(row, column).background};
}

TEST(MainMenu, ColourBoxesCellByCell)
{
    Headless h;
    h.console.set_colour_monitor(-1);
    run_menu_until_idle(h);
    const Screen& screen = h.session.screen();

    expect_menu_drawn(screen);
    // The frame of row 6 is checked here because expect_menu_drawn skips that row inside the box.
    EXPECT_EQ(screen.cell(6, 25).code, 4);
    EXPECT_EQ(screen.cell(6, 59).code, 4);
    EXPECT_FALSE(author_notice(screen).empty());

    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            bool in_box = row >= 3 && row <= 20 && column >= 25 && column <= 59;
            // Outside the box the colours are 14 on 1; inside, rows 3 to 7 are the heading in 7 on
            // 6 and rows 8 to 20 the menu in 0 on 6. Blank cells are held to their foreground as
            // well.
            CellColours expected = !in_box    ? CellColours{14, 1}
                                   : row <= 7 ? CellColours{7, 6}
                                              : CellColours{0, 6};
            CellColours got = colours(screen, row, column);
            ASSERT_EQ(got.foreground, expected.foreground) << row << "," << column;
            ASSERT_EQ(got.background, expected.background) << row << "," << column;
        }
    }
    EXPECT_EQ(screen.border(), 1);
}

TEST(MainMenu, MonochromeDrawsInTheColoursLastSet)
{
    Headless h;
    // These colours differ from all those of the colour menu, so a single cell drawn with a colour
    // of its own would fail.
    h.console.Color(15, 3, 2);
    run_menu_until_idle(h);
    const Screen& screen = h.session.screen();

    expect_menu_drawn(screen);
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(screen.cell(row, column).foreground, 15) << row << "," << column;
            ASSERT_EQ(screen.cell(row, column).background, 3) << row << "," << column;
        }
    EXPECT_EQ(screen.border(), 2);
}

class MenuBuzz : public ::testing::TestWithParam<const char*> {};

TEST_P(MenuBuzz, SoundsTwoTonesAndDrawsTheMenuAgain)
{
    Headless h;
    type(h, GetParam());
    run_menu_until_idle(h);

    // A tone lasts 33 fast ticks per clock tick of its duration.
    const TimerClocks length = 33 * kFastTickClocks;
    // The count is asserted first because the checks below index both tones.
    ASSERT_EQ(h.tone.tones().size(), 2u);
    EXPECT_EQ(h.tone.tones()[0].divisor, divisor_for(50));
    EXPECT_EQ(h.tone.tones()[1].divisor, divisor_for(150));
    EXPECT_EQ(h.tone.tones()[0].length, length);
    EXPECT_EQ(h.tone.tones()[1].length, length);
    EXPECT_EQ(h.tone.tones()[1].start, h.tone.tones()[0].start + length);
    // The script holds one key only, so the screen left at the next wait is the menu drawn after
    // the buzz.
    expect_menu_drawn(h.session.screen());
}

// PgUp and PgDn are code 0 and the scan codes 73 and 81, which read as "I" and "Q".
INSTANTIATE_TEST_SUITE_P(OtherKeys, MenuBuzz,
                         ::testing::Values("x", "1", " ", "{Enter}", "{Esc}", "{F1}", "{Up}", "{PgUp}",
                                           "{PgDn}", "{c164}"));

class MenuIntroduction : public ::testing::TestWithParam<const char*> {};

TEST_P(MenuIntroduction, ShowsBothPagesThenTheJingleThenTheMenu)
{
    Headless h;
    type(h, GetParam());
    // One key for each page.
    type(h, "ab");
    run_menu_until_idle(h);

    // Nine tones are the jingle alone: a key for the pages that reached the menu as an unknown
    // choice would have added the two of the buzz.
    EXPECT_EQ(h.tone.tones().size(), 9u);
    EXPECT_EQ(h.tone.tones().front().divisor, divisor_for(165));
    expect_menu_drawn(h.session.screen());
}

INSTANTIATE_TEST_SUITE_P(EitherCase, MenuIntroduction, ::testing::Values("i", "I"));

// A dispatched screen waits for its own keys; the screen it shows up to that wait is the one the
// effect draws when called on its own.
struct EffectCase {
    // The letter is given in upper case; the test derives the lower case from it, and the suite
    // uses it to name each case.
    const char* letter = nullptr;
    void (*screen)(Console&) = nullptr;
};

class MenuEffect : public ::testing::TestWithParam<EffectCase> {};

TEST_P(MenuEffect, LetterInEitherCaseRunsItsScreen)
{
    // With no keys at all the effect stops at its first wait, which leaves the reference screen
    // for both spellings of the letter.
    Headless alone;
    EXPECT_THROW(GetParam().screen(alone.console), ScriptExhausted);

    // Adding 32 turns an ASCII capital into its small letter: N is 78 and n is 110.
    for (std::string letter : {std::string(GetParam().letter), std::string(1, GetParam().letter[0] + 32)}) {
        Headless h;
        type(h, letter);
        run_menu_until_idle(h);
        for (int row = 1; row <= 25; ++row)
            EXPECT_EQ(row_text(h.session.screen(), row), row_text(alone.session.screen(), row))
                << letter << " row " << row;
        // No sound before the first answer also shows that the letter was not met with the buzz.
        EXPECT_TRUE(h.tone.tones().empty()) << letter;
    }
}

INSTANTIATE_TEST_SUITE_P(Letters, MenuEffect,
                         ::testing::Values(EffectCase{"N", NormalSound}, EffectCase{"R", RisingEffect},
                                           EffectCase{"F", FadingEffect}, EffectCase{"P", PulseEffect},
                                           EffectCase{"S", SirenEffect}, EffectCase{"B", BurstEffect},
                                           EffectCase{"G", GradualRiseEffect},
                                           EffectCase{"T", TimedWaitEffect},
                                           EffectCase{"W", WarblePauseEffect}),
                         [](const auto& param_info) { return std::string(param_info.param.letter); });

// The parameter is the answer to the colour question: -1 for colour, 0 for monochrome.
class MenuQuit : public ::testing::TestWithParam<std::int16_t> {};

TEST_P(MenuQuit, QInEitherCaseShowsTheClosingScreenAndEnds)
{
    for (const char* key : {"q", "Q"}) {
        Headless h;
        h.console.set_colour_monitor(GetParam());
        type(h, key);
        // Keys after Q are never read: the program has ended.
        type(h, "x");
        // Starting from -1 makes the status check fail if the menu returns without ending the
        // program, since only the handler stores a status.
        int status = -1;
        TriedEffects tried;
        try {
            MainMenu(h.console, tried);
        } catch (const ProgramEnd& end) {
            status = end.status;
        }
        EXPECT_EQ(status, 0) << key;

        const Screen& screen = h.session.screen();
        // The expected notice is read from a second menu with the same colour setting, so the test
        // ties the two screens together without spelling out the text. It is returned by value
        // because that console is gone when the lambda ends.
        const std::string notice = [&] {
            Headless menu;
            menu.console.set_colour_monitor(GetParam());
            run_menu_until_idle(menu);
            return author_notice(menu.session.screen());
        }();
        EXPECT_EQ(row_text(screen, 1), "");
        EXPECT_EQ(row_text(screen, 2), "");
        EXPECT_EQ(row_text(screen, 3), notice);
        // Row 4 and rows 9 to 11 are only required to hold something; their wording is not fixed
        // by this test.
        EXPECT_NE(row_text(screen, 4), "");
        EXPECT_EQ(row_text(screen, 5), "If you find this utility useful and would like to show your thanks");
        EXPECT_EQ(row_text(screen, 6), "just pop a fair donation (based on your economic status)");
        EXPECT_EQ(row_text(screen, 7), "in an envelope and send to:");
        EXPECT_EQ(row_text(screen, 8), "");
        for (int row = 9; row <= 11; ++row)
            EXPECT_NE(row_text(screen, row), "") << row;
        for (int row = 12; row <= 25; ++row)
            EXPECT_EQ(row_text(screen, row), "") << row;
        // The closing screen is 7 on 0 with border 0 whatever the colour answer was, and blank
        // cells must have lost the menu's colours too.
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                ASSERT_EQ(screen.cell(row, column).foreground, 7) << row << "," << column;
                ASSERT_EQ(screen.cell(row, column).background, 0) << row << "," << column;
            }
        EXPECT_EQ(screen.border(), 0);
        // The cursor ends on the first row below the text.
        EXPECT_EQ(screen.cursor_row(), 12);
        EXPECT_EQ(screen.cursor_shape(), CursorShape::underline);
        EXPECT_EQ(h.console.Inkey(), "x") << "a key after Q was read";
    }
}

INSTANTIATE_TEST_SUITE_P(ColourAndMono, MenuQuit, ::testing::Values(std::int16_t{-1}, std::int16_t{0}));

} // namespace
} // namespace brimtone
