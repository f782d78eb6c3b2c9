// The speaker: a square wave whose divisor changes at exact timer-clock moments.
#pragma once

#include <cstdint>
#include <string>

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

    // Called from the program thread with `at` never before the clock's present, or where
    // still_ahead said so. A change replaces every change already scheduled at or after its own
    // moment, so a cut-off is a change to 0.
    virtual void schedule(SpeakerChange change) = 0;
    // Whether a change at `at`, a moment already past, would still sound at its moment: an output
    // that makes its sound behind the clock has not made that moment's yet. Asked when the program
    // thread woke late by the host's doing, so that the delay leaves no gap the program never made.
    virtual bool still_ahead(TimerClocks /*at*/) const { return false; }
    // True when sound reaches no device (none could be opened, or it was lost while running).
    virtual bool silent() const = 0;
    // Silences the output for good, its last write done; nothing sounds after it. Called before the
    // process gives its signal handling back, while a write that fails is still only an error.
    virtual void fall_silent() {}
    // After fall_silent: the device's library still holds the output (a sound server that stopped
    // answering keeps an open or a close waiting, for half a minute or for good), and destroying it
    // would wait as long. Nothing sounds from it; the process ends without destroying it.
    virtual bool held_up() const { return false; }
    // What the run's last line says of the sound (no device, a device lost and whether it came
    // back), or nothing when the tones were heard throughout. One line, which fits the 80 columns
    // after the program's name unless it names a device.
    virtual std::string end_note() const { return {}; }
};

} // namespace brimtone
