// The Arduino Uno sketch's fixed part: a player that sounds the PC speaker's pitches on Timer1 and
// times every note on Timer2, so an effect's loops only call pc_sound() as the program calls Sound,
// and Timer0 (millis(), delay()) stays the user's.
// Also the player's arithmetic mirrored on the host, for the figures a sketch states and the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimtone {

inline constexpr int kDefaultArduinoPin = 9;
inline constexpr std::uint32_t kArduinoCpuHz = 16000000;

// Why `pin` cannot carry the buzzer of an Uno, or nothing when it can (2 to 19; 0 and 1 are the
// serial port on which a refused sound is reported).
std::optional<std::string> arduino_pin_problem(int pin);

// How Timer1 sounds one divisor: CTC mode, toggling on every compare match, so the output's period
// is 2 * (top + 1) * prescaler cycles.
struct Timer1Tone {
    std::uint16_t prescaler = 1;
    std::uint16_t top = 0;
};
// Exactly what the chip computes for `divisor` (1 to 65535): prescaler 1 where it fits, else 8,
// which fits every divisor. The rounding is to the nearest count.
Timer1Tone arduino_tone_for(std::uint16_t divisor);
double arduino_played_hz(const Timer1Tone& tone);
// The largest distance, in cents, between 1193180 / divisor Hz and what the chip plays, over every
// frequency Sound accepts.
double arduino_worst_cents();

// Cents as a sketch states them: rounded up to the hundredth, so the figure is a bound.
std::string arduino_cents_text(double cents);

// A C++ float literal that the sketch's compiler reads back as exactly `value`.
std::string arduino_float_literal(float value);

struct SketchConstant {
    std::string type;  // e.g. "const float"
    std::string name;  // e.g. "kNoteTicks"
    std::string value; // C++ text
    std::string note;  // a comment above it, lines split at '\n'; empty for none
};

struct ArduinoSketch {
    // The opening comment's own lines (without "// "): what the sketch plays.
    std::vector<std::string> heading;
    int pin = kDefaultArduinoPin;
    std::vector<SketchConstant> constants;
    // Functions the effect calls beside the player's, as C++ text placed after the player; <math.h>
    // is included.
    std::string helpers;
    // The effect as a function of its own, C++ text placed after the helpers; empty for none. It
    // calls pc_sound(int16_t freq_hz, float duration_ticks), which queues a note exactly as Sound
    // does (a rest for 0 Hz, a stop for 0 ticks, a report and a halt for what Sound refuses, the
    // wait while two notes wait), pc_sleep_clocks(uint32_t timer_clocks), which waits as Sleep
    // does while the notes sound on, and pc_drain(), which waits until they have sounded.
    std::string effect;
    // The comment above loop(), its lines without "// ".
    std::vector<std::string> loop_note;
    // The statements of loop(), as lines without the function's indent.
    std::vector<std::string> loop_body;
};

// The whole sketch: heading, the player's statement of its accuracy, pin, constants, the player,
// helpers, the effect, setup() and loop(). `sketch.pin` must have no arduino_pin_problem.
std::string arduino_sketch_text(const ArduinoSketch& sketch);

} // namespace brimtone
