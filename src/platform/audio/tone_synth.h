// The seam between the speaker's timeline and its waveform: the live output and the WAV renderer
// drive a synth through this alone, and know nothing of how it makes its wave.
#pragma once

#include <span>

#include "console/tone_output.h"
#include "platform/audio/sample_clock.h"

namespace brimtone {

class ToneSynth {
public:
    virtual ~ToneSynth() = default;

    // Fills `out` with the samples of `block`. `changes` are in time order and each takes effect
    // at its moment; a change before the block's first sample takes effect at once. Called from
    // the audio callback: must neither lock nor allocate.
    virtual void render(std::span<float> out, const SampleBlock& block,
                        std::span<const SpeakerChange> changes) = 0;
};

} // namespace brimtone
