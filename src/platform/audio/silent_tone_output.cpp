// Tone timing lives in the speaker's timeline, so a device-less output has nothing to keep.
#include "platform/audio/silent_tone_output.h"

namespace brimtone {

void SilentToneOutput::schedule(SpeakerChange) {}

bool SilentToneOutput::silent() const { return true; }

} // namespace brimtone
