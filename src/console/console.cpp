// The console facade: the text-screen services with their range checks, Inkey with its idle
// wait, Sleep, and the hand-over to the entry, sound and runtime units.
#include "console/console.h"

#include <algorithm>

#include "console/entry.h"
#include "console/number_format.h"
#include "console/runtime.h"

namespace brimtone {
namespace {

// About 60 frames a second: the program may draw far faster, the terminal need not follow.
constexpr TimerClocks kFrameClocks = kTimerHz / 60;
// How long an idle poll may block. Input wakes it at once; the limit only keeps lone Esc and
// signals prompt.
constexpr TimerClocks kIdleWaitClocks = kTimerHz / 50;

} // namespace

Console::Console(Platform platform)
    : platform_(platform), keyboard_(platform.keys), speaker_(platform.clock, platform.tone)
{
}

void Console::end_on_termination_signal()
{
    if (int signal = platform_.keys.termination_signal(); signal != 0) {
        speaker_.stop();
        throw ProgramEnd{128 + signal};
    }
}

void Console::Cls() { screen_.clear(); }

void Console::Color(std::optional<int> foreground, std::optional<int> background, std::optional<int> border,
                    const Place& place)
{
    auto in_range = [](std::optional<int> value, int highest) {
        return !value || (*value >= 0 && *value <= highest);
    };
    if ((!foreground && !background && !border) || !in_range(foreground, 31) || !in_range(background, 15) ||
        !in_range(border, 15))
        RunTimeError(ErrorMessage::illegal_function_call, place);
    if (foreground)
        screen_.set_foreground(*foreground);
    if (background)
        screen_.set_background(*background);
    if (border)
        screen_.set_border(*border);
}

void Console::Locate(int row, int column, const Place& place)
{
    if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns)
        RunTimeError(ErrorMessage::illegal_function_call, place);
    screen_.move_cursor(row, column);
}

void Console::PrintText(TextView text, LineEnd end) { screen_.print_item(text, end); }

void Console::PrintNumber(double value) { screen_.print_item(FormatNumber(value), LineEnd::yes); }

Text Console::Inkey()
{
    end_on_termination_signal();
    keyboard_.pump();
    if (auto key = keyboard_.take())
        return KeyText(*key);

    // A poll loop that drew and sounded nothing since its last empty poll is only waiting: block
    // briefly on the terminal instead of spinning, waking the moment a key arrives.
    bool idle = screen_.generation() == idle_generation_ && sounds_ == idle_sounds_;
    idle_generation_ = screen_.generation();
    idle_sounds_ = sounds_;
    if (idle) {
        if (wait_for_input(platform_.clock.now() + kIdleWaitClocks)) {
            keyboard_.pump();
            if (auto key = keyboard_.take())
                return KeyText(*key);
        }
    } else {
        present();
    }
    return {};
}

double Console::PromptValue(TextView prompt, StayOnLine stay, const Place& place)
{
    return brimtone::PromptValue(*this, prompt, stay, place);
}

void Console::Sound(std::int16_t freq_hz, float duration_ticks, const Place& place)
{
    // Only a call that queued a tone or cut one off counts as sounding: a loop of calls that do
    // neither (duration 0 on a silent speaker, or too short for a fast tick) is only waiting.
    bool was_playing = speaker_.playing();
    auto outcome = speaker_.Sound(freq_hz, duration_ticks, [this] {
        present();
        answer_pause();
        end_on_termination_signal();
    });
    if (was_playing || speaker_.playing())
        ++sounds_;
    if (outcome == SoundOutcome::illegal_function_call)
        RunTimeError(ErrorMessage::illegal_function_call, place);
    if (outcome == SoundOutcome::overflow)
        RunTimeError(ErrorMessage::overflow, place);
}

void Console::Sleep(std::int32_t seconds)
{
    // Keys already typed do not end the pause; only input arriving from now on does.
    keyboard_.pump();
    const TimerClocks start = platform_.clock.now();
    std::optional<TimerClocks> deadline;
    if (seconds > 0 && seconds < 131072) {
        std::int64_t fifths = seconds % 5;
        std::int64_t ticks = 18 * std::int64_t{seconds} + seconds / 5 + (fifths >= 3 ? 1 : 0);
        // The pause ends at the ticks-th system clock tick counted from the call.
        TimerClocks next_tick = (start / kClockTickClocks + 1) * kClockTickClocks;
        deadline = next_tick + (ticks - 1) * kClockTickClocks;
    }
    for (;;) {
        end_on_termination_signal();
        TimerClocks now = platform_.clock.now();
        if (deadline && now >= *deadline)
            return;
        TimerClocks until = deadline ? *deadline : now + kTimerHz;
        if (wait_for_input(until)) {
            keyboard_.pump();
            return;
        }
    }
}

void Console::RunTimeError(ErrorMessage message, const Place& place)
{
    brimtone::RunTimeError(*this, message, place);
}

void Console::NormalEnd() { brimtone::NormalEnd(*this); }

void Console::present(bool force)
{
    // The display is asked once a frame whether or not anything new was drawn, so that it can
    // answer a resize or a return from suspension while an effect plays; an unchanged screen
    // costs it nothing.
    TimerClocks now = platform_.clock.now();
    if (!force && now - last_present_ < kFrameClocks)
        return;
    platform_.display.present(screen_);
    last_present_ = now;
}

bool Console::wait_for_input(TimerClocks deadline)
{
    end_on_termination_signal();
    present(true);
    bool arrived = platform_.keys.wait_for_input(deadline);
    end_on_termination_signal();
    return arrived;
}

void Console::answer_pause()
{
    keyboard_.pump();
    if (!keyboard_.take_pause_request())
        return;
    // The paused program does nothing until a key other than the pause key itself; that key
    // is thrown away. Tones already queued play on.
    for (;;) {
        end_on_termination_signal();
        wait_for_input(platform_.clock.now() + kTimerHz);
        keyboard_.pump();
        keyboard_.take_pause_request();
        if (keyboard_.take(true))
            return;
    }
}

} // namespace brimtone
