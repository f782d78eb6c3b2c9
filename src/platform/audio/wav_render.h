// A speaker timeline rendered through the band-limited synth: block by block for a stream, or whole
// to a WAV stream.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "console/timer_clock.h"
#include "console/tone_output.h"
#include "platform/audio/sample_clock.h"
#include "platform/audio/tone_synth.h"
#include "platform/audio/wav_writer.h"

namespace brimtone {

// Renders `sample_count` stream samples from `first_sample` on, the stream anchored at
// `anchor_clocks`, block by block; each change reaches the synth with the block it falls in.
void render_timeline(ToneSynth& synth, std::span<const SpeakerChange> changes, TimerClocks anchor_clocks,
                     std::int64_t first_sample, std::int64_t sample_count,
                     const std::function<void(std::span<const float>)>& sink);

// Renders the timeline through the band-limited synth to a 48 kHz mono WAV stream given to `sink`,
// header first: sample n is the wave at the first tone's start plus n samples, up to `end` (a
// moment at or after the last change, where the sound would begin again), so that played over and
// over the file joins without a seam. A timeline without any tone gives a file without samples.
// `sample_count` is set to the samples written. False with the reason in `error` when the sink
// refuses the bytes.
bool render_wav(std::span<const SpeakerChange> changes, const ByteSink& sink, std::string& error,
                std::int64_t& sample_count, TimerClocks end);

} // namespace brimtone
