// The timed wait: twenty quick rises in steps of 1500 Hz, half a tick each, then two seconds' pause.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"
#include "effects/playing_title.h"
#include "effects/registry.h"

namespace brimtone {
namespace {

// Describes the effect as data, with a sweep nested in a repeat and followed by a pause. The
// layout asks for the two ends of the sweep; TimedWaitEffect() reads them through enter() and
// gives them to play_with_title() with the entry.
constexpr std::array<PlacedText, 2> kLines = {{
    {2, 10, "Try 5700 as Start and 15000 as Ending."},
    {4, 20, "Frequency Range -"},
}};

constexpr EffectLayout kLayout{
    .lines = kLines,
    .first = {6, 15, "Start Range [37+]"},
    .reminder = ReminderPlace{8, "Ending frequency must be ABOVE"},
    .second = {10, 15, "Ending Range [32767]"},
};

constexpr std::array<std::string_view, 2> kValueNames = {"start", "ending"};

constexpr Step kNote[] = {note_step(counter_pitch(), fixed_length("note", 0.5f))};
// The end sounds only if it lies a whole number of steps above the start. From 5700 to 15000 the
// notes are 5700, 7200, 8700, 10200, 11700, 13200 and 14700; the next, 16200, is past the end.
constexpr Step kSweep[] = {sweep_step(Entered::first, Entered::second, "step", 1500, kNote)};
// With those seven notes a cycle has 140 notes, 70 ticks in all, before the pause.
constexpr Step kCycle[] = {repeat_step("sweeps", 20, kSweep), pause_step("pause", 2)};

EnteredValues enter(Console& console) { return enter_values(console, kLayout); }

} // namespace

void TimedWaitEffect(Console& console) { play_with_title(console, kTimedWaitEntry, enter(console)); }

const EffectEntry kTimedWaitEntry{'T',
                                  "[T]imed Wait Efx",
                                  "Timed wait effect",
                                  TimedWaitEffect,
                                  ScreenLoop::play_loop,
                                  kValueNames,
                                  enter,
                                  kCycle,
                                  &kLayout};

} // namespace brimtone
