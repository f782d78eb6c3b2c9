// The shell as a user meets it: the built program in a pseudo-terminal, read back by a terminal
// emulator from the title screen through the menu and the introduction to the closing screen.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/program_screens.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

// The ten leading blanks belong to the match, as trimmed() leaves them in place; they put the
// first letter in column 11, where the colour is checked later.
constexpr std::string_view kPageOneHeader = "          Quenbrooke Software - Brimtone";
constexpr std::string_view kPageTwoFirstLine = "     For example - in Basic (either old line or";

// A page drawn to its last row.
bool wait_for_page(PtyTerminal& terminal, int row, std::string_view text)
{
    // All three conditions must hold for the same picture. The heading alone would pass while the
    // rows below it were still being drawn, and row 23 is the last that carries text.
    return terminal.wait_until([&] {
        return trimmed(terminal.row_text(row)) == text && !trimmed(terminal.row_text(23)).empty() &&
               trimmed(terminal.row_text(24)).empty();
    });
}

// Needs the menu on screen, where `q` quits. A failed ASSERT leaves only this helper, not the test
// that called it. The closing screen stays readable after the exit.
void quit_from_menu(PtyTerminal& terminal)
{
    terminal.send("q");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(terminal.shows("If you find this utility useful and would like to show your thanks"));
}

TEST(ShellScreens, TitleScrollsItsBannersUnderTheQuestion)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    EXPECT_EQ(terminal.text(8, 31, 19), "Quenbrooke Software");
    EXPECT_EQ(terminal.text(9, 30, 8), "Brimtone");
    EXPECT_EQ(terminal.text(10, 35, 11), "Version 1.0");
    EXPECT_EQ(terminal.text(12, 27, 28), kQuestion);
    EXPECT_EQ(terminal.foreground(12, 27), 15);

    // The top banner's triangles in yellow, and the banners moving on.
    const std::string top = terminal.row_text(3);
    ASSERT_NE(top.find("\u25BA"), std::string::npos) << top;
    // Only a change against this earlier reading shows that the banner moves.
    const std::string bottom = terminal.row_text(20);
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.row_text(20) != bottom; }, 2000ms));
    // Searched cell by cell, since an offset found in the row's UTF-8 text counts bytes, not
    // columns. It is searched afresh because the banner has moved since `top` was read. Column 81
    // means no triangle was found.
    int column = 1;
    while (column <= 80 && terminal.glyph(3, column) != U'\u25BA')
        ++column;
    ASSERT_LE(column, 80);
    EXPECT_EQ(terminal.foreground(3, column), 14);

    terminal.send("n");
    ASSERT_TRUE(wait_for_menu(terminal));
    quit_from_menu(terminal);
}

TEST(ShellScreens, MonochromeMenuKeepsTheTitleColours)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    // Read before the key is sent, so the menu is held to whatever background the title had, not
    // to a fixed number.
    const PcColour startup_background = terminal.background(25, 80);
    // The capital letter; the title test answers with the small one.
    terminal.send("N");
    ASSERT_TRUE(wait_for_menu(terminal));

    EXPECT_EQ(terminal.glyph(3, 25), U'\u2666');
    // The box spans columns 25 to 59 and rows 8 to 20, with single strokes along the top and
    // double ones elsewhere. Column 42 is the middle of the bottom edge.
    EXPECT_EQ(terminal.glyph(8, 25), U'\u2553');
    EXPECT_EQ(terminal.glyph(8, 59), U'\u2556');
    EXPECT_EQ(terminal.glyph(9, 25), U'\u2551');
    EXPECT_EQ(terminal.glyph(20, 25), U'\u255A');
    EXPECT_EQ(terminal.glyph(20, 42), U'\u2550');
    EXPECT_EQ(terminal.glyph(20, 59), U'\u255D');
    // The whole row is compared, so 24 blanks must precede the box and nothing may follow it.
    EXPECT_EQ(trimmed(terminal.row_text(9)),
              std::string(24, ' ') + "\u2551    [I]ntroduction to Brimtone   \u2551");
    for (auto [row, column] : {std::pair{1, 1}, std::pair{3, 25}, std::pair{9, 30}, std::pair{25, 80}}) {
        EXPECT_EQ(terminal.background(row, column), startup_background) << row << "," << column;
    }
    // Banner, heading, menu text and box corner all share the bright white of the title's
    // question.
    for (auto [row, column] : {std::pair{3, 25}, std::pair{5, 38}, std::pair{9, 30}, std::pair{20, 59}})
        EXPECT_EQ(terminal.foreground(row, column), 15) << row << "," << column;
    quit_from_menu(terminal);
}

TEST(ShellScreens, ColourMenuThenTheIntroductionAndItsJingle)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.send("y");
    ASSERT_TRUE(wait_for_menu(terminal));
    EXPECT_EQ(terminal.background(1, 1), 1);
    EXPECT_EQ(terminal.foreground(3, 25), 7);
    EXPECT_EQ(terminal.background(3, 25), 6);
    EXPECT_EQ(terminal.foreground(9, 30), 0);
    EXPECT_EQ(terminal.background(9, 30), 6);
    // Silence up to here means that any sound found at the end came after the introduction was
    // chosen.
    EXPECT_TRUE(audio_is_silent(terminal.audio()));

    terminal.send("i");
    ASSERT_TRUE(wait_for_page(terminal, 3, kPageOneHeader));
    EXPECT_EQ(terminal.foreground(3, 11), 4);
    EXPECT_EQ(terminal.background(3, 11), 1);
    EXPECT_EQ(terminal.foreground(5, 6), 15);

    // A function key dismisses a page like any other.
    terminal.send("\x1bOP");
    ASSERT_TRUE(wait_for_page(terminal, 1, kPageTwoFirstLine));
    // Row 24 holds no text, yet the page's blue must reach it.
    EXPECT_EQ(terminal.background(24, 1), 1);

    terminal.send(" ");
    ASSERT_TRUE(wait_for_menu(terminal));
    // The jingle plays on for about a second while the menu is back.
    terminal.pump_for(1500ms);
    EXPECT_FALSE(audio_is_silent(terminal.audio()));
    quit_from_menu(terminal);
    // Read after the exit: the closing screen is in light grey on black, with none of the menu's
    // blue left behind it.
    EXPECT_EQ(terminal.background(5, 1), 0);
    EXPECT_EQ(terminal.foreground(5, 1), 7);
}

} // namespace
} // namespace brimtone::testing
