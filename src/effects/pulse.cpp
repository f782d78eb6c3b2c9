// The pulse effect: a rise in steps of 200 Hz, each note for the typed duration.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"
#include "effects/playing_title.h"
#include "effects/registry.h"

namespace brimtone {
namespace {

constexpr std::array<PlacedText, 3> kLines = {{
    {1, 10, "Note: Durations too slow will sound as one sustained sound."},
    {2, 10, "Try 600 as Start, 1600 as End, and .5 as Duration."},
    {4, 20, "Frequency Range-"},
}};

constexpr EffectLayout kLayout{
    .lines = kLines,
    .first = {6, 15, "Starting Range [37]"},
    .reminder = ReminderPlace{8, "The ending frequency must be ABOVE"},
    .second = {10, 15, "Ending Range"},
    .further = PromptPlace{12, 15, "Duration Rate"},
};

constexpr std::array<std::string_view, 3> kValueNames = {"start", "ending", "duration rate"};

constexpr Step kPulse[] = {note_step(counter_pitch(), entered_length("duration"))};
// The last cycle, the one whose poll found a key, sounds only its first note.
constexpr Step kCycle[] = {
    sweep_step(Entered::first, Entered::second, "step", 200, kPulse, KeyTest::after_each_note)};

EnteredValues enter(Console& console) { return enter_values(console, kLayout); }

} // namespace

void PulseEffect(Console& console) { play_with_title(console, kPulseEntry, enter(console)); }

const EffectEntry kPulseEntry{
    'P',    "[P]ulse Effects", "Pulse effect", PulseEffect, ScreenLoop::play_loop, kValueNames, enter,
    kCycle, &kLayout};

} // namespace brimtone
