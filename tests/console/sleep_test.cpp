// Sleep against an input wait that wakes late the way poll() does: its timeout rounded up to a
// whole millisecond, plus the kernel's slack of a thousandth of the wait. The pause must still end
// on its tick, and promptly after a key.
#include <gtest/gtest.h>

#include <optional>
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

} // namespace
} // namespace brimtone
