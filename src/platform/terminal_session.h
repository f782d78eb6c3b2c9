// The terminal for the length of a run: taken at start-up (raw keys, ncurses, the signal
// handlers) and given back on every way out, with the last screen left standing.
#pragma once

#include <termios.h>

#include <memory>
#include <stdexcept>

#include "platform/display.h"
#include "platform/ncurses_display.h"

struct screen; // ncurses' SCREEN

namespace brimtone {

// The one-line reason why the terminal could not be taken.
struct TerminalRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TerminalSession {
public:
    // Takes the terminal on standard input and output; throws TerminalRefused when either is no
    // terminal or the terminal cannot be driven.
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    Display& display() { return *display_; }

    // Gives the terminal back: its modes as they were, the cursor visible where the screen's
    // cursor stood, the screen contents kept. Later calls do nothing; the destructor, exit and
    // a crash call it too.
    void restore();

private:
    termios saved_modes_{};
    ::screen* screen_ = nullptr;
    std::unique_ptr<NcursesDisplay> display_;
    bool active_ = false;
};

} // namespace brimtone
