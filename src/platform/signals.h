// Signals that end the run. Handlers only record what arrived (and, for a crash, restore the
// terminal with async-signal-safe calls before dying); the program thread acts on the record.
#pragma once

#include <termios.h>

#include <string_view>

namespace brimtone {

// The number of the first SIGINT, SIGTERM, SIGHUP or SIGQUIT received, or 0.
int pending_termination_signal();

// Installed by the terminal session before the terminal library can install its own. A crash
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes `reset_sequence` to `tty_fd`, puts back
// `saved_modes` and dies of the same signal; both are copied here, so a handler never allocates.
void install_signal_handlers(int tty_fd, const termios& saved_modes, std::string_view reset_sequence);
// Puts back the handlers that were there before; the terminal has been restored by then.
void remove_signal_handlers();
// True once after every change of the terminal's size (SIGWINCH).
bool take_window_resize();

} // namespace brimtone
