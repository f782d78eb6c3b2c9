// The one mapping between stream samples and timer clocks, on both sides of the anchor: a stream
// the WAV renderer starts before its anchor meets negative samples on its first block.
#include "platform/audio/sample_clock.h"

#include <gtest/gtest.h>

namespace brimtone {
namespace {

constexpr TimerClocks kAnchor = 7 * kTimerHz + 13;

TEST(SampleClock, EverySampleMapsToTheClocksAroundItsExactMoment)
{
    for (std::int64_t sample = -5000; sample <= 5000; ++sample) {
        const ClocksOfSample place = clocks_of_sample(kAnchor, sample);
        // Exactly: (clocks - anchor) + past_den / den == sample * num / den.
        ASSERT_EQ((place.clocks - kAnchor) * kClocksPerSampleDen + place.past_den,
                  sample * kClocksPerSampleNum)
            << sample;
        ASSERT_GE(place.past_den, 0) << sample;
        ASSERT_LT(place.past_den, kClocksPerSampleDen) << sample;
        const TimerClocks before = clocks_at_or_before_sample(kAnchor, sample);
        const TimerClocks after = clocks_at_or_after_sample(kAnchor, sample);
        ASSERT_EQ(after - before, place.past_den != 0 ? 1 : 0) << sample;
        // A sample lasts longer than a clock, so the first sample at or after the clock just
        // before a sample is that sample, and the clock just after it belongs to the next one.
        ASSERT_EQ(sample_at_or_after_clocks(kAnchor, before), sample) << sample;
        ASSERT_EQ(sample_at_or_after_clocks(kAnchor, after), place.past_den != 0 ? sample + 1 : sample)
            << sample;
    }
}

TEST(SampleClock, EveryClockMapsToTheSamplesAroundIt)
{
    for (TimerClocks clocks = kAnchor - 100000; clocks <= kAnchor + 100000; clocks += 7) {
        const SampleOfClocks place = sample_of_clocks(kAnchor, clocks);
        ASSERT_EQ(place.sample * kClocksPerSampleNum + place.past_num,
                  (clocks - kAnchor) * kClocksPerSampleDen)
            << clocks;
        ASSERT_GE(place.past_num, 0) << clocks;
        ASSERT_LT(place.past_num, kClocksPerSampleNum) << clocks;
    }
}

// Rounding towards zero would put the samples just before the anchor a clock late.
TEST(SampleClock, SamplesBeforeTheAnchorRoundDownToo)
{
    struct Case {
        std::int64_t sample;
        TimerClocks before;
        TimerClocks after;
    };
    // 59659 / 2400 = 24.857... clocks a sample.
    const Case cases[] = {{0, 0, 0}, {1, 24, 25}, {-1, -25, -24}, {-2, -50, -49}, {-2400, -59659, -59659}};
    for (const Case& c : cases) {
        EXPECT_EQ(clocks_at_or_before_sample(kAnchor, c.sample), kAnchor + c.before) << c.sample;
        EXPECT_EQ(clocks_at_or_after_sample(kAnchor, c.sample), kAnchor + c.after) << c.sample;
    }
    EXPECT_EQ(sample_at_or_after_clocks(kAnchor, kAnchor - 25), -1);
    EXPECT_EQ(sample_at_or_after_clocks(kAnchor, kAnchor - 24), 0);
    EXPECT_EQ(sample_of_clocks(kAnchor, kAnchor - 1).sample, -1);

    // A block's clocks go through the same mapping, wherever the block starts.
    const SampleBlock block{kAnchor, -16};
    for (std::int64_t offset = 0; offset < 40; ++offset)
        EXPECT_EQ(block.clocks_at(offset), clocks_at_or_before_sample(kAnchor, offset - 16)) << offset;
    EXPECT_EQ(block.clocks_at(15), kAnchor - 25);
}

} // namespace
} // namespace brimtone
