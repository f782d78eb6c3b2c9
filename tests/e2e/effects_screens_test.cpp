// Effect screens as a user meets them: the built program in a pseudo-terminal, chosen from the
// menu, answered by typing, heard through the disk audio driver and left with a key.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/program_screens.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

// The program on its menu, having answered the colour question.
void open_menu(PtyTerminal& terminal, std::string_view colour_answer)
{
    ASSERT_TRUE(terminal.wait_for_text("Do you have a color monitor?"));
    terminal.send(colour_answer);
    ASSERT_TRUE(terminal.wait_for_text(kMenuLastChoice));
}

std::string at(int column, std::string_view text)
{
    return std::string(static_cast<std::size_t>(column - 1), ' ') + std::string(text);
}

TEST(EffectScreens, RisingIsAskedDrawnInYellowOnBlueHeardAndLeftWithAKey)
{
    PtyTerminal terminal;
    open_menu(terminal, "y");
    terminal.send("r");
    ASSERT_TRUE(terminal.wait_for_text("Start Range [37+]?"));
    terminal.send("37.5\r");
    ASSERT_TRUE(terminal.wait_for_text("The Ending frequency must be ABOVE 37.5"));
    terminal.send("200\r");
    ASSERT_TRUE(terminal.wait_for_text("Ending Range [32767]? 200"));
    terminal.pump_for(500ms);

    EXPECT_EQ(trimmed(terminal.row_text(1)), "  Note:");
    EXPECT_EQ(trimmed(terminal.row_text(7)), "     such as 37 to 39 will give you a pulsing rythmm.");
    EXPECT_EQ(trimmed(terminal.row_text(8)), at(15, "Frequency Range -"));
    EXPECT_EQ(trimmed(terminal.row_text(10)), at(15, "Start Range [37+]? 37.5"));
    EXPECT_EQ(trimmed(terminal.row_text(12)), at(15, "The Ending frequency must be ABOVE 37.5"));
    EXPECT_EQ(trimmed(terminal.row_text(14)), at(15, "Ending Range [32767]? 200"));
    for (auto [row, column] : {std::pair{1, 3}, std::pair{25, 80}}) {
        EXPECT_EQ(terminal.foreground(row, column), 14) << row << "," << column;
        EXPECT_EQ(terminal.background(row, column), 1) << row << "," << column;
    }
    EXPECT_TRUE(terminal.wait_until([&] { return !audio_is_silent(terminal.audio()); }));

    terminal.send("x");
    ASSERT_TRUE(terminal.wait_for_text(kMenuLastChoice));
    terminal.send("q");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

// The key that ends an effect is taken by its play loop; one typed after it is the menu's next
// choice, here the one that quits.
TEST(EffectScreens, ASecondKeyTypedDuringPlayIsTheMenusNextChoice)
{
    PtyTerminal terminal;
    open_menu(terminal, "n");
    terminal.send("b");
    ASSERT_TRUE(terminal.wait_for_text("Start Range [37+]?"));
    terminal.send("500\r3000\r");
    ASSERT_TRUE(terminal.wait_for_text("Ending Range [32767]? 3000"));
    terminal.send("xq");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST(EffectScreens, NormalSoundAsksAgainAfterAnyKeyAndReturnsOnQ)
{
    PtyTerminal terminal;
    open_menu(terminal, "y");
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text("Frequency Range [37-32767]?"));
    terminal.send("440\r2\r");
    ASSERT_TRUE(terminal.wait_for_text("Anything else will allow you to enter new ranges."));
    // F1 is a key like any other here.
    terminal.send("\x1bOP");
    ASSERT_TRUE(terminal.wait_until(
        [&] { return trimmed(terminal.row_text(10)) == at(15, "Frequency Range [37-32767]?"); }));
    terminal.send("880\r.5\rq");
    ASSERT_TRUE(terminal.wait_for_text(kMenuLastChoice));
    // The disk audio driver writes behind real time.
    EXPECT_TRUE(terminal.wait_until([&] { return !audio_is_silent(terminal.audio()); }));
}

} // namespace
} // namespace brimtone::testing
