// The waits of a session on the headless fakes: the pause key at a tone, the keys that end a Sleep
// and those that do not, and what the keyboard buffer holds while the program is busy.
#include "console/session.h"

#include <gtest/gtest.h>

#include "support/headless.h"
#include "support/typed_keys.h"

namespace brimtone {
namespace {

using testing::Headless;
using testing::type;
using testing::typed_keys;

constexpr TimerClocks kSecond = kTimerHz;

// Everything Inkey gives until the buffer is empty.
Text inkeys(Console& console)
{
    Text all;
    for (Text key = console.Inkey(); !key.empty(); key = console.Inkey())
        all += key;
    return all;
}

// The pause key freezes the program at its next tone until a key typed after the pause key; that
// key is thrown away, and one typed before it is still there for the effect's key test.
TEST(PauseAtATone, WaitsForAKeyAfterThePauseKeyAndLeavesEarlierKeys)
{
    Headless h;
    const TimerClocks typed_at = h.clock.now();
    type(h, "x{Pause}", typed_at);
    type(h, "{Pause}", typed_at + kSecond);
    type(h, "y", typed_at + 2 * kSecond);
    h.console.Sound(600, 1);
    EXPECT_GE(h.clock.now(), typed_at + 2 * kSecond) << "the second pause key does not end the pause";
    EXPECT_EQ(inkeys(h.console), "x");
}

// A key the program took before it reached the pause was only a key: the pause waits for the next.
TEST(PauseAtATone, AKeyTakenBeforeThePauseBeganDoesNotEndIt)
{
    Headless h;
    const TimerClocks typed_at = h.clock.now();
    type(h, "{Pause}a", typed_at);
    type(h, "b", typed_at + kSecond);
    type(h, "c", typed_at + 2 * kSecond);
    EXPECT_EQ(h.console.Inkey(), "a");
    h.console.Sound(600, 1);
    EXPECT_GE(h.clock.now(), typed_at + kSecond);
    EXPECT_LT(h.clock.now(), typed_at + 2 * kSecond);
    EXPECT_EQ(h.console.Inkey(), "");
}

struct SleepCase {
    const char* name;
    // Keys typed at the call, and one typed half a second into the pause, if any.
    const char* typed_at_the_call;
    const char* typed_during;
    double seconds;
    const char* left;
};

void PrintTo(const SleepCase& c, std::ostream* out) { *out << c.name; }

std::string case_name(const ::testing::TestParamInfo<SleepCase>& param) { return param.param.name; }

class Sleeps : public ::testing::TestWithParam<SleepCase> {};

TEST_P(Sleeps, EndOnAKeyGoingDownAfterTheCallAndTakeNone)
{
    const SleepCase& c = GetParam();
    Headless h;
    const TimerClocks called_at = h.clock.now();
    type(h, c.typed_at_the_call, called_at);
    type(h, c.typed_during, called_at + kSecond / 2);
    h.console.Sleep(2);
    EXPECT_NEAR(static_cast<double>(h.clock.now() - called_at) / kSecond, c.seconds, 0.06);
    EXPECT_EQ(inkeys(h.console), c.left);
}

INSTANTIATE_TEST_SUITE_P(Keys, Sleeps,
                         ::testing::Values(SleepCase{"none", "", "", 36 * 65536.0 / kTimerHz, ""},
                                           SleepCase{"key_waiting_at_the_call", "k", "",
                                                     36 * 65536.0 / kTimerHz, "k"},
                                           SleepCase{"key_during", "", "d", 0.5, "d"},
                                           SleepCase{"pause_key_during", "", "{Pause}", 0.5, ""},
                                           SleepCase{"more_keys_than_the_buffer_holds_at_the_call",
                                                     "0123456789abcdefghij", "d", 0.5, "0123456789abcde"}),
                         case_name);

// A key pressed before the pause began does not end it, however late the input delivers it: a
// terminal settles a lone Esc only once its escape time has passed.
TEST(Sleep, AKeyPressedBeforeTheCallButDeliveredLateDoesNotEndIt)
{
    Headless h;
    const TimerClocks called_at = h.clock.now();
    h.keys.add_delivered_late(typed_keys("{Esc}").front(), called_at - kSecond / 100,
                              called_at + kSecond * 35 / 1000);
    h.console.Sleep(1);
    EXPECT_GE(h.clock.now(), called_at + 17 * 65536);
    EXPECT_EQ(h.console.Inkey(), "\x1b");
}

// While the program is busy (here a long tone), keys beyond what the buffer holds are lost, so
// that a held key cannot pile up work for the menu; while it waits for a key it takes them all.
TEST(KeyboardBuffer, HoldsFifteenKeysWhileTheProgramIsBusy)
{
    Headless h;
    const TimerClocks typed_at = h.clock.now();
    for (int i = 0; i < 100; ++i)
        type(h, "x", typed_at + i * kSecond / 30);
    // The fourth tone's call returns once the second tone is nearly over, four seconds on.
    for (int i = 0; i < 4; ++i)
        h.console.Sound(440, 36.4f);
    EXPECT_GE(h.clock.now(), typed_at + 100 * kSecond / 30);
    EXPECT_EQ(inkeys(h.console), Text(Keyboard::kCapacity, 'x'));

    type(h, Text(100, 'y'), h.clock.now());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(h.session.next_key(), typed_keys("y").front()) << "key " << i;
}

} // namespace
} // namespace brimtone
