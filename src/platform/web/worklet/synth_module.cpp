// The synth of the sound card's outputs as a module of its own, for the page's audio worklet: the
// worklet writes the divisor changes of a block here, and takes the block's samples back.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/audio/band_limited_synth.h"

namespace {

// A render quantum of Web Audio, and more changes than one can hold: a tone lasts at least a fast
// tick, 36 samples, so a block sees a few.
constexpr std::size_t kBlockSamples = 128;
constexpr std::size_t kMostChanges = 64;

std::array<float, kBlockSamples> output{};
// Moment in timer clocks, then divisor, for each change; doubles hold both exactly.
std::array<double, 2 * kMostChanges> handed{};
std::array<brimtone::SpeakerChange, kMostChanges> changes{};
std::unique_ptr<brimtone::ToneSynth> synth;

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE float* synth_output() { return output.data(); }
EMSCRIPTEN_KEEPALIVE double* synth_changes() { return handed.data(); }
EMSCRIPTEN_KEEPALIVE int synth_block_samples() { return static_cast<int>(kBlockSamples); }
EMSCRIPTEN_KEEPALIVE int synth_most_changes() { return static_cast<int>(kMostChanges); }

// Where a block of `frames` from `first_sample` ends on the timer clock: the changes before this
// moment belong to it.
EMSCRIPTEN_KEEPALIVE double synth_block_end_clocks(int frames, double anchor_clocks, double first_sample)
{
    return static_cast<double>(brimtone::clocks_at_or_before_sample(
        static_cast<brimtone::TimerClocks>(anchor_clocks), static_cast<std::int64_t>(first_sample) + frames));
}

// Builds the synth and its tables, before the first block.
EMSCRIPTEN_KEEPALIVE void synth_start() { synth = brimtone::make_band_limited_synth(); }

// Renders `frames` samples from stream sample `first_sample`, sample 0 standing at
// `anchor_clocks`, with the first `change_count` handed changes.
EMSCRIPTEN_KEEPALIVE void synth_render(int frames, double anchor_clocks, double first_sample,
                                       int change_count)
{
    const std::size_t count = std::min(static_cast<std::size_t>(change_count), kMostChanges);
    for (std::size_t i = 0; i < count; ++i)
        changes[i] = {static_cast<brimtone::TimerClocks>(handed[2 * i]),
                      static_cast<std::uint16_t>(handed[2 * i + 1])};
    const brimtone::SampleBlock block{static_cast<brimtone::TimerClocks>(anchor_clocks),
                                      static_cast<std::int64_t>(first_sample)};
    synth->render(std::span<float>(output.data(), std::min(static_cast<std::size_t>(frames), kBlockSamples)),
                  block, std::span<const brimtone::SpeakerChange>(changes.data(), count));
}
}
