// The burst effect: a fast rise in steps of 100 Hz, 0.1 tick each.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"
#include "effects/playing_title.h"
#include "effects/registry.h"

namespace brimtone {
namespace {

constexpr std::array<PlacedText, 2> kLines = {{
    {2, 10, "Try 500 as Start and 3000 as Ending Frequencies."},
    {4, 20, "Frequency Range -"},
}};

constexpr EffectLayout kLayout{
    .lines = kLines,
    .first = {6, 15, "Start Range [37+]", StayOnLine::yes},
    .reminder = ReminderPlace{8, "Ending frequency must be ABOVE"},
    .second = {10, 15, "Ending Range [32767]"},
};

constexpr std::array<std::string_view, 2> kValueNames = {"start", "ending"};

constexpr Step kBurst[] = {note_step(counter_pitch(), fixed_length("note", 0.1f))};
// The last cycle, the one whose poll found a key, sounds only its first note.
constexpr Step kCycle[] = {
    sweep_step(Entered::first, Entered::second, "step", 100, kBurst, KeyTest::after_each_note)};

EnteredValues enter(Console& console) { return enter_values(console, kLayout); }

} // namespace

void BurstEffect(Console& console) { play_with_title(console, kBurstEntry, enter(console)); }

const EffectEntry kBurstEntry{
    'B',   "[B]urst Effect", "Burst effect", BurstEffect, ScreenLoop::play_loop, kValueNames,
    enter, kCycle,           &kLayout};

} // namespace brimtone
