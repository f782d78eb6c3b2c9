// The gradual rise: every whole frequency from the start to the end, each followed by its double
// and its triple, 0.1 tick each.
#include <array>
#include <cmath>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"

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

constexpr float kNoteTicks = 0.1f;

// A multiple above the speaker's top frequency is brought down by whole octaves until it fits.
// That keeps the harmonic's pitch class and keeps the multiples rising with the fundamental,
// which is the character of the effect; capping at 32767 would flatten every high step into one
// and the same note. The result is never below 16384, so Sound always accepts it.
std::int16_t Multiple(std::int16_t f, int factor)
{
    double multiple_hz = static_cast<double>(f) * factor;
    while (multiple_hz > MaxFrequency)
        multiple_hz /= 2;
    return static_cast<std::int16_t>(std::nearbyint(multiple_hz));
}

} // namespace

void GradualRiseEffect(Console& console)
{
    EnteredValues values = EnterValues(console, kLayout);
    PlayLoop(console, [&](TextView) {
        auto [start_hz, end_hz] = RoundedRange(console, values);
        Sweep(start_hz, end_hz, 1, [&](std::int16_t f) {
            console.Sound(f, kNoteTicks);
            console.Sound(Multiple(f, 2), kNoteTicks);
            console.Sound(Multiple(f, 3), kNoteTicks);
            return SweepStep::go_on;
        });
    });
}

} // namespace brimtone
