// Effect screens as a user meets them: the built program in a pseudo-terminal, chosen from the
// menu, answered by typing, heard through the disk audio driver and left with a key.
#include <chrono>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "effects/registry.h"
#include "support/framed_screen.h"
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

// What a prompt shows once its answer is typed.
std::string answered(const PromptPlace& place, std::string_view answer)
{
    return std::string(place.prompt) + "? " + std::string(answer);
}

TEST(EffectScreens, RisingIsAskedDrawnInYellowOnBlueHeardAndLeftWithAKey)
{
    PtyTerminal terminal;
    open_menu(terminal, "y");
    const EffectLayout& layout = *kRisingEntry.layout;
    terminal.send("r");
    ASSERT_TRUE(terminal.wait_for_text(answered(layout.first, "")));
    terminal.send("37.5\r");
    ASSERT_TRUE(terminal.wait_for_text(std::string(layout.reminder->text) + " 37.5"));
    terminal.send("200\r");
    ASSERT_TRUE(terminal.wait_for_text(answered(layout.second, "200")));
    terminal.pump_for(500ms);

    // The terminal shows what the screen holds, row for row.
    std::string shown;
    for (int row = 1; row <= kScreenRows; ++row)
        shown += trimmed(terminal.row_text(row)) + "\n";
    EXPECT_EQ(shown, framed_screen(layout, {"37.5", "200"}));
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
    const EffectLayout& layout = *kBurstEntry.layout;
    terminal.send("b");
    ASSERT_TRUE(terminal.wait_for_text(answered(layout.first, "")));
    terminal.send("500\r3000\r");
    ASSERT_TRUE(terminal.wait_for_text(answered(layout.second, "3000")));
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
    ASSERT_TRUE(terminal.wait_until([&] { return trimmed(terminal.row_text(10)).ends_with("]?"); }));
    terminal.send("880\r.5\rq");
    ASSERT_TRUE(terminal.wait_for_text(kMenuLastChoice));
    // The disk audio driver writes behind real time.
    EXPECT_TRUE(terminal.wait_until([&] { return !audio_is_silent(terminal.audio()); }));
}

} // namespace
} // namespace brimtone::testing
