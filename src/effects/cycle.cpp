// Playing a described cycle: the same statements, in the same order, that a hand-written loop of
// the screen would call.
#include "effects/cycle.h"

#include <cmath>
#include <limits>

#include "console/number_format.h"
#include "console/sound.h"

namespace brimtone {
namespace {

std::int16_t rounded(double value, CyclePlayer& player, const Place& place)
{
    std::optional<std::int16_t> whole = round_to_integer(value);
    if (!whole) {
        using Limits = std::numeric_limits<std::int16_t>;
        player.stop(ErrorMessage::overflow, place,
                    "the frequency " + format_number_in_text(value) + " is outside " +
                        std::to_string(Limits::min()) + " to " + std::to_string(Limits::max()));
    }
    return *whole;
}

std::int16_t rounded_entered(Entered which, const EnteredValues& values, CyclePlayer& player,
                             const Place& place)
{
    return rounded(which == Entered::first ? values.first_hz : values.second_hz, player, place);
}

// The counter is held wider than 16 bits, so a step past 32767 or -32768 ends the sweep instead of
// wrapping.
void play_steps(Cycle steps, std::int16_t counter, const EnteredValues& values, bool key_found,
                CyclePlayer& player);

void play_sweep(const Step& sweep, const EnteredValues& values, bool key_found, CyclePlayer& player)
{
    const std::int16_t from = rounded_entered(sweep.from, values, player, sweep.place);
    const std::int16_t to = rounded_entered(sweep.to, values, player, sweep.place);
    for (std::int32_t f = from; sweep.step_hz > 0 ? f <= to : f >= to; f += sweep.step_hz) {
        play_steps(sweep.body, static_cast<std::int16_t>(f), values, key_found, player);
        if (sweep.key_test == KeyTest::after_each_note && key_found)
            break;
    }
}

void play_steps(Cycle steps, std::int16_t counter, const EnteredValues& values, bool key_found,
                CyclePlayer& player)
{
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Kind::note:
            if (step.below_hz == 0 || counter < step.below_hz)
                player.Sound(pitch_hz(step.pitch, counter, values, player, step.place),
                             length_ticks(step.length, values), step.place);
            break;
        case Step::Kind::sweep:
            play_sweep(step, values, key_found, player);
            break;
        case Step::Kind::repeat:
            for (int i = 0; i < step.count; ++i)
                play_steps(step.body, counter, values, key_found, player);
            break;
        case Step::Kind::pause:
            player.Sleep(step.seconds);
            break;
        }
    }
}

} // namespace

std::optional<std::int16_t> round_to_integer(double value)
{
    // nearbyint in the default rounding mode sends halves to the even neighbour.
    double whole = std::nearbyint(value);
    if (!(whole >= std::numeric_limits<std::int16_t>::min() &&
          whole <= std::numeric_limits<std::int16_t>::max()))
        return std::nullopt;
    return static_cast<std::int16_t>(whole);
}

std::int16_t pitch_hz(const Pitch& pitch, std::int16_t f, const EnteredValues& values, CyclePlayer& player,
                      const Place& place)
{
    switch (pitch.kind) {
    case Pitch::Kind::counter:
        return f;
    case Pitch::Kind::entered:
        return rounded_entered(pitch.entered, values, player, place);
    case Pitch::Kind::fixed:
        return pitch.fixed_hz;
    case Pitch::Kind::companion:
        return rounded(static_cast<double>(static_cast<float>(f) / static_cast<float>(pitch.number) +
                                           static_cast<float>(pitch.addend)),
                       player, place);
    case Pitch::Kind::multiple: {
        // A multiple above the speaker's top frequency is brought down by whole octaves until it
        // fits. That keeps the harmonic's pitch class and keeps the multiples rising with the
        // fundamental, which is the character of the effect; capping at 32767 would flatten every
        // high step into one and the same note. The result is never below 16384, so Sound always
        // accepts it.
        double multiple_hz = static_cast<double>(f) * pitch.number;
        while (multiple_hz > MaxFrequency)
            multiple_hz /= 2;
        return static_cast<std::int16_t>(std::nearbyint(multiple_hz));
    }
    }
    return f;
}

float narrow_duration(double duration_ticks)
{
    if (std::abs(duration_ticks) > static_cast<double>(std::numeric_limits<float>::max()))
        return duration_ticks > 0 ? std::numeric_limits<float>::infinity()
                                  : -std::numeric_limits<float>::infinity();
    return static_cast<float>(duration_ticks);
}

float length_ticks(const Length& length, const EnteredValues& values)
{
    return length.entered ? narrow_duration(values.further) : length.ticks;
}

bool tests_key_after_each_note(Cycle cycle)
{
    for (const Step& step : cycle)
        if (step.key_test == KeyTest::after_each_note || tests_key_after_each_note(step.body))
            return true;
    return false;
}

void play_cycle(Cycle cycle, const EnteredValues& values, bool key_found, CyclePlayer& player)
{
    play_steps(cycle, 0, values, key_found, player);
}

} // namespace brimtone
