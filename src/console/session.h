// The plumbing under the statements: the screen, keyboard and speaker over the platform's ports,
// and the waits that show the screen and answer signals and the pause key while they last.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "console/clock.h"
#include "console/display.h"
#include "console/key_input.h"
#include "console/keyboard.h"
#include "console/program_end.h"
#include "console/run_watcher.h"
#include "console/screen.h"
#include "console/sound.h"
#include "console/text.h"
#include "console/tone_output.h"

namespace brimtone {

struct Platform {
    Display& display;
    KeyInput& keys;
    Clock& clock;
    ToneOutput& tone;
};

// How a Sound call ended, short of the error stop or the break its caller makes of it.
struct SoundCall {
    // A refusal, before anything was queued.
    std::optional<ErrorMessage> refused;
    // Ctrl+C or Ctrl+Break ended a long wait for room; nothing was queued.
    bool broken = false;
};

enum class PauseKey {
    answered,    // the pause holds the wait until another key, which is thrown away
    passed_over, // the pause key is not a key: the wait goes on
};

class Session {
public:
    explicit Session(Platform platform);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }
    Keyboard& keyboard() { return keyboard_; }
    Speaker& speaker() { return speaker_; }
    Clock& clock() { return platform_.clock; }

    // Brings the display up to date when a frame is due (at most about 60 a second), or at once
    // with `force`.
    void present(bool force = false);
    // Blocks until input arrives or `deadline`, showing the screen first. True when input arrived.
    // A signal that asks the run to end ends it here.
    bool wait_for_input(TimerClocks deadline);
    // Ends the run, tone cut off, when a signal has asked for that.
    void end_on_termination_signal();
    // Answers a pause key pressed since the last look: waits for a key typed after it, which is
    // thrown away; keys typed before the pause key stay in the buffer.
    void answer_pause();

    // The key waiting, or nothing. A poll that finds nothing drawn or sounded since the last empty
    // poll is only waiting, and sleeps until input or a signal instead of spinning.
    std::optional<Key> poll_key();
    // Waits for the next key, Ctrl+Break included, and takes it.
    Key next_key(PauseKey pause = PauseKey::answered);
    // Waits until a key goes down after the call, or `deadline`; the keys stay in the buffer. A
    // key typed before the call does not end the wait, however late the input delivers it.
    void wait_for_new_input(std::optional<TimerClocks> deadline);
    // Shows the screen, then lets the clock reach `moment` with no look at the keys.
    void settle_until(TimerClocks moment);

    // Sound without its error stop and its break; the wait in it shows the screen and answers the
    // pause key.
    SoundCall sound(std::int16_t freq_hz, float duration_ticks);

    void show_title(TextView title) { platform_.display.show_title(title); }

    // The entry lines taken so far, as typed, since the last look: what a screen was given.
    void note_entered_line(Text line) { entered_lines_.push_back(std::move(line)); }
    std::vector<Text> take_entered_lines() { return std::exchange(entered_lines_, {}); }
    // Who follows the run's keys and values, if anyone.
    RunWatcher* watcher() const { return watcher_; }
    void watch(RunWatcher* watcher) { watcher_ = watcher; }

    // Entry lines refused with "Redo from start" so far.
    std::uint64_t refused_lines() const { return refused_lines_; }
    void count_refused_line() { ++refused_lines_; }
    // How the run ends, once the error stop, the break or the end has begun; the error stop and
    // the break still wait for a key before they unwind.
    const std::optional<ProgramEnd>& ending() const { return ending_; }
    void begin_ending(const ProgramEnd& end) { ending_ = end; }
    // Records the end and unwinds to main with it.
    [[noreturn]] void end(const ProgramEnd& end);

private:
    // The one wait loop: until `ready` (asked after each look at the keyboard) or `deadline`,
    // showing the screen and answering signals whenever input or a signal wakes it. False at the
    // deadline.
    template <typename Ready>
    bool wait_until(std::optional<TimerClocks> deadline, Keyboard::WhenFull when_full, Ready ready);

    Platform platform_;
    Screen screen_;
    Keyboard keyboard_;
    Speaker speaker_;
    TimerClocks last_present_ = 0;
    // What had been drawn or sounded at the last poll that found no key: a poll that finds the
    // same again is idle and may block for a while.
    std::uint64_t idle_generation_ = ~std::uint64_t{0};
    std::uint64_t sounds_ = 0;
    std::uint64_t idle_sounds_ = ~std::uint64_t{0};
    std::uint64_t refused_lines_ = 0;
    std::vector<Text> entered_lines_;
    RunWatcher* watcher_ = nullptr;
    std::optional<ProgramEnd> ending_;
};

} // namespace brimtone
