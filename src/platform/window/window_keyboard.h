// The keyboard of the window: SDL's events read as a PC keyboard, and the waits in between spent
// asleep in SDL_WaitEventTimeout, waking for the blink of the screen and the repeat of a held key.
#pragma once

#include <vector>

#include "platform/clock.h"
#include "platform/key_input.h"
#include "platform/window/pc_keyboard.h"
#include "platform/window/window_display.h"

namespace brimtone {

class WindowKeyboard final : public KeyInput {
public:
    WindowKeyboard(Clock& clock, WindowDisplay& display);

    void read_keys(std::vector<Key>& out) override;
    // True as soon as any key goes down, shift and lock keys included, even when it gives no key.
    bool wait_for_input(TimerClocks deadline) override;
    // A closed window counts as SIGHUP, as a terminal that went away does.
    int termination_signal() const override;
    bool closed() const { return closed_; }

private:
    // Takes every waiting event; true when a key went down among them.
    bool take_events();
    bool handle(const SDL_Event& event);

    Clock& clock_;
    WindowDisplay& display_;
    PcKeyboard keyboard_;
    std::vector<Key> keys_;
    bool closed_ = false;
};

// The window for the length of a run: the video system, the window and its keyboard, and the
// process's signal handlers, which record termination signals as they do for the terminal.
class WindowSession {
public:
    // Throws WindowRefused, or FontError when the font is missing.
    WindowSession(Clock& clock, PixelAspect aspect);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    WindowDisplay& display() { return display_; }
    WindowKeyboard& keyboard() { return keyboard_; }
    // The person closed the window: the run ends as they asked, which is no failure.
    bool closed() const { return keyboard_.closed(); }

private:
    TextModeFont font_;
    WindowDisplay display_;
    WindowKeyboard keyboard_;
};

} // namespace brimtone
