// The pulse effect: a rise in steps of 200 Hz, each note for the typed duration.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"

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

constexpr int kStepHz = 200;

} // namespace

void PulseEffect(Console& console)
{
    EnteredValues values = EnterValues(console, kLayout);
    float duration_ticks = NarrowDuration(values.further);
    PlayLoop(console, [&](TextView key) {
        auto [start_hz, end_hz] = RoundedRange(console, values);
        // The last cycle, the one whose poll found a key, sounds only its first note.
        Sweep(start_hz, end_hz, kStepHz, [&](std::int16_t f) {
            console.Sound(f, duration_ticks);
            return KeyEndsLoop(key) ? SweepStep::stop : SweepStep::go_on;
        });
    });
}

} // namespace brimtone
