// Where the stream's samples stand on the timer clock. 48 kHz against 1193180 Hz is kept as one
// exact ratio, so that the two never drift apart, and every conversion between them goes through
// the one mapping below, which rounds down on either side of the anchor alike.
#pragma once

#include <cstdint>

#include "console/timer_clock.h"

namespace brimtone {

inline constexpr int kSampleRateHz = 48000;

// Timer clocks per stream sample: 1193180 / 48000 in lowest terms.
inline constexpr std::int64_t kClocksPerSampleNum = 59659;
inline constexpr std::int64_t kClocksPerSampleDen = 2400;
static_assert(kClocksPerSampleNum * kSampleRateHz == kTimerHz * kClocksPerSampleDen);

// Stream sample `sample`, of a stream whose sample 0 stands at `anchor_clocks`, lies
// `past_den / kClocksPerSampleDen` of a timer clock after `clocks`, the last whole clock at or before it.
struct ClocksOfSample {
    TimerClocks clocks = 0;
    std::int64_t past_den = 0;
};

constexpr ClocksOfSample clocks_of_sample(TimerClocks anchor_clocks, std::int64_t sample)
{
    const std::int64_t scaled = sample * kClocksPerSampleNum;
    ClocksOfSample place{anchor_clocks + scaled / kClocksPerSampleDen, scaled % kClocksPerSampleDen};
    if (place.past_den < 0) {
        place.clocks -= 1;
        place.past_den += kClocksPerSampleDen;
    }
    return place;
}

// The moment `clocks` lies `past_num / kClocksPerSampleNum` of a sample after `sample`, the last
// stream sample at or before it.
struct SampleOfClocks {
    std::int64_t sample = 0;
    std::int64_t past_num = 0;
};

constexpr SampleOfClocks sample_of_clocks(TimerClocks anchor_clocks, TimerClocks clocks)
{
    const std::int64_t scaled = (clocks - anchor_clocks) * kClocksPerSampleDen;
    SampleOfClocks place{scaled / kClocksPerSampleNum, scaled % kClocksPerSampleNum};
    if (place.past_num < 0) {
        place.sample -= 1;
        place.past_num += kClocksPerSampleNum;
    }
    return place;
}

constexpr TimerClocks clocks_at_or_before_sample(TimerClocks anchor_clocks, std::int64_t sample)
{
    return clocks_of_sample(anchor_clocks, sample).clocks;
}

constexpr TimerClocks clocks_at_or_after_sample(TimerClocks anchor_clocks, std::int64_t sample)
{
    const ClocksOfSample place = clocks_of_sample(anchor_clocks, sample);
    return place.clocks + (place.past_den != 0 ? 1 : 0);
}

constexpr std::int64_t sample_at_or_after_clocks(TimerClocks anchor_clocks, TimerClocks clocks)
{
    const SampleOfClocks place = sample_of_clocks(anchor_clocks, clocks);
    return place.sample + (place.past_num != 0 ? 1 : 0);
}

// A block of a stream: its samples from `first_sample` on, sample 0 standing at `anchor_clocks`.
struct SampleBlock {
    TimerClocks anchor_clocks = 0;
    std::int64_t first_sample = 0;

    // The last whole timer clock at or before the block's sample `offset`.
    constexpr TimerClocks clocks_at(std::int64_t offset) const
    {
        return clocks_at_or_before_sample(anchor_clocks, first_sample + offset);
    }
};

} // namespace brimtone
