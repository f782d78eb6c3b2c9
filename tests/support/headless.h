// A console on the headless fakes: a virtual clock, keys scripted at given moments, a tone
// recorder and a display that only counts frames. For testing the screens and services without a
// terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/virtual_clock.h"
#include "headless/counting_display.h"
#include "headless/scripted_keys.h"
#include "headless/tone_recorder.h"
#include "support/typed_keys.h"

namespace brimtone::testing {

// Everything a screen needs, on fakes.
struct Headless {
    VirtualClock clock{kTimerHz}; // starts one second in, so nothing sits at time zero
    ScriptedKeys keys{clock};
    ToneRecorder tone;
    CountingDisplay display;
    Session session{Platform{display, keys, clock, tone}};
    Console console{session};
};

// The keys of a typed-keys script, arriving at `at`, or at the clock's present.
inline void type(Headless& h, std::string_view script, std::optional<TimerClocks> at = std::nullopt)
{
    for (const Key& key : typed_keys(script))
        h.keys.add(key, at.value_or(h.clock.now()));
}

inline std::uint16_t divisor_for(int freq_hz) { return static_cast<std::uint16_t>(kTimerHz / freq_hz); }

} // namespace brimtone::testing
