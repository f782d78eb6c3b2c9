// Tone timing lives in the speaker's timeline, so a device-less output has nothing to keep.
#include "platform/audio/silent_tone_output.h"

namespace brimtone {

void SilentToneOutput::schedule(SpeakerChange) {}

bool SilentToneOutput::silent() const { return true; }

std::string SilentToneOutput::end_note() const
{
    if (why_ == Why::server_unanswered)
        return "the sound server did not answer; the tones were silent.";
    return "no sound device could be opened; the tones were silent.";
}

} // namespace brimtone
