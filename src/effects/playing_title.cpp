#include "effects/playing_title.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "console/console.h"
#include "console/number_format.h"
#include "console/sound.h"
#include "effects/frame.h"

namespace brimtone {
namespace {

struct Refused {};

// Adds up what a cycle sounds instead of sounding it.
class LengthCounter final : public CyclePlayer {
public:
    void Sound(std::int16_t, float duration_ticks, const Place&) override
    {
        if (!std::isfinite(duration_ticks) || duration_ticks < 0)
            throw Refused{};
        clocks += TimerClocks{tone_length_fast_ticks(duration_ticks)} * kFastTickClocks;
    }
    void Sleep(std::int32_t seconds) override { clocks += SleepTicks(seconds) * kClockTickClocks; }
    [[noreturn]] void stop(ErrorMessage, const Place&, const std::string&) override { throw Refused{}; }

    TimerClocks clocks = 0;
};

// A number as the screen prints it, without its blanks.
std::string plain_number(double value)
{
    const Text text = format_number(value);
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == Text::npos ? text : text.substr(first, last - first + 1);
}

std::string length_text(TimerClocks clocks)
{
    char text[32];
    const double seconds = static_cast<double>(clocks) / kTimerHz;
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else
        std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
    return text;
}

} // namespace

void play_with_title(Console& console, const EffectEntry& effect, const EnteredValues& values)
{
    console.ShowTitle(playing_title(effect, values));
    play_effect(console, values, effect.cycle);
    console.ShowTitle(kIdleTitle);
}

std::optional<TimerClocks> cycle_length_clocks(Cycle cycle, const EnteredValues& values)
{
    LengthCounter counter;
    try {
        play_cycle(cycle, values, false, counter);
    } catch (const Refused&) {
        return std::nullopt;
    }
    return counter.clocks;
}

std::string playing_title(const EffectEntry& effect, const EnteredValues& values)
{
    std::string_view name = effect.title;
    if (name.ends_with(" effect"))
        name.remove_suffix(7);
    std::string title =
        std::string(kIdleTitle) + " - " + std::string(name) + " " + plain_number(values.first_hz);
    const std::optional<TimerClocks> length = cycle_length_clocks(effect.cycle, values);
    if (effect.loop == ScreenLoop::tone_per_pass) {
        title += " for " + plain_number(values.further) + " ticks";
        if (length)
            title += " (" + length_text(*length) + ")";
        return title + ", Q returns to the menu, another key asks again";
    }
    // A range runs from its start to its ending; two notes are a pair.
    title += effect.value_names.size() > 1 && effect.value_names[0] == "start" ? " to " : " and ";
    title += plain_number(values.second_hz);
    if (effect.value_names.size() > 2)
        title += ", " + std::string(effect.value_names[2]) + " " + plain_number(values.further);
    // The key is seen at the top of a cycle: the cycle playing when it is pressed plays on, and
    // the one after it too, or only that one's first note where the effect looks after each note.
    title += tests_key_after_each_note(effect.cycle) ? ", a key ends it after this cycle and one note"
                                                     : ", a key ends it after this cycle and the next";
    if (length)
        title += " (" + length_text(*length) + " each)";
    return title;
}

} // namespace brimtone
