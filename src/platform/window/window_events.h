// The window's event loop: each of SDL's events handed to the part it is for (keys to the
// keyboard, changes of the window to the display), and the waits in between spent asleep in
// SDL_WaitEventTimeout until an event, the screen's next blink, the held key's next repeat or
// the deadline. It is the key input of a run in the window.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "console/clock.h"
#include "console/key_input.h"
#include "platform/process/signals.h"
#include "platform/window/window_display.h"
#include "platform/window/window_keyboard.h"

namespace brimtone {

class WindowEvents final : public KeyInput {
public:
    WindowEvents(Clock& clock, Signals& signals, WindowDisplay& display, WindowKeyboard& keyboard);

    void read_keys(std::vector<KeyPress>& out, std::size_t most) override;
    // True as soon as any key goes down, shift and lock keys included, even when it gives no key.
    bool wait_for_input(TimerClocks deadline) override;
    // A closed or lost window counts as SIGHUP, as a terminal that went away does.
    int termination_signal() const override;
    std::optional<TimerClocks> last_press_at() const override { return keyboard_.last_press_at(); }
    bool closed() const { return closed_; }

private:
    // Takes the waiting events until `most` keys are unread; true when a key went down among them.
    bool take_events(std::size_t most);
    bool handle(const SDL_Event& event);

    Clock& clock_;
    Signals& signals_;
    WindowDisplay& display_;
    WindowKeyboard& keyboard_;
    bool closed_ = false;
};

} // namespace brimtone
