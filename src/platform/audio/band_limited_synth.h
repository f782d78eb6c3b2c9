// The speaker's square wave rendered without aliasing: the wave's edges fall on whole timer clocks,
// as the interval timer makes them, and each edge is drawn as a band-limited step at its exact
// sub-sample moment. Cheap and allocation-free, so it renders from the audio callback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/timer_clock.h"
#include "console/tone_output.h"
#include "platform/audio/sdl_tone_output.h"

namespace brimtone {

// Stream sample n of a 48 kHz stream stands at its anchor plus n * 59659 / 2400 timer clocks
// (1193180 / 48000 in lowest terms); kept as this exact ratio, the two never drift apart.
inline constexpr std::int64_t kSampleClocksNum = 59659;
inline constexpr std::int64_t kSampleClocksDen = 2400;
static_assert(kSampleClocksNum * kSampleRateHz == kTimerHz * kSampleClocksDen);

// The last whole timer clock at or before stream sample `sample` (negative samples included).
TimerClocks ClocksAtOrBeforeSample(TimerClocks anchor_clocks, std::int64_t sample);
// The first whole timer clock at or after it.
TimerClocks ClocksAtOrAfterSample(TimerClocks anchor_clocks, std::int64_t sample);
// The first stream sample at or after `clocks`.
std::int64_t SampleAtOrAfterClocks(TimerClocks anchor_clocks, TimerClocks clocks);

// A divisor change meets the running half cycle at once: from the change's moment the new divisor
// counts, the level stays and the wave goes on from the same fraction of its half cycle, so tones
// last exactly as long as the player made them and the change adds no step of its own. A wave
// starts high from silence, as the timer's output does when its gate opens.
class BandLimitedSynth final : public ToneSynth {
public:
    // A band-limited step starts half its length ahead of its edge, so the output runs this many
    // samples behind the timeline it is given: out[i] of a block is the wave at its sample i minus
    // the latency.
    static constexpr int kLatencySamples = 32;
    // Full scale of the wave's high and low levels.
    static constexpr float kAmplitude = 0.25f;
    // Divisors below this give pitches above 20 kHz, which the output cannot carry: they sound as
    // silence, reached through one band-limited step instead of folding down into hearing.
    static constexpr std::uint16_t kLowestAudibleDivisor =
        static_cast<std::uint16_t>((kTimerHz + 19999) / 20000);

    BandLimitedSynth();

    void render(std::span<float> out, const SampleBlock& block,
                std::span<const SpeakerChange> changes) override;

private:
    // Samples rendered in one go; a block of any size is taken in chunks of this.
    static constexpr std::size_t kChunkSamples = 256;
    // Holds the steps of a chunk's edges, which reach a step's length past either end of it.
    static constexpr std::size_t kRingSamples = 512;
    static_assert(kRingSamples >= kChunkSamples + 4 * kLatencySamples + 2);

    // Where the current chunk stands: its first stream sample on the block's anchor.
    struct ChunkPlace {
        TimerClocks anchor_clocks = 0;
        std::int64_t first_sample = 0;
        std::int64_t length_samples = 0;
    };

    void apply(std::uint16_t divisor, TimerClocks at_clocks);
    void advance_to(TimerClocks clocks);
    void add_step(TimerClocks at_clocks, float delta);
    void emit(std::span<float> out);

    ChunkPlace place_{};
    // The wave: its divisor (0 while silent), where it stands in its period and its level (+1 high,
    // -1 low, 0 silent), all as of wave_clocks_; every edge before then has been added.
    TimerClocks divisor_ = 0;
    TimerClocks phase_clocks_ = 0;
    float level_ = 0.0f;
    TimerClocks wave_clocks_ = 0;
    bool started_ = false;

    // The steps still to be output: the band-limited part of each step, and the level change of
    // the plain square wave, by sample; next_output_ is the ring index of the next output sample.
    std::array<float, kRingSamples> residual_{};
    std::array<float, kRingSamples> level_change_{};
    std::uint64_t next_output_ = 0;
    float output_level_ = 0.0f;

    // The DC blocker's previous input and output.
    double blocker_in_ = 0.0;
    double blocker_out_ = 0.0;
};

} // namespace brimtone
