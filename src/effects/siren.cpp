// The siren: a rise in 1 Hz steps, the top held for the peak pause, and the fall back down.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"
#include "effects/playing_title.h"
#include "effects/registry.h"

namespace brimtone {
namespace {

// Describes a siren as data: a layout with two frequency prompts and a third prompt for the peak,
// and a cycle of sweep, held note and sweep back. SirenEffect() first lets enter() ask for the
// values, then passes them with the entry to play_with_title(). The steps refer to the answers by
// their place, first or second, and take the peak's length from the entered one.
constexpr std::array<PlacedText, 2> kLines = {{
    {2, 10, "Try 200 as Start, 1000 as Ending, and 15 as Peak Pause."},
    {4, 20, "Frequency Range-"},
}};
constexpr std::array<PlacedText, 3> kPeakLines = {{
    {12, 10, "The peak pause determines how long the note is held"},
    {13, 10, "at the limit of the rise. A duration of 15 is about the norm"},
    {14, 10, "for a siren effect (Depending on the speed of your CPU.)"},
}};

constexpr EffectLayout kLayout{
    .lines = kLines,
    .first = {6, 15, "Starting Range [37]"},
    .reminder = ReminderPlace{8, "The ending frequency must be ABOVE"},
    .second = {10, 15, "Ending Range"},
    .further_lines = kPeakLines,
    .further = PromptPlace{16, 15, "Peak Pause [15]"},
};

constexpr std::array<std::string_view, 3> kValueNames = {"start", "ending", "peak pause"};

// Both sweeps share this note; its pitch is the counter of whichever sweep is running.
constexpr Step kNote[] = {note_step(counter_pitch(), fixed_length("note", 0.1f))};
// The fall swaps the two ends and needs the negative step to match. With 200 and 1000 each sweep
// has 801 notes, and the top sounds three times in a row: at the end of the rise, for the peak
// pause and as the first note of the fall.
constexpr Step kCycle[] = {
    sweep_step(Entered::first, Entered::second, "rise_step", 1, kNote),
    note_step(entered_pitch(Entered::second), entered_length("peak")),
    sweep_step(Entered::second, Entered::first, "fall_step", -1, kNote),
};

EnteredValues enter(Console& console) { return enter_values(console, kLayout); }

} // namespace

void SirenEffect(Console& console) { play_with_title(console, kSirenEntry, enter(console)); }

const EffectEntry kSirenEntry{'S',
                              "[S]iren: Rise/Fall Efx",
                              "Siren effect",
                              SirenEffect,
                              ScreenLoop::play_loop,
                              kValueNames,
                              enter,
                              kCycle,
                              &kLayout};

} // namespace brimtone
