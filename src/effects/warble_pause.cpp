// The warble: thirty alternations of two frequencies, 0.4 tick each, then two seconds' pause.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"
#include "effects/playing_title.h"
#include "effects/registry.h"

namespace brimtone {
namespace {

// Describes the effect as data: two entered pitches played in turn inside a repeat, then a pause.
// There is no sweep, so the pitches are used as entered pitches and not as the ends of a range.
// WarblePauseEffect() collects both through enter() and passes them with the entry to
// play_with_title().
constexpr std::array<PlacedText, 3> kLines = {{
    {1, 5, "This routine actually sounds two frequencies one at a time - then pauses."},
    {2, 5, "Try 523.25 as First Range and 659.26 as Second for an example. "},
    {4, 20, "Frequency Range -"},
}};

// Neither frequency needs to lie above the other: each takes the plain clamp.
double second_frequency_clamp(double entered_hz, double) { return frequency_clamp(entered_hz); }

// No reminder is set, since the second answer may be the lower one. second_clamp replaces the
// layout's default clamp for the second answer, and the function given here ignores the first
// frequency.
constexpr EffectLayout kLayout{
    .lines = kLines,
    .first = {6, 15, "First  Range [37+]"},
    .second = {8, 15, "Second Range [37+]"},
    .second_clamp = second_frequency_clamp,
};

constexpr std::array<std::string_view, 2> kValueNames = {"first", "second"};

constexpr Length kNote = fixed_length("note", 0.4f);
// One pass sounds the first pitch and then the second, both with the same length, so that neither
// dominates.
constexpr Step kAlternation[] = {note_step(entered_pitch(Entered::first), kNote),
                                 note_step(entered_pitch(Entered::second), kNote)};
// Thirty passes make 60 notes of 0.4 tick, 24 ticks in all, and each cycle ends on the second
// pitch before its pause.
constexpr Step kCycle[] = {repeat_step("alternations", 30, kAlternation), pause_step("pause", 2)};

EnteredValues enter(Console& console) { return enter_values(console, kLayout); }

} // namespace

void WarblePauseEffect(Console& console) { play_with_title(console, kWarblePauseEntry, enter(console)); }

const EffectEntry kWarblePauseEntry{'W',
                                    "[W]arble Pause Efx",
                                    "Warble pause effect",
                                    WarblePauseEffect,
                                    ScreenLoop::play_loop,
                                    kValueNames,
                                    enter,
                                    kCycle,
                                    &kLayout};

} // namespace brimtone
