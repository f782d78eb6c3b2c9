// The timed wait: twenty quick rises in steps of 1500 Hz, half a tick each, then two seconds' pause.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"

namespace brimtone {
namespace {

constexpr std::array<PlacedText, 2> kLines = {{
    {2, 10, "Try 5700 as Start and 15000 as Ending."},
    {4, 20, "Frequency Range -"},
}};

constexpr EffectLayout kLayout{
    .lines = kLines,
    .first = {6, 15, "Start Range [37+]"},
    .reminder = ReminderPlace{8, "Ending frequency must be ABOVE"},
    .second = {10, 15, "Ending Range [32767]"},
};

constexpr int kSweeps = 20;
constexpr int kStepHz = 1500;
constexpr float kNoteTicks = 0.5f;
constexpr std::int32_t kPauseSeconds = 2;

} // namespace

void TimedWaitEffect(Console& console)
{
    EnteredValues values = EnterValues(console, kLayout);
    PlayLoop(console, [&](TextView) {
        for (int sweep = 0; sweep < kSweeps; ++sweep) {
            auto [start_hz, end_hz] = RoundedRange(console, values);
            Sweep(start_hz, end_hz, kStepHz, [&](std::int16_t f) {
                console.Sound(f, kNoteTicks);
                return SweepStep::go_on;
            });
        }
        console.Sleep(kPauseSeconds);
    });
}

} // namespace brimtone
