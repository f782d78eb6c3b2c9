// The fading effect: a fall in steps of 150 Hz, each step with two lower companion notes, a click
// under 200 Hz, and a one-second pause per cycle.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"
#include "effects/playing_title.h"
#include "effects/registry.h"

namespace brimtone {
namespace {

constexpr double kFallbackStartHz = 9000;

// Above the range a start falls back to 9000; there is no lower limit.
double fading_start_clamp(double entered_hz)
{
    return entered_hz > MaxFrequency ? kFallbackStartHz : entered_hz;
}

// The end must lie from 37 up to the start; anywhere else it becomes 37.
double fading_ending_clamp(double entered_hz, double start_hz)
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
    .first_clamp = fading_start_clamp,
    .reminder = ReminderPlace{8, "The ending frequency must be BELOW"},
    .second = {10, 15, "Ending Range [37]"},
    .second_clamp = fading_ending_clamp,
    .further_lines = kFallLines,
    .further = PromptPlace{15, 20, "Fall Rate [.03-1]"},
};

constexpr std::array<std::string_view, 3> kValueNames = {"start", "ending", "fall rate"};

// Each step of the fall sounds f and two companions f / 2 + 37 and f / 3 + 37 for the fall rate,
// and a click below 200 Hz.
constexpr Length kFall = entered_length("fall");
constexpr Step kFallStep[] = {
    note_step(counter_pitch(), kFall),
    note_step(companion_pitch(2, 37), kFall),
    note_step(companion_pitch(3, 37), kFall),
    note_below_step("click_below", 200, fixed_pitch("click", 30000), fixed_length("click", 0.1f)),
};
constexpr Step kCycle[] = {
    sweep_step(Entered::first, Entered::second, "fall_step", -150, kFallStep),
    pause_step("pause", 1),
};

EnteredValues enter(Console& console) { return enter_values(console, kLayout); }

} // namespace

void FadingEffect(Console& console) { play_with_title(console, kFadingEntry, enter(console)); }

const EffectEntry kFadingEntry{
    'F',         "[F]ading Efx", "Fading effect", FadingEffect, ScreenLoop::play_loop,
    kValueNames, enter,          kCycle,          &kLayout};

} // namespace brimtone
