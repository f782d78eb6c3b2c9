// The speaker's square wave rendered without aliasing: the wave's edges fall on whole timer clocks,
// as the interval timer makes them, and each edge is drawn as a band-limited step at its exact
// sub-sample moment. Cheap and allocation-free, so it renders from the audio callback. Its model
// is its own: the rest of the program sees a ToneSynth and the figures below.
#pragma once

#include <cstdint>
#include <memory>

#include "console/timer_clock.h"
#include "platform/audio/tone_synth.h"

namespace brimtone {

// A band-limited step starts half its length ahead of its edge, so the synth's output runs this
// many samples behind the timeline it is given: out[i] of a block is the wave at its sample i
// minus the latency.
inline constexpr int kSynthLatencySamples = 32;
// Full scale of the wave's high and low levels.
inline constexpr float kSynthAmplitude = 0.25f;
// Divisors below this give pitches above 20 kHz, which the output cannot carry: they sound as
// silence, reached through one band-limited step instead of folding down into hearing.
inline constexpr std::uint16_t kLowestAudibleDivisor = static_cast<std::uint16_t>((kTimerHz + 19999) / 20000);

// A divisor change meets the running half cycle at once: from the change's moment the new divisor
// counts, the level stays and the wave goes on from the same fraction of its half cycle, so tones
// last exactly as long as the player made them and the change adds no step of its own. A wave
// starts high from silence, as the timer's output does when its gate opens.
std::unique_ptr<ToneSynth> make_band_limited_synth();

} // namespace brimtone
