// The warble: thirty alternations of two frequencies, 0.4 tick each, then two seconds' pause.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"

namespace brimtone {
namespace {

constexpr std::array<PlacedText, 3> kLines = {{
    {1, 5, "This routine actually sounds two frequencies one at a time - then pauses."},
    {2, 5, "Try 523.25 as First Range and 659.26 as Second for an example. "},
    {4, 20, "Frequency Range -"},
}};

// Neither frequency needs to lie above the other: each takes the plain clamp.
double SecondFrequencyClamp(double entered_hz, double) { return FrequencyClamp(entered_hz); }

constexpr EffectLayout kLayout{
    .lines = kLines,
    .first = {6, 15, "First  Range [37+]"},
    .second = {8, 15, "Second Range [37+]"},
    .second_clamp = SecondFrequencyClamp,
};

constexpr int kAlternations = 30;
constexpr float kNoteTicks = 0.4f;
constexpr std::int32_t kPauseSeconds = 2;

} // namespace

void WarblePauseEffect(Console& console)
{
    EnteredValues values = EnterValues(console, kLayout);
    PlayLoop(console, [&](TextView) {
        for (int alternation = 0; alternation < kAlternations; ++alternation) {
            console.Sound(RoundToInteger(console, values.first_hz), kNoteTicks);
            console.Sound(RoundToInteger(console, values.second_hz), kNoteTicks);
        }
        console.Sleep(kPauseSeconds);
    });
}

} // namespace brimtone
