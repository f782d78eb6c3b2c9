// The band-limited synth on its own, from small timelines: what folds into hearing, what is above
// it, where its edges fall, and what a divisor change does to the wave.
#include "platform/audio/band_limited_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "support/tone_analysis.h"

namespace brimtone {
namespace {

using testing::alias_energy_db;
using testing::audible_energy_db;
using testing::Crossing;
using testing::zero_crossings;

constexpr TimerClocks kStart = 5 * kTimerHz;
constexpr std::int64_t kLag = kSynthLatencySamples;

// Output sample i is the wave at stream sample i - kLag, the stream anchored at kStart.
std::vector<float> render(const std::vector<SpeakerChange>& changes, double seconds,
                          std::size_t block_samples = 4096)
{
    auto synth = make_band_limited_synth();
    auto total = static_cast<std::size_t>(seconds * kSampleRateHz);
    std::vector<float> out(total);
    std::size_t next = 0;
    for (std::size_t done = 0; done < total;) {
        std::size_t length = std::min(block_samples, total - done);
        SampleBlock block{kStart, static_cast<std::int64_t>(done)};
        TimerClocks end = clocks_at_or_before_sample(kStart, static_cast<std::int64_t>(done + length));
        std::size_t due = next;
        while (due < changes.size() && changes[due].at < end)
            ++due;
        synth->render(std::span<float>(out.data() + done, length), block,
                      std::span<const SpeakerChange>(changes).subspan(next, due - next));
        next = due;
        done += length;
    }
    return out;
}

// The moment of output position `position`, in timer clocks from kStart.
double clocks_of(double position)
{
    return (position - kLag) * static_cast<double>(kClocksPerSampleNum) /
           static_cast<double>(kClocksPerSampleDen);
}

double pitch_hz(std::uint16_t divisor) { return static_cast<double>(kTimerHz) / divisor; }

double largest_step(std::span<const float> wave)
{
    double largest = 0.0;
    for (std::size_t i = 1; i < wave.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<double>(wave[i]) - wave[i - 1]));
    return largest;
}

TEST(BandLimitedSynth, SteadyTonesFoldNothingAudibleBack)
{
    // 1000 Hz, about 4004 Hz, about 14915 Hz, and the highest pitch still sounded.
    for (std::uint16_t divisor : {1193, 298, 80, 60}) {
        std::vector<float> wave = render({{kStart, divisor}}, 1.9);
        std::span<const float> settled = std::span<const float>(wave).subspan(kSampleRateHz / 2);
        EXPECT_LE(alias_energy_db(settled, pitch_hz(divisor)), -80.0) << "divisor " << divisor;
    }
}

TEST(BandLimitedSynth, PitchesAboveHearingAreSilenceNotAFoldedTone)
{
    const double fundamental = kSynthAmplitude * 4.0 / std::numbers::pi;
    struct Case {
        std::uint16_t divisor;
        bool audible;
    };
    // Divisor 60 is about 19886 Hz, 59 about 20223 Hz; 18 is the rest's.
    for (Case c : {Case{60, true}, Case{59, false}, Case{40, false}, Case{36, false}, Case{18, false}}) {
        // From silence, and reached from an audible tone through the fade.
        std::vector<float> alone = render({{kStart, c.divisor}}, 1.0);
        std::vector<float> after = render({{kStart, 1193}, {kStart + kTimerHz / 4, c.divisor}}, 1.5);
        std::span<const float> settled = std::span<const float>(after).subspan(kSampleRateHz * 3 / 4);
        if (c.audible) {
            EXPECT_GT(
                audible_energy_db(std::span<const float>(alone).subspan(kSampleRateHz / 4), fundamental),
                -1.0);
            continue;
        }
        EXPECT_TRUE(std::all_of(alone.begin(), alone.end(), [](float s) { return s == 0.0f; }))
            << "divisor " << c.divisor;
        EXPECT_LE(audible_energy_db(settled, fundamental), -70.0) << "divisor " << c.divisor;
        EXPECT_LT(largest_step(settled), 1e-6) << "divisor " << c.divisor;
    }
}

TEST(BandLimitedSynth, EdgesFallOnTheTimerClockScheduleWithoutDrift)
{
    // About 4004 Hz for two minutes; its edges at the start and at the end, against the exact
    // schedule of 298-clock periods high for their first 149 clocks.
    constexpr std::uint16_t kDivisor = 298;
    constexpr double kSeconds = 120.0;
    std::vector<float> wave = render({{kStart, kDivisor}}, kSeconds);
    for (std::size_t from : {std::size_t{1000}, wave.size() - 20000}) {
        std::vector<double> crossings = zero_crossings(std::span<const float>(wave).subspan(from, 10000));
        ASSERT_GT(crossings.size(), 1500u);
        double worst_us = 0.0;
        for (double position : crossings) {
            double clocks = clocks_of(static_cast<double>(from) + position);
            double half_periods = std::round(clocks / (kDivisor / 2.0));
            worst_us = std::max(worst_us, std::abs(clocks - half_periods * kDivisor / 2.0) * 1e6 / kTimerHz);
        }
        EXPECT_LT(worst_us, 0.5) << "from sample " << from;
    }
}

TEST(BandLimitedSynth, DivisorChangeTakesOverAtOnceWithoutAStepOfItsOwn)
{
    // 1193 is high for 597 clocks then low for 596. Changes to 596 in the high half, in the low
    // half, a clock before an edge and on one.
    constexpr std::uint16_t kFrom = 1193;
    constexpr std::uint16_t kTo = 596;
    const double steady =
        std::max(largest_step(render({{kStart, kFrom}}, 0.3)), largest_step(render({{kStart, kTo}}, 0.3)));
    for (TimerClocks into_period : {TimerClocks{300}, TimerClocks{900}, TimerClocks{596}, TimerClocks{597}}) {
        const TimerClocks change = 200 * kFrom + into_period;
        std::vector<float> wave = render({{kStart, kFrom}, {kStart + change, kTo}}, 0.4);
        const auto at = static_cast<std::size_t>(sample_at_or_after_clocks(kStart, kStart + change) + kLag);
        EXPECT_LE(largest_step(std::span<const float>(wave).subspan(at - kLag, 2 * kLag)), steady * 1.0001)
            << into_period;

        // From the change on the wave has the new period, and its next edge comes no later than
        // the new half cycle allows: the change neither stalls nor doubles an edge.
        std::vector<double> after;
        for (double position : zero_crossings(std::span<const float>(wave).subspan(at - 200, 8000)))
            after.push_back(clocks_of(static_cast<double>(at - 200) + position) -
                            static_cast<double>(change));
        after.erase(after.begin(),
                    std::find_if(after.begin(), after.end(), [](double t) { return t > 0.5; }));
        ASSERT_GT(after.size(), 10u);
        EXPECT_LE(after[0], kTo / 2 + 1.0) << into_period;
        for (std::size_t i = 2; i < after.size(); ++i)
            EXPECT_NEAR(after[i] - after[i - 2], kTo, 0.5) << into_period << " crossing " << i;
    }
}

TEST(BandLimitedSynth, BlockSizesDoNotChangeASample)
{
    // A short sweep through the whole range and into silence, tones of 1 to 3 fast ticks, with a
    // stop and a restart: the same samples however the callback cuts the stream.
    std::vector<SpeakerChange> changes;
    TimerClocks at = kStart;
    for (int step = 0; step < 400; ++step) {
        int freq_hz = 37 + step * step / 4;
        changes.push_back({at, static_cast<std::uint16_t>(kTimerHz / std::min(freq_hz, 32767))});
        at += (1 + step % 3) * kFastTickClocks;
    }
    changes.push_back({at, 0});
    changes.push_back({at + 5 * kFastTickClocks, 1193});
    changes.push_back({at + 40 * kFastTickClocks, 0});
    std::vector<float> reference = render(changes, 1.2, 4096);
    for (std::size_t block : {std::size_t{1}, std::size_t{37}, std::size_t{256}, std::size_t{1000}})
        EXPECT_EQ(render(changes, 1.2, block), reference) << "blocks of " << block;
}

TEST(BandLimitedSynth, StreamThatFollowsAWanderingClockStaysWhole)
{
    // The live stream nudges its anchor a clock at a time after the system clock, and jumps when
    // its thread was held up or its buffers came early: the wave must go on without a click.
    // A clock more or less in a half cycle is what the wave of a neighbouring divisor has.
    constexpr std::uint16_t kDivisor = 298;
    double steady = 0.0;
    for (std::uint16_t near = kDivisor - 4; near <= kDivisor + 4; ++near)
        steady = std::max(steady, largest_step(render({{kStart, near}}, 0.3)));
    const std::vector<SpeakerChange> changes{{kStart, kDivisor}};
    auto synth = make_band_limited_synth();
    std::vector<float> out(256 * 400);
    TimerClocks anchor = kStart;
    for (std::size_t block = 0; block < 400; ++block) {
        // Jumps: the stream held up (a short one and a long one), and its buffers early.
        TimerClocks jump = block == 80    ? 300
                           : block == 150 ? kTimerHz / 20
                           : block == 300 ? -kTimerHz / 70
                                          : 0;
        anchor += jump != 0 ? jump : block % 2 == 0 ? 1 : -1;
        SampleBlock place{anchor, static_cast<std::int64_t>(block * 256)};
        synth->render(std::span<float>(out).subspan(block * 256, 256), place,
                      block == 0 ? std::span<const SpeakerChange>(changes)
                                 : std::span<const SpeakerChange>());
    }
    EXPECT_TRUE(
        std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s) && std::abs(s) < 0.5f; }));
    // Where it only follows, the wave's steps stay its own; where it jumps, a few edges come
    // closer together than the wave's own, but none is more than a full swing.
    for (auto [from, to] : {std::pair{2, 78}, std::pair{82, 148}, std::pair{152, 298}, std::pair{302, 399}})
        EXPECT_LE(largest_step(std::span<const float>(out).subspan(from * 256, (to - from) * 256)),
                  steady * 1.0001)
            << "blocks " << from << " to " << to;
    EXPECT_LE(largest_step(out), steady * 1.05);
}

} // namespace
} // namespace brimtone
