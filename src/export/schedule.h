// What an exported effect plays, in exact timer clocks: the neutral form every format is printed
// and checked against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/timer_clock.h"
#include "effects/registry.h"

namespace brimtone {

// A tone of 1193180 / divisor Hz, or a rest where the divisor is 0.
struct ScheduledTone {
    TimerClocks start = 0;
    TimerClocks length = 0;
    std::uint16_t divisor = 0;

    friend bool operator==(const ScheduledTone&, const ScheduledTone&) = default;
};

struct Schedule {
    // Back to back in time order from the first tone's start at 0; rests fill the silences, the
    // silence after the last cycle included, so that the whole loops seamlessly.
    std::vector<ScheduledTone> tones;
    // The silence from the last tone of a cycle to the first of the next: the closing pause, or
    // the moment the plain tone's next pass takes to start; 0 where cycles join.
    TimerClocks cycle_gap = 0;
    // Why the screen would not play these values; empty when it would.
    std::string error;
};

// Plays `cycles` whole cycles of the effect through the console's own speaker on a virtual clock.
// A pause lasts its whole ticks from the moment its Sleep is reached (the screen's own pause
// ends at the PC's next clock tick after that many, up to one tick sooner).
Schedule plan_schedule(const EffectEntry& effect, const EnteredValues& values, int cycles);

} // namespace brimtone
