// The effect screen frame shared by the nine effect screens.
#include "effects/frame.h"

#include "console/console.h"

namespace brimtone {

// Judges the unrounded value and hands it back unrounded: 39.5 stays 39.5, while 32767.4 becomes
// 37 although it would round to 32767.
double frequency_clamp(double entered_hz)
{
    if (entered_hz < MinFrequency || entered_hz > MaxFrequency)
        return static_cast<double>(MinFrequency);
    return entered_hz;
}

// With a start of 500, endings of 400 and 40000 both give 500, so an upward sweep still sounds one
// step.
double ending_clamp(double ending_hz, double start_hz)
{
    if (ending_hz > MaxFrequency || ending_hz < start_hz)
        return start_hz;
    return ending_hz;
}

void effect_set_up(Console& console)
{
    if (console.ColorMonitor() != 0)
        console.Color(14, 1, 1);
    console.Cls();
}

double prompt_step(Console& console, const PromptPlace& place)
{
    console.Locate(place.row, place.column);
    return console.PromptValue(place.prompt, place.stay);
}

void reminder_line(Console& console, const ReminderPlace& reminder, double start_hz)
{
    console.Locate(reminder.row, 15);
    // LineEnd::no keeps the cursor on the row, so the start follows the text.
    console.PrintText(reminder.text, LineEnd::no);
    console.PrintNumber(start_hz);
}

EnteredValues enter_values(Console& console, const EffectLayout& layout)
{
    effect_set_up(console);
    for (TextView note : layout.notes)
        console.PrintText(note, LineEnd::yes);
    print_placed(console, layout.lines);

    EnteredValues values;
    // Clamped at once because both the reminder and the second clamp work from the corrected
    // start: a typed 20 counts as 37 in them.
    values.first_hz = layout.first_clamp(prompt_step(console, layout.first));
    if (layout.reminder)
        reminder_line(console, *layout.reminder, values.first_hz);
    values.second_hz = layout.second_clamp(prompt_step(console, layout.second), values.first_hz);

    print_placed(console, layout.further_lines);
    if (layout.further)
        values.further = prompt_step(console, *layout.further);
    return values;
}

bool key_ends_loop(TextView key) { return !UCase(key).empty(); }

void play_loop(Console& console, const std::function<void(TextView key)>& cycle)
{
    for (;;) {
        Text key = console.Inkey();
        // The cycle runs even when the poll found a key, so at least one always plays. A key
        // pressed during a cycle is seen by the next poll, and that poll's cycle still plays.
        cycle(key);
        if (key_ends_loop(key))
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
    // `why` is dropped here. RunTimeError must not return, since callers such as `rounded` go on
    // to use a value they do not have.
    [[noreturn]] void stop(ErrorMessage message, const Place& place, const std::string&) override
    {
        console_.RunTimeError(message, place);
    }

private:
    Console& console_;
};

} // namespace

void play_once(Console& console, const EnteredValues& values, Cycle cycle, bool key_found)
{
    ConsolePlayer player{console};
    play_cycle(cycle, values, key_found, player);
}

void play_effect(Console& console, const EnteredValues& values, Cycle cycle)
{
    // The cycle and the loop share the key_ends_loop test, so a cycle told that a key was found is
    // the last one.
    play_loop(console, [&](TextView key) { play_once(console, values, cycle, key_ends_loop(key)); });
}

} // namespace brimtone
