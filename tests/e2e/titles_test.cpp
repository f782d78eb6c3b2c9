// The terminal's title as the program sets it: the built program in a pseudo-terminal, the escape
// sequences it writes read back. What plays shows while it plays, the menu's title after, and the
// terminal's own title is given back at the end; a terminal with no title gets no sequence.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/program_screens.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPlaying =
    "Brimtone - Rising 1000 to 1010, a key ends it after this cycle and the next (57 ms each)";

// A run that plays the rising effect once and quits; everything it wrote.
std::string run_rising(const std::string& term)
{
    PtyOptions options;
    options.term = term;
    PtyTerminal terminal(options);
    EXPECT_TRUE(terminal.wait_for_text("Do you have a color monitor?"));
    terminal.send("n");
    EXPECT_TRUE(terminal.wait_for_text(kMenuLastChoice));
    terminal.send("r");
    EXPECT_TRUE(terminal.wait_for_text("Start Range [37+]?"));
    terminal.send("1000\r");
    terminal.pump_for(100ms);
    terminal.send("1010\r");
    terminal.pump_for(300ms);
    terminal.send("x");
    EXPECT_TRUE(terminal.wait_for_text(kMenuLastChoice));
    terminal.send("q");
    const std::optional<ExitStatus> status = terminal.wait_exit();
    EXPECT_TRUE(status && status->code == 0);
    return terminal.output();
}

std::size_t count(const std::string& text, std::string_view part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(TerminalTitle, AnXtermShowsWhatPlaysThenTheMenuAndGetsItsOwnTitleBack)
{
    const std::string output = run_rising("xterm-256color");
    const std::string playing = "\x1b]2;" + std::string(kPlaying) + "\x07";
    const std::string idle = "\x1b]2;Brimtone\x07";
    const std::size_t kept = output.find("\x1b[22;2t");
    const std::size_t shown = output.find(playing);
    const std::size_t back_at_menu = output.find(idle);
    const std::size_t given_back = output.rfind("\x1b[23;2t");
    ASSERT_NE(kept, std::string::npos) << "the terminal's own title was not kept";
    ASSERT_NE(shown, std::string::npos) << "no title while the effect played";
    ASSERT_NE(back_at_menu, std::string::npos);
    ASSERT_NE(given_back, std::string::npos) << "the terminal's own title was not given back";
    EXPECT_LT(kept, shown);
    EXPECT_LT(shown, back_at_menu);
    EXPECT_LT(back_at_menu, given_back);
    EXPECT_EQ(count(output, "\x1b[22;2t"), 1u);
    EXPECT_EQ(count(output, "\x1b[23;2t"), 1u);
    // Nothing sets a title after it was given back.
    EXPECT_EQ(output.find("\x1b]", given_back), std::string::npos);
}

TEST(TerminalTitle, AStatusLineOfTheDescriptionCarriesIt)
{
    // rxvt-unicode's description names its status line: tsl ESC ] 2 ;, fsl BEL, dsl ESC ] 2 ; BEL.
    const std::string output = run_rising("rxvt-unicode-256color");
    EXPECT_NE(output.find("\x1b]2;" + std::string(kPlaying) + "\x07"), std::string::npos);
    EXPECT_EQ(output.find("\x1b[22;2t"), std::string::npos) << "a status line has no title stack";
    // The last status line written is the empty one that puts it away.
    EXPECT_EQ(output.compare(output.rfind("\x1b]2;"), 5, "\x1b]2;\x07"), 0)
        << "the status line was not put away";
}

TEST(TerminalTitle, ATerminalWithoutATitleGetsNoSequence)
{
    const std::string output = run_rising("vt100");
    EXPECT_EQ(output.find("\x1b]"), std::string::npos);
    EXPECT_EQ(output.find("\x1b[22;"), std::string::npos);
    EXPECT_EQ(output.find("\x1b[23;"), std::string::npos);
}

} // namespace
} // namespace brimtone::testing
