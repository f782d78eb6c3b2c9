// The rising effect: every whole frequency from the start up to the end, 0.07 tick each.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"
#include "effects/playing_title.h"
#include "effects/registry.h"

namespace brimtone {
namespace {

// Describes the screen as constant data: the layout holds what is printed and asked, the cycle
// holds what is played. RisingEffect() gets the answers from enter() and hands them to
// play_with_title() together with the entry. The same entry carries the layout, the cycle and
// enter(), so other code can use the effect without calling its procedure.
constexpr std::array<TextView, 7> kNotes = {
    "  Note:",
    "     If your Frequency Range is set at too wide",
    "     a range (37 to 2000 for example) the rising",
    "     effect becomes extremely lengthy...",
    "     In contrast, a short range will give a 'whooping'",
    "     or 'wailing' effect and an extremely short range",
    "     such as 37 to 39 will give you a pulsing rythmm.",
};
constexpr std::array<PlacedText, 1> kLines = {{{8, 15, "Frequency Range -"}}};

constexpr EffectLayout kLayout{
    .notes = kNotes,
    .lines = kLines,
    .first = {10, 15, "Start Range [37+]"},
    .reminder = ReminderPlace{12, "The Ending frequency must be ABOVE"},
    .second = {14, 15, "Ending Range [32767]"},
};

constexpr std::array<std::string_view, 2> kValueNames = {"start", "ending"};

constexpr Length kNote = fixed_length("note", 0.07f);
constexpr Step kRise[] = {note_step(counter_pitch(), kNote)};
// Both ends sound: 37 to 39 gives the three notes 37, 38 and 39, while 37 to 2000 gives 1964 notes
// a cycle.
constexpr Step kCycle[] = {sweep_step(Entered::first, Entered::second, "step", 1, kRise)};

EnteredValues enter(Console& console) { return enter_values(console, kLayout); }

} // namespace

void RisingEffect(Console& console) { play_with_title(console, kRisingEntry, enter(console)); }

// The initialisers go by position, so they must keep the order of EffectEntry's fields.
const EffectEntry kRisingEntry{
    'R',         "[R]ising  Efx", "Rising effect", RisingEffect, ScreenLoop::play_loop,
    kValueNames, enter,           kCycle,          &kLayout};

} // namespace brimtone
