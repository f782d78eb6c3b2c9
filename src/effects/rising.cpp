// The rising effect: every whole frequency from the start up to the end, 0.07 tick each.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"

namespace brimtone {
namespace {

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

constexpr float kNoteTicks = 0.07f;

} // namespace

void RisingEffect(Console& console)
{
    EnteredValues values = EnterValues(console, kLayout);
    PlayLoop(console, [&](TextView) {
        auto [start_hz, end_hz] = RoundedRange(console, values);
        Sweep(start_hz, end_hz, 1, [&](std::int16_t f) {
            console.Sound(f, kNoteTicks);
            return SweepStep::go_on;
        });
    });
}

} // namespace brimtone
