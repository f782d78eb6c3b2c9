// The window for the length of a run: the video system, the window, its keyboard and its event
// loop, and the process's signal handlers, installed with no terminal to give back: they record
// termination signals and silence the sound around a stop as they do for the terminal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/clock.h"
#include "platform/process/signals.h"
#include "platform/window/window_display.h"
#include "platform/window/window_events.h"
#include "platform/window/window_keyboard.h"
#include "platform/window/window_wake.h"

namespace brimtone {

class WindowSession {
public:
    // Throws WindowRefused, or FontError when the font is missing.
    WindowSession(Signals& signals, Clock& clock, PixelAspect aspect);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    WindowDisplay& display() { return display_; }
    KeyInput& keyboard() { return events_; }
    // The person closed the window: the run ends as they asked, which is no failure.
    bool closed() const { return events_.closed(); }
    // The window went away without being closed: the run ended for it.
    WindowLoss loss() const { return display_.loss(); }
    // The end lines' words for what became of the window: made larger than the screen and shrunk,
    // gone without being closed; none when neither.
    std::vector<std::string> end_notes() const;

private:
    Signals& signals_;
    TextModeFont font_;
    WindowDisplay display_;
    WindowKeyboard keyboard_;
    WindowEvents events_;
    // Made once the handlers are installed, whose wake it passes on.
    std::optional<WindowWake> wake_;
};

} // namespace brimtone
