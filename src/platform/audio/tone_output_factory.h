// Chooses the speaker for the run: a real sound device when one opens, silence otherwise.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "console/clock.h"
#include "console/tone_output.h"

namespace brimtone {

// `clock` is read from the audio thread as well, so it must be safe to read from any thread.
// The result reports silent() when no device could be opened. While `suspended` holds, nothing is heard.
std::unique_ptr<ToneOutput> open_tone_output(Clock& clock, const std::atomic<bool>& suspended);

} // namespace brimtone
