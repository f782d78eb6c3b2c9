// The exported schedule against the screens themselves: every effect run headless with typed
// values, its timeline compared tone by tone with what `tones` says it plays.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/registry.h"
#include "export/program.h"
#include "headless/offline_run.h"

namespace brimtone {
namespace {

// The tones without the rests.
std::vector<ScheduledTone> sounding(const std::vector<ScheduledTone>& tones)
{
    std::vector<ScheduledTone> sounded;
    for (const ScheduledTone& tone : tones)
        if (tone.divisor != 0)
            sounded.push_back(tone);
    return sounded;
}

TEST(ExportedTones, AreWhatEachScreenPlays)
{
    struct Case {
        char effect;
        std::vector<std::string> values;
        int cycles;
    };
    const Case cases[] = {
        {'N', {"440.5", "2.5"}, 3},        {'R', {"37", "80"}, 3},
        {'F', {"4000", "100", ".03"}, 3},  {'P', {"600", "1700", ".5"}, 3},
        {'S', {"200.4", "260.6", "3"}, 2}, {'B', {"500", "3000"}, 3},
        {'G', {"10900", "10930"}, 2},      {'T', {"5700", "15000"}, 2},
        {'W', {"523.25", "659.26"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.effect));
        const EffectEntry& effect = *find_effect(c.effect);
        TakenValues taken = enter_values_offline(effect, c.values);
        ASSERT_EQ(taken.error, "");
        Schedule schedule = plan_schedule(effect, taken.values, c.cycles);
        ASSERT_EQ(schedule.error, "");
        OfflineSound screen = run_offline({effect.procedure, effect.loop, c.values, c.cycles,
                                           schedule.cycle_tones, schedule.ending_cycle_tones});
        ASSERT_EQ(screen.error, "");

        ASSERT_FALSE(screen.changes.empty());
        std::vector<ScheduledTone> heard = sounding(tones_of(screen.changes, 0, screen.changes.back().at));
        std::vector<ScheduledTone> planned = sounding(schedule.tones);
        ASSERT_FALSE(planned.empty());
        // The key that ends the pulse and the burst lets the next cycle sound its first note.
        const bool key_cuts_a_cycle = effect.letter == 'P' || effect.letter == 'B';
        EXPECT_EQ(schedule.ending_cycle_tones, key_cuts_a_cycle ? 1 : schedule.cycle_tones);
        ASSERT_EQ(heard.size(), planned.size() + (key_cuts_a_cycle ? 1 : 0));

        const std::size_t per_cycle = planned.size() / static_cast<std::size_t>(c.cycles);
        TimerClocks cycle_start_heard = heard.front().start;
        TimerClocks cycle_start_planned = planned.front().start;
        for (std::size_t i = 0; i < planned.size(); ++i) {
            SCOPED_TRACE("tone " + std::to_string(i));
            EXPECT_EQ(heard[i].divisor, planned[i].divisor);
            EXPECT_EQ(heard[i].length, planned[i].length);
            if (i % per_cycle == 0 && i > 0) {
                // The screen's pause ends at the PC's clock tick, up to one tick before the
                // exported pause of whole ticks; where cycles join there is no pause at all.
                const TimerClocks heard_gap = heard[i].start - (heard[i - 1].start + heard[i - 1].length);
                const TimerClocks planned_gap =
                    planned[i].start - (planned[i - 1].start + planned[i - 1].length);
                EXPECT_EQ(planned_gap, schedule.cycle_gap);
                EXPECT_LE(heard_gap, planned_gap);
                EXPECT_GT(heard_gap, planned_gap - kClockTickClocks);
                cycle_start_heard = heard[i].start;
                cycle_start_planned = planned[i].start;
            }
            EXPECT_EQ(heard[i].start - cycle_start_heard, planned[i].start - cycle_start_planned);
        }
        if (schedule.cycle_gap > 0) {
            // The schedule closes with the last cycle's silence, so that it loops.
            EXPECT_EQ(schedule.tones.back().divisor, 0);
            EXPECT_EQ(schedule.tones.back().length, schedule.cycle_gap);
        }
    }
}

TEST(ExportedTones, RefuseWhatTheScreenRefuses)
{
    const EffectEntry& pulse = *find_effect('P');
    EXPECT_EQ(plan_schedule(pulse, {.first_hz = 600, .second_hz = 800, .further = -1}, 1).error,
              "the screen stopped with \"Illegal function call\": the duration -1 is outside 0 to 65535 "
              "clock ticks");
    const EffectEntry& fading = *find_effect('F');
    EXPECT_EQ(plan_schedule(fading, {.first_hz = -40000, .second_hz = 37, .further = 1}, 1).error,
              "the screen stopped with \"Overflow\": the frequency -40000 is outside -32768 to 32767");
    EXPECT_NE(enter_values_offline(*find_effect('R'), {"\"37\"x", "39"}).error, "");
}

} // namespace
} // namespace brimtone
