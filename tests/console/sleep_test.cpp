// Sleep against an input wait that wakes late the way poll() does: its timeout rounded up to a
// whole millisecond, plus the kernel's slack of a thousandth of the wait. The pause must still end
// on its tick, and promptly after a key. A press that gives no key (Shift alone, which the window
// sees) ends it as a key does; one made before the call does not.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "console/console.h"
#include "console/session.h"
#include "console/virtual_clock.h"
#include "headless/counting_display.h"
#include "headless/tone_recorder.h"

namespace brimtone {
namespace {

constexpr TimerClocks kMillisecondClocks = kTimerHz / 1000;
constexpr TimerClocks kWithinClocks = kTimerHz / 5000; // 0.2 ms

class LateWakingKeys final : public KeyInput {
public:
    explicit LateWakingKeys(VirtualClock& clock) : clock_(clock) {}

    void type_at(TimerClocks at) { key_at_ = at; }

    void read_keys(std::vector<KeyPress>& out, std::size_t most) override
    {
        if (most > 0 && key_at_ && clock_.now() >= *key_at_) {
            out.push_back({{KeyKind::character, 'k'}, *key_at_});
            key_at_.reset();
        }
    }
    bool wait_for_input(TimerClocks deadline) override
    {
        const TimerClocks wait = std::max<TimerClocks>(0, deadline - clock_.now());
        const TimerClocks whole_ms =
            (wait + kMillisecondClocks - 1) / kMillisecondClocks * kMillisecondClocks;
        const TimerClocks wake = clock_.now() + whole_ms + wait / 1000 + kTimerHz * 50 / 1000000;
        if (key_at_ && *key_at_ < wake) {
            clock_.sleep_until(*key_at_);
            return true;
        }
        clock_.sleep_until(wake);
        return false;
    }
    int termination_signal() const override { return 0; }

private:
    VirtualClock& clock_;
    std::optional<TimerClocks> key_at_;
};

struct SleepRig {
    // A start in the middle of a clock tick.
    VirtualClock clock{100 * kClockTickClocks + 12345};
    LateWakingKeys keys{clock};
    CountingDisplay display;
    ToneRecorder tone;
    Session session{Platform{display, keys, clock, tone}};
    Console console{session};

    // The tick on which a pause of `ticks` clock ticks from now ends.
    TimerClocks end_tick(int ticks) const
    {
        return (clock.now() / kClockTickClocks + ticks) * kClockTickClocks;
    }
};

TEST(Sleep, EndsOnItsTickThoughTheInputWaitWakesLate)
{
    const struct {
        int seconds;
        int ticks;
    } cases[] = {{1, 18}, {2, 36}, {3, 55}};
    for (const auto& pause : cases) {
        SleepRig rig;
        const TimerClocks tick = rig.end_tick(pause.ticks);
        rig.console.Sleep(pause.seconds);
        EXPECT_GE(rig.clock.now(), tick) << "Sleep " << pause.seconds;
        EXPECT_LE(rig.clock.now() - tick, kWithinClocks) << "Sleep " << pause.seconds;
    }
}

TEST(Sleep, EndsPromptlyOnAKeyInItsLastMillisecondsAsBefore)
{
    // Keys early in the pause and in its last stretch, where the wait is no longer the input's.
    for (TimerClocks before_end :
         {kTimerHz / 2, 3 * kMillisecondClocks, kMillisecondClocks, TimerClocks{200}}) {
        SleepRig rig;
        const TimerClocks tick = rig.end_tick(18);
        const TimerClocks typed = tick - before_end;
        rig.keys.type_at(typed);
        rig.console.Sleep(1);
        EXPECT_GE(rig.clock.now(), typed);
        EXPECT_LE(rig.clock.now() - typed, kWithinClocks) << before_end << " clocks before the tick";
        // The key stays for the next Inkey.
        EXPECT_EQ(rig.console.Inkey(), "k");
    }
}

constexpr TimerClocks kSecond = kTimerHz;

// A keyboard on which one key goes down at a given moment and gives no key. A pause that outlasts
// the press by a minute has missed it.
class PressWithoutKey final : public KeyInput {
public:
    PressWithoutKey(VirtualClock& clock, TimerClocks at) : clock_(clock), at_(at) {}

    void read_keys(std::vector<KeyPress>&, std::size_t) override {}
    bool wait_for_input(TimerClocks deadline) override
    {
        if (clock_.now() < at_ && at_ <= deadline) {
            clock_.sleep_until(at_);
            return true;
        }
        if (deadline > at_ + 60 * kSecond)
            throw std::runtime_error("the pause went on long after the press");
        clock_.sleep_until(deadline);
        return false;
    }
    int termination_signal() const override { return 0; }
    std::optional<TimerClocks> last_press_at() const override
    {
        return clock_.now() >= at_ ? std::optional(at_) : std::nullopt;
    }

private:
    VirtualClock& clock_;
    TimerClocks at_;
};

TEST(Sleep, APressThatGivesNoKeyEndsItAndOneBeforeTheCallDoesNot)
{
    struct Case {
        const char* name;
        std::int32_t seconds;
        TimerClocks press_after; // from the call; negative: before it
        TimerClocks ends_after;
    };
    constexpr TimerClocks kEighteenTicks = 18 * kClockTickClocks;
    const Case cases[] = {
        {"inside a timed pause", 5, 2 * kSecond, 2 * kSecond},
        {"inside an endless pause", 0, 30 * kSecond, 30 * kSecond},
        {"before the call", 1, -kSecond / 2, kEighteenTicks},
    };
    for (const Case& c : cases) {
        const TimerClocks call_at = 10 * kSecond;
        VirtualClock clock{call_at};
        PressWithoutKey keys{clock, call_at + c.press_after};
        ToneRecorder tone;
        CountingDisplay display;
        Session session{Platform{display, keys, clock, tone}};
        Console console{session};
        EXPECT_NO_THROW(console.Sleep(c.seconds)) << c.name;
        // A timed pause ends on a tick of the system clock, up to one tick after the call's moment.
        EXPECT_GE(clock.now() - call_at, c.ends_after - kClockTickClocks) << c.name;
        EXPECT_LE(clock.now() - call_at, c.ends_after + kClockTickClocks) << c.name;
    }
}

} // namespace
} // namespace brimtone
