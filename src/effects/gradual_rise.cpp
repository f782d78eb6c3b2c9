// The gradual rise: every whole frequency from the start to the end, each followed by its double
// and its triple, 0.1 tick each.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"
#include "effects/playing_title.h"
#include "effects/registry.h"

namespace brimtone {
namespace {

constexpr std::array<PlacedText, 2> kLines = {{
    {2, 10, "Try 37 as Start and 1000 as Ending."},
    {4, 20, "Frequency Range -"},
}};

constexpr EffectLayout kLayout{
    .lines = kLines,
    .first = {6, 15, "Start Range [37+]"},
    .reminder = ReminderPlace{8, "Ending frequency must be ABOVE"},
    .second = {10, 15, "Ending Range [32767]"},
};

constexpr std::array<std::string_view, 2> kValueNames = {"start", "ending"};

// Each step sounds the fundamental, its double and its triple.
constexpr Length kNote = fixed_length("note", 0.1f);
constexpr Step kStep[] = {note_step(counter_pitch(), kNote), note_step(multiple_pitch(2), kNote),
                          note_step(multiple_pitch(3), kNote)};
constexpr Step kCycle[] = {sweep_step(Entered::first, Entered::second, "step", 1, kStep)};

EnteredValues enter(Console& console) { return enter_values(console, kLayout); }

} // namespace

void GradualRiseEffect(Console& console) { play_with_title(console, kGradualRiseEntry, enter(console)); }

const EffectEntry kGradualRiseEntry{'G',
                                    "[G]radual Rise Efx",
                                    "Gradual rise effect",
                                    GradualRiseEffect,
                                    ScreenLoop::play_loop,
                                    kValueNames,
                                    enter,
                                    kCycle,
                                    &kLayout};

} // namespace brimtone
