// The session: frames paced to the display, and every wait of the program in one loop that
// shows the screen and answers signals on the way.
#include "console/session.h"

#include <algorithm>

namespace brimtone {
namespace {

// About 60 frames a second: the program may draw far faster, the terminal need not follow.
constexpr TimerClocks kFrameClocks = kTimerHz / 60;
// A wait with no deadline of its own sleeps until input, a signal or a lone Esc's timeout wakes
// it, never on a timer: an hour only keeps the count in range, and a keyboard whose input cannot
// wake it (a script) bounds it itself.
constexpr TimerClocks kUntilWokenClocks = kTimerHz * 3600;
// The input wait rounds its timeout up to whole milliseconds and the kernel lets a timeout run
// late by a thousandth of its length, so a wait to a deadline sleeps the last stretch on the
// clock's absolute deadline instead, in steps short enough to still end promptly on a key.
constexpr TimerClocks kLastStretchClocks = kTimerHz * 3 / 1000;
constexpr TimerClocks kLastStretchStepClocks = kTimerHz / 10000;
// How long Sound waits for room before Ctrl+C and Ctrl+Break break the run: far longer than any
// wait within a sweep or a pulse, where every key keeps its meaning, and short enough that a tone
// of an hour cannot hold the program for it.
constexpr TimerClocks kBreakableWaitClocks = kTimerHz;

// Thrown from inside the wait for room to end it; caught in Session::sound.
struct WaitBroken {};

} // namespace

Session::Session(Platform platform)
    : platform_(platform), keyboard_(platform.keys), speaker_(platform.clock, platform.tone)
{
}

void Session::present(bool force)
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

bool Session::wait_for_input(TimerClocks deadline)
{
    end_on_termination_signal();
    present(true);
    bool arrived = platform_.keys.wait_for_input(deadline);
    end_on_termination_signal();
    return arrived;
}

void Session::end_on_termination_signal()
{
    if (int signal = platform_.keys.termination_signal(); signal != 0) {
        speaker_.stop();
        end({128 + signal, EndReason::signal, std::nullopt});
    }
}

void Session::end(const ProgramEnd& end)
{
    ending_ = end;
    throw end;
}

template <typename Ready>
bool Session::wait_until(std::optional<TimerClocks> deadline, Keyboard::WhenFull when_full, Ready ready)
{
    for (;;) {
        end_on_termination_signal();
        keyboard_.pump(when_full);
        if (ready())
            return true;
        const TimerClocks now = platform_.clock.now();
        if (!deadline) {
            wait_for_input(now + kUntilWokenClocks);
            continue;
        }
        if (now >= *deadline)
            return false;
        // The kernel's slack grows with the wait, so a long one aims that much earlier.
        const TimerClocks input_wait_until = *deadline - kLastStretchClocks - (*deadline - now) / 1000;
        if (input_wait_until > now) {
            wait_for_input(input_wait_until);
        } else {
            platform_.clock.sleep_until(std::min(*deadline, now + kLastStretchStepClocks));
        }
    }
}

void Session::answer_pause()
{
    keyboard_.pump(Keyboard::WhenFull::lose);
    if (keyboard_.end_pause())
        return;
    // The paused program does nothing until a key other than the pause key itself. Tones already
    // queued play on.
    wait_until(std::nullopt, Keyboard::WhenFull::lose, [this] { return keyboard_.end_pause(); });
}

std::optional<Key> Session::poll_key()
{
    end_on_termination_signal();
    keyboard_.pump(Keyboard::WhenFull::keep_waiting);
    if (auto key = keyboard_.take())
        return key;

    bool idle = screen_.generation() == idle_generation_ && sounds_ == idle_sounds_;
    idle_generation_ = screen_.generation();
    idle_sounds_ = sounds_;
    if (!idle) {
        present();
        return std::nullopt;
    }
    if (!wait_for_input(platform_.clock.now() + kUntilWokenClocks))
        return std::nullopt;
    keyboard_.pump(Keyboard::WhenFull::keep_waiting);
    return keyboard_.take();
}

Key Session::next_key(PauseKey pause)
{
    std::optional<Key> key;
    wait_until(std::nullopt, Keyboard::WhenFull::keep_waiting, [&] {
        if (pause == PauseKey::answered && keyboard_.pause_pending())
            answer_pause();
        key = keyboard_.take(true);
        return key.has_value();
    });
    return *key;
}

void Session::wait_for_new_input(std::optional<TimerClocks> deadline)
{
    keyboard_.pump(Keyboard::WhenFull::lose);
    const TimerClocks began = platform_.clock.now();
    wait_until(deadline, Keyboard::WhenFull::lose, [&] {
        const std::optional<TimerClocks> pressed_at = keyboard_.last_pressed_at();
        return pressed_at && *pressed_at > began;
    });
}

void Session::settle_until(TimerClocks moment)
{
    present(true);
    while (platform_.clock.now() < moment) {
        end_on_termination_signal();
        platform_.clock.sleep_until(moment);
    }
}

SoundCall Session::sound(std::int16_t freq_hz, float duration_ticks)
{
    // Only a call that queued a tone or cut one off counts as sounding: a loop of calls that do
    // neither (duration 0 on a silent speaker, or too short for a fast tick) is only waiting.
    bool was_playing = speaker_.playing();
    const TimerClocks breakable_from = platform_.clock.now() + kBreakableWaitClocks;
    SoundCall call;
    try {
        // Into a value of its own: the return slot may be written before the wait throws.
        const std::optional<ErrorMessage> refused = speaker_.sound(freq_hz, duration_ticks, [&] {
            present();
            answer_pause();
            end_on_termination_signal();
            if (const std::optional<TimerClocks> at = keyboard_.last_break_at(); at && *at >= breakable_from)
                throw WaitBroken{};
        });
        call.refused = refused;
    } catch (const WaitBroken&) {
        call.broken = true;
    }
    if (was_playing || speaker_.playing())
        ++sounds_;
    return call;
}

} // namespace brimtone
