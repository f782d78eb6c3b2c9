// What an effect plays, in exact timer clocks: the one form that the WAV file and every exported
// format are made from and checked against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/timer_clock.h"
#include "console/tone_output.h"
#include "effects/registry.h"
#include "headless/tone_recorder.h"

namespace brimtone {

struct Schedule {
    // Back to back in time order from the first tone's start at 0; rests fill the silences, the
    // silence after the last cycle included, so that the whole loops seamlessly.
    std::vector<ScheduledTone> tones;
    // The silence from the last tone of a cycle to the first of the next: the closing pause, or
    // the moment the plain tone's next pass takes to start; 0 where cycles join.
    TimerClocks cycle_gap = 0;
    // The tones one cycle queues, and those of the cycle in which the screen's poll finds the key
    // that ends it: as many where that cycle plays whole, fewer where a sweep looks at the key after
    // every note. Neither is in `tones`, which holds whole cycles.
    std::uint64_t cycle_tones = 0;
    std::uint64_t ending_cycle_tones = 0;
    // Why the screen would not play these values; empty when it would.
    std::string error;
};

// Plays `cycles` whole cycles of the effect through the console's own speaker on a virtual clock,
// as the screen plays them when no key ends it sooner. A pause lasts its whole ticks from the
// moment its Sleep is reached (the screen's own pause ends at the PC's next clock tick after that
// many, up to one tick sooner).
Schedule plan_schedule(const EffectEntry& effect, const EnteredValues& values, int cycles);

// The schedule as the speaker's timeline: a change at each tone's start, and one to silence where
// the last tone ends.
std::vector<SpeakerChange> speaker_changes(const Schedule& schedule);
// The moment the schedule's last tone or rest ends.
TimerClocks schedule_end(const Schedule& schedule);

} // namespace brimtone
