// The effect screen frame shared by the nine effect screens.
#include "effects/frame.h"

#include <cmath>
#include <limits>

#include "console/console.h"

namespace brimtone {

double FrequencyClamp(double entered_hz)
{
    if (entered_hz < MinFrequency || entered_hz > MaxFrequency)
        return static_cast<double>(MinFrequency);
    return entered_hz;
}

double EndingClamp(double ending_hz, double start_hz)
{
    if (ending_hz > MaxFrequency || ending_hz < start_hz)
        return start_hz;
    return ending_hz;
}

std::int16_t RoundToInteger(Console& console, double value, const Place& place)
{
    // nearbyint in the default rounding mode sends halves to the even neighbour.
    double rounded = std::nearbyint(value);
    if (!(rounded >= std::numeric_limits<std::int16_t>::min() &&
          rounded <= std::numeric_limits<std::int16_t>::max()))
        console.RunTimeError(ErrorMessage::overflow, place);
    return static_cast<std::int16_t>(rounded);
}

void EffectSetUp(Console& console)
{
    if (console.ColorMonitor() != 0)
        console.Color(14, 1, 1);
    console.Cls();
}

double PromptStep(Console& console, const PromptPlace& place)
{
    console.Locate(place.row, place.column);
    return console.PromptValue(place.prompt, place.stay);
}

void ReminderLine(Console& console, const ReminderPlace& reminder, double start_hz)
{
    console.Locate(reminder.row, 15);
    console.PrintText(reminder.text, LineEnd::no);
    console.PrintNumber(start_hz);
}

void PrintPlaced(Console& console, std::span<const PlacedText> lines)
{
    for (const PlacedText& line : lines) {
        console.Locate(line.row, line.column);
        console.PrintText(line.text, LineEnd::yes);
    }
}

EnteredValues EnterValues(Console& console, const EffectLayout& layout)
{
    EffectSetUp(console);
    for (TextView note : layout.notes)
        console.PrintText(note, LineEnd::yes);
    PrintPlaced(console, layout.lines);

    EnteredValues values;
    values.first_hz = layout.first_clamp(PromptStep(console, layout.first));
    if (layout.reminder)
        ReminderLine(console, *layout.reminder, values.first_hz);
    values.second_hz = layout.second_clamp(PromptStep(console, layout.second), values.first_hz);

    PrintPlaced(console, layout.further_lines);
    if (layout.further)
        values.further = PromptStep(console, *layout.further);
    return values;
}

bool KeyEndsLoop(TextView key) { return !UCase(key).empty(); }

void PlayLoop(Console& console, const std::function<void(TextView key)>& cycle)
{
    for (;;) {
        Text key = console.Inkey();
        cycle(key);
        if (KeyEndsLoop(key))
            return;
    }
}

namespace {

class ConsolePlayer final : public CyclePlayer {
public:
    explicit ConsolePlayer(Console& console) : console_(console) {}
    void Sound(std::int16_t freq_hz, float duration_ticks, const Place& place) override
    {
        console_.Sound(freq_hz, duration_ticks, place);
    }
    void Sleep(std::int32_t seconds) override { console_.Sleep(seconds); }
    std::int16_t Round(double value, const Place& place) override
    {
        return RoundToInteger(console_, value, place);
    }

private:
    Console& console_;
};

} // namespace

void PlayOnce(Console& console, const EnteredValues& values, Cycle cycle, bool key_found)
{
    ConsolePlayer player{console};
    PlayCycle(cycle, values, key_found, player);
}

void PlayEffect(Console& console, const EnteredValues& values, Cycle cycle)
{
    PlayLoop(console, [&](TextView key) { PlayOnce(console, values, cycle, KeyEndsLoop(key)); });
}

} // namespace brimtone
