// The fading effect: a fall in steps of 150 Hz, each step with two lower companion notes, a click
// under 200 Hz, and a one-second pause per cycle.
#include <array>
#include <cmath>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"

namespace brimtone {
namespace {

constexpr double kFallbackStartHz = 9000;
constexpr int kFallStepHz = 150;
constexpr std::int16_t kClickHz = 30000;
constexpr float kClickTicks = 0.1f;
constexpr std::int16_t kClickBelowHz = 200;

// Above the range a start falls back to 9000; there is no lower limit.
double FadingStartClamp(double entered_hz)
{
    return entered_hz > MaxFrequency ? kFallbackStartHz : entered_hz;
}

// The end must lie from 37 up to the start; anywhere else it becomes 37.
double FadingEndingClamp(double entered_hz, double start_hz)
{
    if (entered_hz < MinFrequency || entered_hz > start_hz)
        return static_cast<double>(MinFrequency);
    return entered_hz;
}

constexpr std::array<PlacedText, 2> kLines = {{
    {2, 10, "Try 4000 as Start and 100 as End and .03 as Fall..."},
    {4, 20, "Frequency Range -"},
}};
constexpr std::array<PlacedText, 2> kFallLines = {{
    {12, 20, "Now for the rate of 'Fall'. The minimum range should"},
    {13, 20, "be within .03 (Fast) to the maximum 1 (Slooow.)"},
}};

constexpr EffectLayout kLayout{
    .lines = kLines,
    .first = {6, 15, "Start Range [32767]"},
    .first_clamp = FadingStartClamp,
    .reminder = ReminderPlace{8, "The ending frequency must be BELOW"},
    .second = {10, 15, "Ending Range [37]"},
    .second_clamp = FadingEndingClamp,
    .further_lines = kFallLines,
    .further = PromptPlace{15, 20, "Fall Rate [.03-1]"},
};

// f / divisor + 37 in single precision, as a whole frequency.
std::int16_t Companion(Console& console, std::int16_t f, float divisor)
{
    return RoundToInteger(console, static_cast<double>(static_cast<float>(f) / divisor + 37.0f));
}

} // namespace

void FadingEffect(Console& console)
{
    EnteredValues values = EnterValues(console, kLayout);
    float fall_ticks = NarrowDuration(values.further);
    PlayLoop(console, [&](TextView) {
        auto [start_hz, end_hz] = RoundedRange(console, values);
        Sweep(start_hz, end_hz, -kFallStepHz, [&](std::int16_t f) {
            console.Sound(f, fall_ticks);
            console.Sound(Companion(console, f, 2.0f), fall_ticks);
            console.Sound(Companion(console, f, 3.0f), fall_ticks);
            if (f < kClickBelowHz)
                console.Sound(kClickHz, kClickTicks);
            return SweepStep::go_on;
        });
        console.Sleep(1);
    });
}

} // namespace brimtone
