// The introduction pages and the jingle on a headless console: the layout of both pages, their
// colours in colour and monochrome, the keys that dismiss them, and the nine notes.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "shell/shell.h"
#include "support/headless.h"
#include "support/screen_text.h"

namespace brimtone {
namespace {

using testing::divisor_for;
using testing::Headless;
using testing::row_text;
using testing::type;

// The pages as they stand while waiting for a key after `keys`.
Headless& show_pages(Headless& h, std::string_view keys)
{
    // Keys must be queued before the call, because the script running out is what ends it: the
    // pages throw ScriptExhausted at the first wait without a key. An empty script therefore stops
    // on page 1 and one key stops on page 2.
    type(h, keys);
    EXPECT_THROW(IntroductionPages(h.console), ScriptExhausted);
    // Handing the headless console back lets a test read the screen in the same expression. The
    // caller's own object must outlive that screen reference.
    return h;
}

// Rows with text on them, none wrapping; every other row must be empty.
void expect_text_rows(const Screen& screen, const std::vector<int>& text_rows)
{
    // Rows absent from the list are checked too, so stray output anywhere on the screen fails.
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string text = row_text(screen, row);
        // The list is searched linearly, so its order does not matter.
        bool wanted = std::find(text_rows.begin(), text_rows.end(), row) != text_rows.end();
        EXPECT_EQ(text.empty(), !wanted) << "row " << row;
        // A limit of 78 keeps the last two of the 80 columns free, so no line reaches the edge
        // where output would wrap.
        EXPECT_LE(text.size(), 78u) << "row " << row;
    }
}

// The index found is zero-based and so equals the number of leading blanks: 5 means that the text
// starts in column 6. An empty row gives npos and fails.
void expect_indent(const Screen& screen, const std::vector<int>& text_rows, std::size_t blanks)
{
    for (int row : text_rows)
        EXPECT_EQ(row_text(screen, row).find_first_not_of(' '), blanks) << "row " << row;
}

// Both ends are included: rows(5, 11) gives seven numbers, and a first row past the last gives
// none.
std::vector<int> rows(int first, int last)
{
    std::vector<int> numbers;
    for (int row = first; row <= last; ++row)
        numbers.push_back(row);
    return numbers;
}

// Parts are appended in the order given, without sorting or removing duplicates.
std::vector<int> joined(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void expect_colours(const Screen& screen, int first_row, int last_row, int foreground, int background)
{
    for (int row = first_row; row <= last_row; ++row)
        for (int column = 1; column <= kScreenColumns; ++column) {
            // Background is checked in every cell, but foreground only where a character stands,
            // since a blank does not show it. A failed ASSERT leaves this helper alone; the
            // calling test goes on.
            ASSERT_EQ(screen.cell(row, column).background, background) << row << "," << column;
            if (screen.cell(row, column).code != ' ') {
                ASSERT_EQ(screen.cell(row, column).foreground, foreground) << row << "," << column;
            }
        }
}

TEST(IntroductionPages, PageOneLayoutAndColours)
{
    Headless h;
    // Without this answer the pages leave the colours as they were, so it has to come before they
    // are drawn.
    h.console.set_colour_monitor(-1);
    const Screen& screen = show_pages(h, "").session.screen();

    EXPECT_EQ(row_text(screen, 3), "          Quenbrooke Software - Brimtone");
    // The gaps between these ranges, rows 12 and 17, are the blank lines between paragraphs, and
    // expect_text_rows demands that they stay empty.
    const std::vector<int> paragraphs = joined({rows(5, 11), rows(13, 16), rows(18, 23)});
    expect_text_rows(screen, joined({{3}, paragraphs}));
    expect_indent(screen, paragraphs, 5);
    // Only the header row is red on blue (4 on 1); from row 4 down the text is bright white (15)
    // on the same blue.
    expect_colours(screen, 3, 3, 4, 1);
    expect_colours(screen, 4, 25, 15, 1);
    EXPECT_EQ(screen.border(), 1);
    // Nothing scrolled: the cursor waits at the start of row 24.
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_TRUE(h.tone.changes().empty());
}

TEST(IntroductionPages, PageTwoStandsOneRowHigherThanPrinted)
{
    Headless h;
    h.console.set_colour_monitor(-1);
    // A single key takes the script past page 1 and leaves the console waiting on page 2.
    const Screen& screen = show_pages(h, "{F1}").session.screen();

    // These rows are compared whole, so leading blanks count: 5 before an explanation, 10 before a
    // line of program code. Rows 14 to 23 are checked below only for having text and for their
    // indent.
    const std::pair<int, std::string> fixed[] = {
        {1, "     For example - in Basic (either old line or"},
        {2, "     structured) the command would be:"},
        {4, "          SOUND Frequency, Duration"},
        {6, "     In Prolog it's opposite:"},
        {7, "          sound(Duration in Hundredths of a second),Frequency)"},
        {9, "     In old Pascal (V3.0):"},
        {10, "          Sound(Frequency):"},
        {11, "          Delay(Duration in Milliseconds):"},
        {12, "          NoSound:"},
    };
    for (const auto& [row, text] : fixed)
        EXPECT_EQ(row_text(screen, row), text) << "row " << row;
    expect_text_rows(screen, joined({{1, 2, 4, 6, 7, 9, 10, 11, 12}, rows(14, 23)}));
    expect_indent(screen, rows(14, 23), 5);

    // The header's red is gone with page 1; the scrolled-in row 24 is blank on blue.
    expect_colours(screen, 1, 25, 15, 1);
    EXPECT_EQ(screen.border(), 1);
    EXPECT_TRUE(h.tone.changes().empty());
}

TEST(IntroductionPages, MonochromeSetsNoColour)
{
    // Waiting on page 1, then on page 2.
    for (const char* keys : {"", "x"}) {
        Headless h;
        // None of these three values is one the pages use in colour (15 or 4 on 1, border 1), so
        // any colour they set by mistake would show.
        h.console.Color(10, 3, 2);
        const Screen& screen = show_pages(h, keys).session.screen();
        expect_colours(screen, 1, 25, 10, 3);
        EXPECT_EQ(screen.border(), 2);
    }
}

class PageKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(PageKeys, AnyKeyDismissesAPageAndIsThrownAway)
{
    Headless h;
    type(h, GetParam());
    // This key marks the end of the pages' share of the input. Reading it back first proves that
    // exactly two keys were taken, one for each page, and the empty read after it proves that
    // nothing else was left behind.
    type(h, "z");
    IntroductionPages(h.console);
    EXPECT_EQ(h.console.Inkey(), "z");
    EXPECT_EQ(h.console.Inkey(), "");
}

INSTANTIATE_TEST_SUITE_P(TwoKeys, PageKeys,
                         ::testing::Values("ab", "{F1}{Up}", "{Esc}{Enter}", "qi", " 0", "{PgUp}{c200}"));

TEST(ClosingJingle, NineRisingNotesOfTwoTicks)
{
    Headless h;
    ClosingJingle(h.console);

    // A tone lasts 33 fast ticks per clock tick of its duration.
    const TimerClocks length = 66 * kFastTickClocks;
    std::vector<ScheduledTone> tones = h.tone.tones();
    const int freqs_hz[] = {165, 220, 294, 494, 660, 800, 940, 1050, 2000};
    // The loop indexes the nine frequencies by tone number, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(tones.size(), 9u);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].divisor, divisor_for(freqs_hz[i])) << i;
        EXPECT_EQ(tones[i].length, length) << i;
        if (i > 0) {
            // Each note starts exactly where the one before ends, with neither gap nor overlap.
            EXPECT_EQ(tones[i].start, tones[i - 1].start + length) << i;
        }
    }
}

} // namespace
} // namespace brimtone
