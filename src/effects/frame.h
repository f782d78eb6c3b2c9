// The frame every effect screen is built on: the set-up, the prompts at their places, the clamps,
// the reminder line, rounding to whole hertz and the play loop. An effect supplies only its layout
// (texts, rows, clamps) and its cycle (effects/cycle.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "console/place.h"
#include "console/placed_text.h"
#include "console/text.h"
#include "effects/cycle.h"

namespace brimtone {

class Console;

// Compared as doubles against MinFrequency and MaxFrequency, before any rounding.
// Below 37 or above 32767 (both passing) becomes 37, not the nearer limit.
double frequency_clamp(double entered_hz);
// An ending above 32767 or below the clamped start becomes the start.
double ending_clamp(double ending_hz, double start_hz);

// Colour 14 on 1 with border 1 on a colour monitor, then a cleared screen.
void effect_set_up(Console& console);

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
double prompt_step(Console& console, const PromptPlace& place);
// The text at column 15 of `row` and the clamped start after it, unrounded.
void reminder_line(Console& console, const ReminderPlace& reminder, double start_hz);

using StartClamp = double (*)(double entered_hz);
using SecondClamp = double (*)(double entered_hz, double first_hz);

// Everything of an effect screen up to the play loop, in the order it is drawn and asked.
struct EffectLayout {
    // Printed straight after the set-up with no Locate, so they fill rows 1, 2, ... from column 1.
    std::span<const TextView> notes{};
    std::span<const PlacedText> lines{};
    PromptPlace first{};
    StartClamp first_clamp = frequency_clamp;
    std::optional<ReminderPlace> reminder{};
    PromptPlace second{};
    SecondClamp second_clamp = ending_clamp;
    std::span<const PlacedText> further_lines{};
    std::optional<PromptPlace> further{};
};

// Set-up, lines and prompts with their clamps: all of a screen before it plays.
EnteredValues enter_values(Console& console, const EffectLayout& layout);

// Whether the key polled at the top of a cycle ends the loop.
bool key_ends_loop(TextView key);

// Polls Inkey once, plays the cycle with that key, and goes round again until the key was one.
void play_loop(Console& console, const std::function<void(TextView key)>& cycle);
// The play loop of a described cycle, through the console.
void play_effect(Console& console, const EnteredValues& values, Cycle cycle);
// One cycle through the console, as the screen plays it.
void play_once(Console& console, const EnteredValues& values, Cycle cycle, bool key_found);

} // namespace brimtone
