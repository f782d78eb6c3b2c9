// Figures the benchmarks print in common: percentiles of measured times, and the largest step the
// synthesizer's own steady waves make, against which a click is told.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/timer_clock.h"
#include "console/tone_output.h"
#include "platform/audio/band_limited_synth.h"
#include "platform/audio/sample_clock.h"

namespace brimtone::testing {

// The value at `fraction` (0 to 1) of the sorted values, by the nearest rank below; 0 for none.
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// The largest step from one sample to the next that the synth's steady waves make for the
// pitches from `lowest_hz` to `highest_hz`: a larger step in a recording is a click.
inline double synth_largest_step(int lowest_hz, int highest_hz)
{
    double largest = 0.0;
    for (int freq_hz = lowest_hz; freq_hz <= highest_hz; freq_hz += 25) {
        auto synth = make_band_limited_synth();
        std::vector<float> wave(kSampleRateHz / 20);
        const SpeakerChange tone[] = {{0, static_cast<std::uint16_t>(kTimerHz / freq_hz)}};
        synth->render(wave, SampleBlock{0, 0}, tone);
        for (std::size_t i = 1; i < wave.size(); ++i)
            largest = std::max(largest, std::fabs(static_cast<double>(wave[i]) - wave[i - 1]));
    }
    return largest;
}

} // namespace brimtone::testing
