// The keyboard of the window: SDL's events read as a PC keyboard, and the waits in between spent
// asleep in SDL_WaitEventTimeout, waking for the blink of the screen and the repeat of a held key.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "console/clock.h"
#include "console/key_input.h"
#include "platform/process/signals.h"
#include "platform/window/pc_keyboard.h"
#include "platform/window/window_display.h"

namespace brimtone {

class WindowKeyboard final : public KeyInput {
public:
    WindowKeyboard(Clock& clock, Signals& signals, WindowDisplay& display);

    void read_keys(std::vector<KeyPress>& out, std::size_t most) override;
    // True as soon as any key goes down, shift and lock keys included, even when it gives no key.
    bool wait_for_input(TimerClocks deadline) override;
    // A closed window counts as SIGHUP, as a terminal that went away does.
    int termination_signal() const override;
    std::optional<TimerClocks> last_press_at() const override { return last_press_at_; }
    bool closed() const { return closed_; }

private:
    // Takes the waiting events until `most` keys are unread; true when a key went down among them.
    bool take_events(std::size_t most);
    bool handle(const SDL_Event& event);
    // The keys the PC keyboard has just given, unread from now on, as gone down at `at`.
    void keep_given(TimerClocks at);

    Clock& clock_;
    Signals& signals_;
    WindowDisplay& display_;
    PcKeyboard keyboard_;
    std::vector<Key> given_;
    std::deque<KeyPress> unread_;
    std::optional<TimerClocks> last_press_at_;
    bool closed_ = false;
};

// The window for the length of a run: the video system, the window and its keyboard, and the
// process's signal handlers, installed with no terminal to give back: they record termination
// signals and silence the sound around a stop as they do for the terminal.
class WindowSession {
public:
    // Throws WindowRefused, or FontError when the font is missing.
    WindowSession(Signals& signals, Clock& clock, PixelAspect aspect);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    WindowDisplay& display() { return display_; }
    WindowKeyboard& keyboard() { return keyboard_; }
    // The person closed the window: the run ends as they asked, which is no failure.
    bool closed() const { return keyboard_.closed(); }

private:
    Signals& signals_;
    TextModeFont font_;
    WindowDisplay display_;
    WindowKeyboard keyboard_;
};

} // namespace brimtone
