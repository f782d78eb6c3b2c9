// What the window's or terminal's title says while an effect plays: the effect, its values as the
// screen took them, which key ends it and when, and how long a cycle runs.
#pragma once

#include <optional>
#include <string>

#include "console/timer_clock.h"
#include "effects/cycle.h"
#include "effects/registry.h"

namespace brimtone {

class Console;

// The play loop of the effect's cycle (the frame's), with the title saying what plays until it ends.
void play_with_title(Console& console, const EffectEntry& effect, const EnteredValues& values);

// The title while nothing plays.
inline constexpr const char* kIdleTitle = "Brimtone";

// "Brimtone - Rising 1000 to 1010, a key ends it after this cycle and the next (57 ms each)", or for
// the plain tone "Brimtone - Normal sound 440 for .5 ticks (27 ms), Q returns to the menu, another
// key asks again".
std::string playing_title(const EffectEntry& effect, const EnteredValues& values);

// How long one cycle sounds with these values, its pauses included, as the queue plays its tones
// back to back; nothing when a duration is one that Sound refuses.
std::optional<TimerClocks> cycle_length_clocks(Cycle cycle, const EnteredValues& values);

} // namespace brimtone
