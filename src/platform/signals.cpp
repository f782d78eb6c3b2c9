// The process's signal handlers: termination signals and resizes are only recorded for the
// program thread; a crash restores the terminal from data prepared beforehand and dies.
#include "platform/signals.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>

namespace brimtone {
namespace {

constexpr std::array kTerminationSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

volatile std::sig_atomic_t termination_signal = 0;
volatile std::sig_atomic_t window_resized = 0;

// Written only while no handler is installed, read only by handlers.
int crash_fd = -1;
termios crash_modes{};
// Room for the longest reset any terminal description gives; a longer one is cut, never overrun.
std::array<char, 256> crash_reset{};
std::size_t crash_reset_length = 0;

std::array<struct sigaction, kTerminationSignals.size()> previous_termination{};
std::array<struct sigaction, kCrashSignals.size()> previous_crash{};
struct sigaction previous_resize {};
bool installed = false;

// Async-signal-safe: write(2) and tcsetattr(3) only.
void restore_terminal_from_handler()
{
    std::size_t written = 0;
    while (written < crash_reset_length) {
        ssize_t count = write(crash_fd, crash_reset.data() + written, crash_reset_length - written);
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    tcsetattr(crash_fd, TCSANOW, &crash_modes);
}

void on_termination(int signal)
{
    if (termination_signal == 0) {
        termination_signal = signal;
        return;
    }
    // A second request means the first was not answered: the program is stuck, so end it here.
    restore_terminal_from_handler();
    _exit(128 + signal);
}

void on_crash(int signal)
{
    restore_terminal_from_handler();
    // SA_RESETHAND has put the default action back; raising again ends the process with it.
    raise(signal);
}

void on_resize(int) { window_resized = 1; }

struct sigaction action_for(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return action;
}

} // namespace

int pending_termination_signal() { return termination_signal; }

void install_signal_handlers(int tty_fd, const termios& saved_modes, std::string_view reset_sequence)
{
    if (installed)
        remove_signal_handlers();
    crash_fd = tty_fd;
    crash_modes = saved_modes;
    crash_reset_length = std::min(reset_sequence.size(), crash_reset.size());
    std::copy_n(reset_sequence.begin(), crash_reset_length, crash_reset.begin());

    // SA_RESTART keeps output to the terminal whole; waits in poll(2) still wake on a signal.
    const struct sigaction termination = action_for(on_termination, SA_RESTART);
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i)
        sigaction(kTerminationSignals[i], &termination, &previous_termination[i]);
    const struct sigaction crash = action_for(on_crash, SA_RESETHAND | SA_NODEFER);
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        sigaction(kCrashSignals[i], &crash, &previous_crash[i]);
    const struct sigaction resize = action_for(on_resize, SA_RESTART);
    sigaction(SIGWINCH, &resize, &previous_resize);
    installed = true;
}

void remove_signal_handlers()
{
    if (!installed)
        return;
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i)
        sigaction(kTerminationSignals[i], &previous_termination[i], nullptr);
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        sigaction(kCrashSignals[i], &previous_crash[i], nullptr);
    sigaction(SIGWINCH, &previous_resize, nullptr);
    installed = false;
}

bool take_window_resize()
{
    if (window_resized == 0)
        return false;
    window_resized = 0;
    return true;
}

} // namespace brimtone
