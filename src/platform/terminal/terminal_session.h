// The terminal for the length of a run: taken at start-up (raw keys, ncurses, the signal
// handlers, the key reporting that shows the Pause key) and given back on every way out, with the
// last screen left standing. Its display and keyboard learn of signals from the object handed in.
#pragma once

#include <termios.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/display.h"
#include "console/key_input.h"
#include "platform/process/signals.h"
#include "platform/terminal/key_gate.h"
#include "platform/terminal/ncurses_display.h"
#include "platform/terminal/terminal_handback.h"
#include "platform/terminal/tty_keyboard.h"

struct screen; // ncurses' SCREEN

namespace brimtone {

// The one-line reason why the terminal could not be taken.
struct TerminalRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the program and its libraries write to standard error while the terminal shows the screen,
// held in a file of its own and put out once the terminal is given back: no message is lost, and
// none lands in the middle of the screen.
class HeldStderr {
public:
    HeldStderr() = default;
    ~HeldStderr() { release(); }
    HeldStderr(const HeldStderr&) = delete;
    HeldStderr& operator=(const HeldStderr&) = delete;

    // Holds standard error when it is a terminal (elsewhere it cannot reach the screen).
    void hold();
    // Puts standard error back and writes to it what was held.
    void release();
    // -1 while nothing is held.
    int held_fd() const { return held_fd_; }
    int real_fd() const { return real_fd_; }

private:
    int held_fd_ = -1;
    int real_fd_ = -1;
};

// How the terminal reports keys during the run.
enum class KeyReporting {
    legacy,
    // The kitty keyboard protocol's first level: the Pause key and unambiguous Esc and Ctrl keys.
    disambiguated,
};

class TerminalSession {
public:
    // Takes the terminal on standard input and output; throws TerminalRefused when either is no
    // terminal or the terminal cannot be driven. Must be made before any other thread starts.
    // Installs the handlers of `signals`; it and `clock` (the keyboard's) must outlive the session.
    TerminalSession(Signals& signals, Clock& clock);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    Display& display() { return *display_; }
    KeyInput& keyboard() { return keyboard_; }
    KeyReporting key_reporting() const { return key_reporting_; }

    // Gives the terminal back: its modes and key reporting as they were, the cursor visible where
    // the screen's cursor stood, the screen contents kept, then what standard error held. Later
    // calls do nothing; the destructor and exit call it too, and a crash does its part.
    void restore();
    // Once the terminal is given back: writes `line` and a line end where the cursor stands, and
    // clears what the line leaves of the text it is written over.
    void write_line_after(std::string_view line);

private:
    KeyReporting negotiate_key_reporting();

    Signals& signals_;
    Clock& clock_;
    KeyGate key_gate_;
    TtyKeyboard keyboard_;
    termios saved_modes_{};
    ::screen* screen_ = nullptr;
    std::unique_ptr<NcursesDisplay> display_;
    KeyReporting key_reporting_ = KeyReporting::legacy;
    HeldStderr held_stderr_;
    TerminalHandback handback_;
    bool active_ = false;
    // The description's clear to the end of the row, and the column the cursor stands in after
    // the run.
    std::string clear_line_end_;
    int after_column_ = 0;
};

} // namespace brimtone
