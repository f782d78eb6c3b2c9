// The title screen on a headless console: the banners after a number of passes, the title lines
// and their colours, and the answer to the colour question.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "console/console.h"
#include "shell/shell.h"
#include "support/headless.h"
#include "support/screen_text.h"
#include "support/typed_keys.h"

namespace brimtone {
namespace {

using testing::cells_text;
using testing::Headless;
using testing::row_text;

// How far `shown` is `banner` rotated to the left, or -1 when it is no rotation of it.
int left_rotation(const std::string& banner, const std::string& shown)
{
    for (int r = 0; r < static_cast<int>(banner.size()); ++r) {
        std::string rotated = banner;
        std::rotate(rotated.begin(), rotated.begin() + r, rotated.end());
        if (rotated == shown)
            return r;
    }
    return -1;
}

TEST(TitleScreen, FirstPassWithAKeyAlreadyWaiting)
{
    Headless h;
    h.keys.add_text("y", h.clock.now());
    TitleScreen(h.console);

    const Screen& screen = h.session.screen();
    // The top banner begins with a blank and a triangle and is padded with blanks to the width:
    // one pass has moved it one column to the left.
    EXPECT_EQ(screen.cell(3, 1).code, 16);
    EXPECT_EQ(screen.cell(3, 80).code, ' ');

    // Where each title line begins, in bright white.
    const std::pair<int, int> starts[] = {{8, 31}, {9, 30}, {10, 35}, {12, 27}};
    for (auto [row, column] : starts) {
        EXPECT_EQ(row_text(screen, row).find_first_not_of(' '), static_cast<std::size_t>(column - 1)) << row;
        EXPECT_EQ(screen.cell(row, column).foreground, 15) << row;
    }
    for (int row : {1, 2, 4, 7, 11, 13, 19, 21, 25})
        EXPECT_EQ(row_text(screen, row), "") << row;

    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(screen.cell(3, column).foreground, 14);
        EXPECT_EQ(screen.cell(20, column).foreground, 14);
        EXPECT_EQ(screen.cell(3, column).background, 0);
    }
    // Only the foreground is ever set: the start-up background and border stay.
    EXPECT_EQ(screen.foreground(), 15);
    EXPECT_EQ(screen.background(), 0);
    EXPECT_EQ(screen.border(), 0);
}

TEST(TitleScreen, BannersKeepScrollingAtASteadyPaceUntilAKey)
{
    // The banners as the first pass leaves them.
    Headless once;
    once.keys.add_text("y", once.clock.now());
    TitleScreen(once.console);
    const std::string top_once = cells_text(once.session.screen(), 3);
    const std::string bottom_once = cells_text(once.session.screen(), 20);

    // At about 25 passes a second the banners have gone round once and a bit after four seconds.
    for (TimerClocks key_after : {kTimerHz / 2, 4 * kTimerHz}) {
        Headless h;
        const TimerClocks start = h.clock.now();
        h.keys.add_text("x", start + key_after);
        TitleScreen(h.console);

        int top = left_rotation(top_once, cells_text(h.session.screen(), 3));
        int bottom = left_rotation(bottom_once, cells_text(h.session.screen(), 20));
        EXPECT_EQ(top, bottom);
        int passes = static_cast<int>(25 * key_after / kTimerHz);
        EXPECT_NEAR(top, (passes - 1) % 80, 2) << key_after;
        // The key ends the screen at once, not at the end of a long wait.
        EXPECT_LT(h.clock.now() - (start + key_after), kTimerHz / 100);
    }
}

struct AnswerCase {
    const char* keys = nullptr;
    std::int16_t colour_monitor = 0;

    friend void PrintTo(const AnswerCase& answer, std::ostream* out) { *out << '"' << answer.keys << '"'; }
};

class TitleAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TitleAnswer, SetsColorMonitor)
{
    Headless h;
    for (Key key : testing::typed_keys(GetParam().keys))
        h.keys.add(key, h.clock.now() + kTimerHz);
    h.keys.add_text("z", h.clock.now() + kTimerHz);
    TitleScreen(h.console);
    EXPECT_EQ(h.console.ColorMonitor(), GetParam().colour_monitor);
    // The title gave its answer, and it stands for the rest of the run.
    EXPECT_THROW(h.console.set_colour_monitor(0), std::logic_error);
    // Only the answer is taken; the next key is left for the menu.
    EXPECT_EQ(h.console.Inkey(), "z");
}

INSTANTIATE_TEST_SUITE_P(Keys, TitleAnswer,
                         ::testing::Values(AnswerCase{"n", 0}, AnswerCase{"N", 0}, AnswerCase{"y", -1},
                                           AnswerCase{"{Enter}", -1}, AnswerCase{"{Esc}", -1},
                                           AnswerCase{" ", -1}, AnswerCase{"0", -1}, AnswerCase{"{F1}", -1},
                                           // Keypad plus: code 0 and the scan code 78, which reads as "N".
                                           AnswerCase{"{s78}", -1}));

} // namespace
} // namespace brimtone
