// The speaker: a square wave whose divisor changes at exact timer-clock moments.
#pragma once

#include <cstdint>

#include "console/timer_clock.h"

namespace brimtone {

// From `at` on, the square wave of 1193180 / divisor Hz sounds; divisor 0 is silence.
struct SpeakerChange {
    TimerClocks at = 0;
    std::uint16_t divisor = 0;

    friend bool operator==(const SpeakerChange&, const SpeakerChange&) = default;
};

class ToneOutput {
public:
    virtual ~ToneOutput() = default;

    // Called from the program thread with `at` never before the clock's present. A change replaces
    // every change already scheduled at or after its own moment, so a cut-off is a change to 0.
    virtual void schedule(SpeakerChange change) = 0;
    // True when sound reaches no device (none could be opened, or it was lost while running).
    virtual bool silent() const = 0;
};

} // namespace brimtone
