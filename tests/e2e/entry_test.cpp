// Typing values as a user does: the Normal sound screen of the built program in a pseudo-terminal,
// a rejected line asked again, editing keys and the cursor's shape, and the two ways a typed value
// ends the run (a refused duration's report and Ctrl+C's break).
#include <ostream>
#include <regex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/program_screens.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kFrequencyPrompt = "Frequency Range [37-32767]? ";
constexpr std::string_view kDurationPrompt = "Duration [to sustain sound]? ";
constexpr int kFrequencyRow = 10;
constexpr int kDurationRow = 12;
constexpr int kPromptColumn = 15;
// The first typed character of the frequency answer.
constexpr int kFrequencyAnswerColumn = kPromptColumn + static_cast<int>(kFrequencyPrompt.size());
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr std::string_view kQuitHint = "Press 'Q' to return to Main Menu.";
constexpr std::string_view kNewRangesHint = "Anything else will allow you to enter new ranges.";

constexpr std::string_view kLeft = "\x1b[D";
constexpr std::string_view kInsert = "\x1b[2~";
constexpr std::string_view kCtrlC = "\x03";

std::string at(int column, std::string_view text)
{
    return std::string(static_cast<std::size_t>(column - 1), ' ') + std::string(text);
}

std::string screen_dump(const EmulatedTerminal& terminal)
{
    std::string dump = "\n";
    for (int row = 1; row <= terminal.rows(); ++row)
        dump += std::to_string(row) + "|" + trimmed(terminal.row_text(row)) + "\n";
    return dump;
}

// The program on the Normal sound screen, its frequency prompt waiting for the first key.
class NormalSoundEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.wait_for_text("Do you have a color monitor?"));
        terminal.send("n");
        ASSERT_TRUE(terminal.wait_for_text("[Q]uit - Exit to DOS"));
        terminal.send("n");
        ASSERT_TRUE(wait_for_row(kFrequencyRow, at(kPromptColumn, kFrequencyPrompt)));
    }

    std::string row(int number) const { return trimmed(terminal.row_text(number)); }

    // Waits until row `number` shows `text`, trailing blanks aside. A frame may arrive in pieces,
    // top row first: rows above the one waited for are complete, rows below may not be yet.
    bool wait_for_row(int number, std::string_view text)
    {
        const std::string wanted = trimmed(std::string(text));
        return terminal.wait_until([&] { return row(number) == wanted; });
    }

    bool wait_for_cursor(int cursor_row, int cursor_column)
    {
        return terminal.wait_until(
            [&] { return terminal.cursor_row() == cursor_row && terminal.cursor_column() == cursor_column; });
    }

    // The run waits for a key once the prompt to hit one stands, and one key ends it with status
    // 0. Keys typed within a short time of the prompt are thrown away, so the key comes later.
    void expect_one_key_ends_the_run()
    {
        EXPECT_FALSE(terminal.wait_exit(1s)) << "the run ended without a key" << screen_dump(terminal);
        terminal.send("x");
        const auto status = terminal.wait_exit();
        ASSERT_TRUE(status) << "the program did not end" << screen_dump(terminal);
        EXPECT_EQ(status->code, 0);
        EXPECT_FALSE(status->signal);
    }

    PtyTerminal terminal;
};

TEST_F(NormalSoundEntry, RejectedLineIsAskedAgainBelowRedoFromStart)
{
    terminal.send("1,2\r");
    ASSERT_TRUE(wait_for_row(13, kFrequencyPrompt)) << screen_dump(terminal);
    EXPECT_EQ(row(10), at(kPromptColumn, std::string(kFrequencyPrompt) + "1,2"));
    EXPECT_EQ(row(11), "");
    EXPECT_EQ(row(12), "Redo from start");
    EXPECT_TRUE(wait_for_cursor(13, static_cast<int>(kFrequencyPrompt.size()) + 1)) << screen_dump(terminal);

    // The second answer is taken where the new prompt stands, and the screen goes on to the duration.
    terminal.send("440\r");
    ASSERT_TRUE(terminal.wait_until([&] {
        return terminal.text(kDurationRow, kPromptColumn, 29) == kDurationPrompt &&
               row(13) == std::string(kFrequencyPrompt) + "440";
    })) << screen_dump(terminal);
    terminal.send("2\r");
    ASSERT_TRUE(wait_for_row(17, at(20, kNewRangesHint))) << screen_dump(terminal);
    EXPECT_EQ(row(16), at(20, kQuitHint));
}

// A pasted line longer than the entry takes keeps its first 255 characters; the refused rest
// rings one bell that they share, and the next prompt comes at once (a bell each in turn, about
// a quarter of a second apiece, would hold it for over ten seconds).
TEST_F(NormalSoundEntry, PastedOverlongLineGoesOnAtOnce)
{
    const auto pasted_at = std::chrono::steady_clock::now();
    terminal.send(std::string(300, '4') + "\r");
    ASSERT_TRUE(terminal.wait_until([&] {
        return terminal.text(kDurationRow, kPromptColumn, static_cast<int>(kDurationPrompt.size())) ==
               kDurationPrompt;
    })) << screen_dump(terminal);
    EXPECT_LT(std::chrono::steady_clock::now() - pasted_at, 4s);
    // The line wraps from the prompt on: 38 characters on row 10, 80 on each of rows 11 and 12
    // (where the next prompt now stands) and the last 57 on row 13.
    EXPECT_EQ(row(kFrequencyRow), std::string(kFrequencyAnswerColumn - 1 - kFrequencyPrompt.size(), ' ') +
                                      std::string(kFrequencyPrompt) + std::string(38, '4'));
    EXPECT_EQ(row(kFrequencyRow + 1), std::string(80, '4'));
    EXPECT_EQ(row(kFrequencyRow + 3), std::string(57, '4')) << screen_dump(terminal);
}

TEST_F(NormalSoundEntry, NegativeDurationReportsAndOneKeyEndsTheRun)
{
    terminal.send("440\r");
    ASSERT_TRUE(wait_for_row(kDurationRow, at(kPromptColumn, kDurationPrompt)));
    // The x comes before the prompt to hit a key, so it is thrown away and does not end the wait.
    terminal.send("-5\rx");
    ASSERT_TRUE(wait_for_row(16, kHitAnyKey)) << screen_dump(terminal);

    const std::regex report("Illegal function call in module BRIMTONE at address [0-9A-F]{4}:[0-9A-F]{4}");
    EXPECT_EQ(row(kDurationRow), at(kPromptColumn, std::string(kDurationPrompt) + "-5"));
    EXPECT_EQ(row(13), "");
    EXPECT_TRUE(std::regex_match(row(14), report)) << screen_dump(terminal);
    EXPECT_EQ(row(15), "");
    EXPECT_FALSE(terminal.shows(kQuitHint)) << "the tone was played";

    expect_one_key_ends_the_run();
    EXPECT_TRUE(std::regex_match(row(14), report))
        << "the report did not outlast the run" << screen_dump(terminal);
    EXPECT_EQ(row(16), kHitAnyKey);
    EXPECT_FALSE(terminal.alternate_screen());
    EXPECT_TRUE(terminal.cursor_visible());
}

struct BreakCase {
    const char* name;
    std::string keys; // typed before Ctrl+C
};

void PrintTo(const BreakCase& break_case, std::ostream* out) { *out << break_case.name; }

std::string break_case_name(const ::testing::TestParamInfo<BreakCase>& break_case)
{
    return break_case.param.name;
}

class BreakAtPrompt : public NormalSoundEntry, public ::testing::WithParamInterface<BreakCase> {};

// The break stands after the whole typed line, wherever the edit position was.
TEST_P(BreakAtPrompt, BreakFollowsTheTypedTextAndOneKeyEndsTheRun)
{
    terminal.send(GetParam().keys);
    terminal.send(kCtrlC);
    ASSERT_TRUE(wait_for_row(kFrequencyRow + 1, kHitAnyKey)) << screen_dump(terminal);
    EXPECT_EQ(row(kFrequencyRow), at(kPromptColumn, std::string(kFrequencyPrompt) + "12*Break*"));
    expect_one_key_ends_the_run();
    EXPECT_EQ(row(kFrequencyRow + 1), kHitAnyKey);
}

INSTANTIATE_TEST_SUITE_P(Keys, BreakAtPrompt,
                         ::testing::Values(BreakCase{"AtTheEnd", "12"},
                                           BreakCase{"AfterMovingLeft",
                                                     "12" + std::string(kLeft) + std::string(kLeft)}),
                         break_case_name);

TEST_F(NormalSoundEntry, InsertAfterMovingLeftPushesTheRestAndTheToneSounds)
{
    terminal.send("123");
    terminal.send(kLeft);
    terminal.send(kLeft);
    ASSERT_TRUE(wait_for_cursor(kFrequencyRow, kFrequencyAnswerColumn + 1)) << screen_dump(terminal);
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_EQ(terminal.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE) << "overwrite mode";

    terminal.send(kInsert);
    EXPECT_TRUE(terminal.wait_until([&] { return terminal.cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK; }))
        << "insert mode";
    terminal.send("9");
    ASSERT_TRUE(wait_for_row(kFrequencyRow, at(kPromptColumn, std::string(kFrequencyPrompt) + "1923")))
        << screen_dump(terminal);
    EXPECT_TRUE(wait_for_cursor(kFrequencyRow, kFrequencyAnswerColumn + 2));

    // Every entry starts in overwrite mode, whatever the one before ended in.
    terminal.send("\r");
    ASSERT_TRUE(wait_for_row(kDurationRow, at(kPromptColumn, kDurationPrompt))) << screen_dump(terminal);
    EXPECT_TRUE(
        terminal.wait_until([&] { return terminal.cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
    EXPECT_TRUE(audio_is_silent(terminal.audio())) << "sound before the tone";
    terminal.send("5\r");
    ASSERT_TRUE(wait_for_row(17, at(20, kNewRangesHint))) << screen_dump(terminal);
    EXPECT_EQ(row(16), at(20, kQuitHint));
    EXPECT_EQ(row(kFrequencyRow), at(kPromptColumn, std::string(kFrequencyPrompt) + "1923"));
    EXPECT_TRUE(terminal.wait_until([&] { return !audio_is_silent(terminal.audio()); }))
        << "no tone was heard";
}

} // namespace
} // namespace brimtone::testing
