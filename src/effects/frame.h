// The frame every effect screen is built on: the set-up, the prompts at their places, the clamps,
// the reminder line, rounding to whole hertz, the sweep and the play loop. An effect supplies only
// its layout (texts, rows, clamps) and its cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "console/place.h"
#include "console/text.h"

namespace brimtone {

class Console;

// Compared as doubles against MinFrequency and MaxFrequency, before any rounding.
// Below 37 or above 32767 (both passing) becomes 37, not the nearer limit.
double FrequencyClamp(double entered_hz);
// An ending above 32767 or below the clamped start becomes the start.
double EndingClamp(double ending_hz, double start_hz);

// Nearest whole number, halves to the even neighbour; "Overflow" outside -32768..32767.
std::int16_t RoundToInteger(Console& console, double value, const Place& place = Place::current());

// A typed duration as Sound takes it. Magnitudes beyond single precision become infinite, which
// Sound then refuses, rather than leaving the conversion undefined.
float NarrowDuration(double duration_ticks);

// Colour 14 on 1 with border 1 on a colour monitor, then a cleared screen.
void EffectSetUp(Console& console);

struct PlacedText {
    int row = 0;
    int column = 0;
    TextView text{};
};

struct PromptPlace {
    int row = 0;
    int column = 15;
    TextView prompt{};
    StayOnLine stay = StayOnLine::no;
};

struct ReminderPlace {
    int row = 0;
    TextView text{};
};

// Locate, then PromptValue.
double PromptStep(Console& console, const PromptPlace& place);
// The text at column 15 of `row` and the clamped start after it, unrounded.
void ReminderLine(Console& console, const ReminderPlace& reminder, double start_hz);

using StartClamp = double (*)(double entered_hz);
using SecondClamp = double (*)(double entered_hz, double first_hz);

// Everything of an effect screen up to the play loop, in the order it is drawn and asked.
struct EffectLayout {
    // Printed straight after the set-up with no Locate, so they fill rows 1, 2, ... from column 1.
    std::span<const TextView> notes{};
    std::span<const PlacedText> lines{};
    PromptPlace first{};
    StartClamp first_clamp = FrequencyClamp;
    std::optional<ReminderPlace> reminder{};
    PromptPlace second{};
    SecondClamp second_clamp = EndingClamp;
    std::span<const PlacedText> further_lines{};
    std::optional<PromptPlace> further{};
};

struct EnteredValues {
    double first_hz = 0;
    double second_hz = 0;
    // The duration, fall rate or peak pause, unclamped; 0 when the screen asks for none.
    double further = 0;
};

void PrintPlaced(Console& console, std::span<const PlacedText> lines);
// Set-up, lines and prompts with their clamps: all of a screen before it plays.
EnteredValues EnterValues(Console& console, const EffectLayout& layout);

// A sweep's bounds for one cycle: the entered first and second frequencies rounded to whole hertz.
struct SweepRange {
    std::int16_t start_hz = 0;
    std::int16_t end_hz = 0;
};
SweepRange RoundedRange(Console& console, const EnteredValues& values, const Place& place = Place::current());

enum class SweepStep { go_on, stop };

// Plays `note` for start, start + step, ... while the counter has not passed `end` (rising for a
// positive step, falling for a negative one). The counter is held wider than 16 bits, so a step
// past 32767 or -32768 ends the sweep instead of wrapping.
template <typename Note> void Sweep(std::int16_t start, std::int16_t end, int step, Note&& note)
{
    for (std::int32_t f = start; step > 0 ? f <= end : f >= end; f += step)
        if (note(static_cast<std::int16_t>(f)) == SweepStep::stop)
            return;
}

// Whether the key polled at the top of a cycle ends the loop.
bool KeyEndsLoop(TextView key);

// Polls Inkey once, plays the cycle with that key, and goes round again until the key was one.
void PlayLoop(Console& console, const std::function<void(TextView key)>& cycle);

} // namespace brimtone
