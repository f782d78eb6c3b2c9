// The burst effect: a fast rise in steps of 100 Hz, 0.1 tick each.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"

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

constexpr int kStepHz = 100;
constexpr float kNoteTicks = 0.1f;

} // namespace

void BurstEffect(Console& console)
{
    EnteredValues values = EnterValues(console, kLayout);
    PlayLoop(console, [&](TextView key) {
        auto [start_hz, end_hz] = RoundedRange(console, values);
        // The last cycle, the one whose poll found a key, sounds only its first note.
        Sweep(start_hz, end_hz, kStepHz, [&](std::int16_t f) {
            console.Sound(f, kNoteTicks);
            return KeyEndsLoop(key) ? SweepStep::stop : SweepStep::go_on;
        });
    });
}

} // namespace brimtone
