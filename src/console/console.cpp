// The statements: the range checks and error stops of the text-screen services, Inkey, Sleep's
// count of clock ticks, and the hand-over to the entry, sound and runtime units.
#include "console/console.h"

#include <stdexcept>

#include "console/entry.h"
#include "console/number_format.h"
#include "console/runtime.h"

namespace brimtone {

void Console::Cls() { session_.screen().clear(); }

// An omitted colour keeps its present setting, but omitting all three is an error. Every value is
// checked before the first is set, so a refused call changes nothing on the screen.
void Console::Color(std::optional<int> foreground, std::optional<int> background, std::optional<int> border,
                    const Place& place)
{
    // An omitted value passes, since there is nothing to check.
    auto in_range = [](std::optional<int> value, int highest) {
        return !value || (*value >= 0 && *value <= highest);
    };
    if ((!foreground && !background && !border) || !in_range(foreground, 31) || !in_range(background, 15) ||
        !in_range(border, 15))
        RunTimeError(ErrorMessage::illegal_function_call, place);
    Screen& screen = session_.screen();
    if (foreground)
        screen.set_foreground(*foreground);
    if (background)
        screen.set_background(*background);
    if (border)
        screen.set_border(*border);
}

// Rows and columns count from 1, and the cursor moves only when both are in range.
void Console::Locate(int row, int column, const Place& place)
{
    if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns)
        RunTimeError(ErrorMessage::illegal_function_call, place);
    session_.screen().move_cursor(row, column);
}

void Console::PrintText(TextView text, LineEnd end) { session_.screen().print_item(text, end); }

void Console::PrintNumber(double value) { session_.screen().print_item(format_number(value), LineEnd::yes); }

// Takes at most one key and returns empty text when there is none. A watcher, where the session
// has one, hears of the key before the caller does.
Text Console::Inkey()
{
    const std::optional<Key> key = session_.poll_key();
    if (!key)
        return {};
    if (RunWatcher* watcher = session_.watcher())
        watcher->key_taken(*key);
    return key_text(*key);
}

double Console::PromptValue(TextView prompt, StayOnLine stay, const Place& place)
{
    return prompt_value(session_, prompt, stay, place);
}

void Console::Sound(std::int16_t freq_hz, float duration_ticks, const Place& place)
{
    // The session reports a refusal or a break in its result; here each becomes the matching stop
    // of the program.
    const SoundCall call = session_.sound(freq_hz, duration_ticks);
    if (call.refused)
        RunTimeError(*call.refused, place);
    if (call.broken)
        stop_on_break(session_);
}

void Console::Sleep(std::int32_t seconds)
{
    // Stays empty for zero, negative and too large counts, which sets no time limit on the pause.
    std::optional<TimerClocks> deadline;
    if (seconds > 0 && seconds < 131072) {
        std::int64_t ticks = SleepTicks(seconds);
        // The pause ends at the ticks-th system clock tick counted from the call.
        TimerClocks next_tick = (session_.clock().now() / kClockTickClocks + 1) * kClockTickClocks;
        // The first tick may come early: called at 2.5 ticks for 3 ticks, the next tick is 3 and
        // the deadline 5, a pause of 2.5 ticks.
        deadline = next_tick + (ticks - 1) * kClockTickClocks;
    }
    // Keys already typed do not end the pause; only input arriving from now on does.
    session_.wait_for_new_input(deadline);
}

// Never returns, so the range checks above need no return after calling it.
void Console::RunTimeError(ErrorMessage message, const Place& place)
{
    stop_on_error(session_, message, place);
}

void Console::NormalEnd() { end_normally(session_); }

Text wait_for_key(Console& console)
{
    for (;;) {
        if (Text key = console.Inkey(); !key.empty())
            return key;
    }
}

void Console::set_colour_monitor(std::int16_t colour_monitor)
{
    // Tests whether an answer is stored, not its value, so a stored 0 for monochrome also blocks a
    // second call. The throw comes before the assignment and leaves the first answer in place.
    if (colour_monitor_)
        throw std::logic_error("ColorMonitor is set once, by the title screen");
    colour_monitor_ = colour_monitor;
}

} // namespace brimtone
