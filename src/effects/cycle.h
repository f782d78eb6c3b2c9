// An effect's cycle as data: its notes, sweeps, repeats and pauses, each number with a name. The
// screen plays it through the console, and the offline tool prints it as a program of its own, so
// what the two sound cannot part.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/error_message.h"
#include "console/place.h"

namespace brimtone {

// The values a screen asks for, after its clamps, before any rounding.
struct EnteredValues {
    double first_hz = 0;
    double second_hz = 0;
    // The duration, fall rate or peak pause, unclamped; 0 when the screen asks for none.
    double further = 0;
};

// Which entered frequency a sweep bound or a note is: rounded to whole hertz where it is used.
enum class Entered { first, second };

struct Pitch {
    enum class Kind {
        // The sweep's counter.
        counter,
        entered,
        fixed,
        // counter / number + addend, in single precision, rounded: the fading effect's companions.
        companion,
        // counter * number, halved until it fits the speaker's range, rounded: the gradual rise's
        // harmonics.
        multiple,
    };
    Kind kind = Kind::counter;
    Entered entered = Entered::first;
    std::int16_t fixed_hz = 0;
    int number = 0;
    int addend = 0;
    std::string_view name{};
};

constexpr Pitch counter_pitch() { return {}; }
constexpr Pitch entered_pitch(Entered which) { return {.kind = Pitch::Kind::entered, .entered = which}; }
constexpr Pitch fixed_pitch(std::string_view name, std::int16_t hz)
{
    return {.kind = Pitch::Kind::fixed, .fixed_hz = hz, .name = name};
}
constexpr Pitch companion_pitch(int divisor, int addend)
{
    return {.kind = Pitch::Kind::companion, .number = divisor, .addend = addend};
}
constexpr Pitch multiple_pitch(int factor) { return {.kind = Pitch::Kind::multiple, .number = factor}; }

// A note's duration in clock ticks, as Sound takes it: a single-precision constant or the typed
// further value.
struct Length {
    bool entered = false;
    float ticks = 0;
    std::string_view name{};
};

constexpr Length fixed_length(std::string_view name, float ticks) { return {false, ticks, name}; }
constexpr Length entered_length(std::string_view name) { return {true, 0, name}; }

// A sweep that looks at the key polled at the top of the cycle after every note: the cycle that
// found a key then sounds only its first note.
enum class KeyTest { no, after_each_note };

struct Step {
    enum class Kind {
        note,
        sweep,
        repeat,
        // Sleep: a pause of whole seconds, which a key pressed during it ends.
        pause,
    };
    Kind kind = Kind::note;

    // note: sounded only while the counter is below `below_hz`, when that is given.
    Pitch pitch{};
    Length length{};
    std::int16_t below_hz = 0;
    std::string_view below_name{};

    // sweep: the counter runs from `from` by `step_hz` while it has not passed `to`.
    Entered from = Entered::first;
    Entered to = Entered::second;
    int step_hz = 0;
    std::string_view step_name{};
    KeyTest key_test = KeyTest::no;

    // repeat: the body `count` times.
    int count = 0;
    std::string_view count_name{};

    // pause
    std::int32_t seconds = 0;
    std::string_view seconds_name{};

    // The steps of a sweep or a repeat.
    std::span<const Step> body{};
    // Where the step is written: the place an error stop in it reports.
    Place place{};
};

using Cycle = std::span<const Step>;

constexpr Step note_step(Pitch pitch, Length length, Place place = Place::current())
{
    return {.kind = Step::Kind::note, .pitch = pitch, .length = length, .place = place};
}
constexpr Step note_below_step(std::string_view below_name, std::int16_t below_hz, Pitch pitch, Length length,
                               Place place = Place::current())
{
    return {.kind = Step::Kind::note,
            .pitch = pitch,
            .length = length,
            .below_hz = below_hz,
            .below_name = below_name,
            .place = place};
}
constexpr Step sweep_step(Entered from, Entered to, std::string_view step_name, int step_hz, Cycle body,
                          KeyTest key_test = KeyTest::no, Place place = Place::current())
{
    return {.kind = Step::Kind::sweep,
            .from = from,
            .to = to,
            .step_hz = step_hz,
            .step_name = step_name,
            .key_test = key_test,
            .body = body,
            .place = place};
}
constexpr Step repeat_step(std::string_view count_name, int count, Cycle body, Place place = Place::current())
{
    return {
        .kind = Step::Kind::repeat, .count = count, .count_name = count_name, .body = body, .place = place};
}
constexpr Step pause_step(std::string_view seconds_name, std::int32_t seconds, Place place = Place::current())
{
    return {.kind = Step::Kind::pause, .seconds = seconds, .seconds_name = seconds_name, .place = place};
}

// What a cycle plays through: the console for a screen, a bare speaker for the offline tool.
class CyclePlayer {
public:
    virtual ~CyclePlayer() = default;
    virtual void Sound(std::int16_t freq_hz, float duration_ticks, const Place& place) = 0;
    virtual void Sleep(std::int32_t seconds) = 0;
    // The error stop, met by the cycle at `place`; it ends the run. `why` names the value and the
    // range it left, for a tool to tell; the screen's report has no room for it.
    [[noreturn]] virtual void stop(ErrorMessage message, const Place& place, const std::string& why) = 0;
};

// Nearest whole number, halves to the even neighbour, as the screens round a frequency; nothing
// outside -32768..32767, where they stop with "Overflow".
std::optional<std::int16_t> round_to_integer(double value);

// The frequency a pitch gives at counter `f`.
std::int16_t pitch_hz(const Pitch& pitch, std::int16_t f, const EnteredValues& values, CyclePlayer& player,
                      const Place& place);
// A typed duration as Sound takes it. Magnitudes beyond single precision become infinite, which
// Sound then refuses, rather than leaving the conversion undefined.
float narrow_duration(double duration_ticks);
float length_ticks(const Length& length, const EnteredValues& values);

// Whether a sweep of the cycle looks at the key after every note, so that the cycle that found a key
// sounds less than a whole one.
bool tests_key_after_each_note(Cycle cycle);

// Plays one cycle; `key_found` is whether the poll at its top found a key.
void play_cycle(Cycle cycle, const EnteredValues& values, bool key_found, CyclePlayer& player);

} // namespace brimtone
