// Chooses the speaker for the run: a real sound device when one opens, silence otherwise.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/tone_output.h"

namespace brimtone {

// `clock` is read from the audio thread as well, so it must be safe to read from any thread.
// The result reports silent() when no device could be opened.
std::unique_ptr<ToneOutput> open_tone_output(Clock& clock);

} // namespace brimtone
