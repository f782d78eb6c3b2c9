// The soak's short run on the real clock with the silent speaker, and the timeline watch it relies
// on: a watch that missed a gap or an off-grid start would let any long run pass.
#include "support/soak_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimtone::testing {
namespace {

struct Scheduled {
    TimerClocks at = 0;
    std::uint16_t divisor = 0;
    TimerClocks now = 0;
};

struct TimelineCase {
    std::string name;
    std::vector<Scheduled> changes;
    std::uint64_t restarts = 0;
    std::uint64_t breaks = 0;
    std::uint64_t off_grid = 0;
    TimerClocks silence_clocks = 0;
};

constexpr TimerClocks kFt = kFastTickClocks;
constexpr TimerClocks kT0 = 100'000;

TEST(TimelineWatch, JudgesEachStartAgainstThePreviousEndAndTheGrid)
{
    // Each tone is a start and its end, as the speaker schedules them; `now` is the clock then.
    const std::vector<TimelineCase> cases = {
        {"back to back",
         {{kT0, 100, kT0 - kFt},
          {kT0 + 3 * kFt, 0, kT0 - kFt},
          {kT0 + 3 * kFt, 200, kT0},
          {kT0 + 4 * kFt, 0, kT0}},
         1,
         0,
         0,
         0},
        {"gap of a whole fast tick while the tone sounded",
         {{kT0, 100, kT0 - kFt},
          {kT0 + 3 * kFt, 0, kT0 - kFt},
          {kT0 + 4 * kFt, 200, kT0},
          {kT0 + 5 * kFt, 0, kT0}},
         1,
         1,
         0,
         0},
        {"start before the previous end",
         {{kT0, 100, kT0 - kFt},
          {kT0 + 3 * kFt, 0, kT0 - kFt},
          {kT0 + 2 * kFt, 200, kT0},
          {kT0 + 5 * kFt, 0, kT0}},
         1,
         1,
         0,
         0},
        {"a length that is no whole number of fast ticks",
         {{kT0, 100, kT0 - kFt},
          {kT0 + kFt + 7, 0, kT0 - kFt},
          {kT0 + kFt + 7, 200, kT0},
          {kT0 + 3 * kFt, 0, kT0}},
         1,
         0,
         1,
         0},
        {"restart after the player went idle starts a grid of its own",
         {{kT0, 100, kT0 - kFt},
          {kT0 + 3 * kFt, 0, kT0 - kFt},
          {kT0 + 9 * kFt + 5, 200, kT0 + 8 * kFt + 5},
          {kT0 + 12 * kFt + 5, 0, kT0 + 8 * kFt + 5},
          {kT0 + 12 * kFt + 5, 300, kT0 + 9 * kFt}},
         2,
         0,
         0,
         6 * kFt + 5},
    };
    for (const TimelineCase& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineWatch watch;
        for (const Scheduled& s : c.changes)
            watch.record({s.at, s.divisor}, s.now);
        const TimelineFigures& f = watch.figures();
        EXPECT_EQ(f.restarts, c.restarts);
        EXPECT_EQ(f.breaks, c.breaks);
        EXPECT_EQ(f.off_grid, c.off_grid);
        EXPECT_EQ(f.silence_clocks, c.silence_clocks);
    }
}

TEST(Soak, RisingSweepKeepsItsTimelineOnTheRealClockAndEndsAfterTheKey)
{
    const SoakEffect* rising = find_soak_effect('r');
    ASSERT_NE(rising, nullptr);
    SoakOptions options;
    // A second in, during the first cycle: that cycle and exactly one more play.
    options.run_clocks = kTimerHz;
    SoakOutcome outcome = run_soak(*rising, options);

    const SoakFigures& figures = outcome.figures;
    const TimelineFigures& t = figures.timeline;
    RecordProperty("figures", format_soak_figures(figures));
    EXPECT_EQ(outcome.end, SoakEnd::key);
    constexpr std::uint64_t kCycleTones = 2000 - 37 + 1;
    EXPECT_EQ(t.tones, 2 * kCycleTones);
    EXPECT_EQ(t.breaks, 0u) << "largest break " << t.largest_break_clocks << " timer clocks";
    EXPECT_EQ(t.off_grid, 0u) << "largest distance from the grid " << t.largest_off_grid_clocks
                              << " timer clocks";
    // The player goes idle mid-sweep only where the program fell behind the clock, when the system
    // ended a sleep milliseconds late: a rare event, where a wrong waiting rule misses nearly every
    // tone.
    EXPECT_LE(t.restarts, 1 + t.tones / 100) << format_soak_figures(figures);

    ASSERT_GT(figures.resident_start_bytes, 0u) << "/proc/self/statm could not be read";
    constexpr std::uint64_t kGenerousGrowthBytes = 16u << 20;
    EXPECT_LT(figures.resident_now_bytes, figures.resident_start_bytes + kGenerousGrowthBytes)
        << format_soak_figures(figures);
}

} // namespace
} // namespace brimtone::testing
