// The process's signal handlers: termination signals and resizes are only recorded for the
// program thread; a crash and a stop give the terminal back from data prepared beforehand, and a
// continue takes it again. Handlers may run on any thread, so what they share is atomic.
#include "platform/terminal/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace brimtone {
namespace {

constexpr std::array kTerminationSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "handlers may only touch lock-free atomics");
std::atomic<int> termination_signal{0};
std::atomic<bool> window_resized{false};
std::atomic<bool> redraw_requested{false};
std::atomic<bool> suspended{false};

// Room for the longest reset any terminal description gives.
template <std::size_t Size> struct FixedBytes {
    std::array<char, Size> bytes{};
    std::size_t length = 0;

    void assign(std::string_view from)
    {
        length = std::min(from.size(), bytes.size());
        std::copy_n(from.begin(), length, bytes.begin());
    }
};

// Written only with the handled signals held off, read only by handlers.
struct HandlerData {
    int tty_fd = -1;
    termios saved_modes{};
    termios run_modes{};
    bool run_modes_set = false;
    FixedBytes<256> leave;
    FixedBytes<64> back;
    int held_stderr_fd = -1;
    int real_stderr_fd = -1;
};
HandlerData data;

std::array<struct sigaction, kTerminationSignals.size()> previous_termination{};
std::array<struct sigaction, kCrashSignals.size()> previous_crash{};
struct sigaction previous_stop {};
struct sigaction previous_continue {};
struct sigaction previous_resize {};
struct sigaction stop_action {};
bool installed = false;
bool stops_answered = false;

void write_all(int fd, const char* bytes, std::size_t length)
{
    std::size_t written = 0;
    while (fd >= 0 && written < length) {
        const ssize_t count = write(fd, bytes + written, length - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += static_cast<std::size_t>(count);
    }
}

// Everything below runs inside handlers: write(2), pread(2), tcsetattr(3), sigaction(2),
// pthread_sigmask(3) and raise(3) only.

void give_terminal_back()
{
    write_all(data.tty_fd, data.leave.bytes.data(), data.leave.length);
    tcsetattr(data.tty_fd, TCSANOW, &data.saved_modes);
}

// What libraries wrote to standard error during the run goes where it was meant to go.
int release_held_stderr()
{
    const int report_fd = data.real_stderr_fd >= 0 ? data.real_stderr_fd : STDERR_FILENO;
    if (data.held_stderr_fd < 0)
        return report_fd;
    std::array<char, 512> buffer{};
    for (off_t offset = 0;;) {
        const ssize_t count = pread(data.held_stderr_fd, buffer.data(), buffer.size(), offset);
        if (count <= 0)
            break;
        write_all(report_fd, buffer.data(), static_cast<std::size_t>(count));
        offset += count;
    }
    return report_fd;
}

void take_terminal_again()
{
    if (data.run_modes_set)
        tcsetattr(data.tty_fd, TCSANOW, &data.run_modes);
    // Only a run that gave its key reporting back takes it again: the terminal keeps a stack of
    // those modes, and a second push would outlive the run.
    if (suspended.exchange(false))
        write_all(data.tty_fd, data.back.bytes.data(), data.back.length);
    redraw_requested = true;
}

constexpr std::string_view crash_report(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "brimtone: the run broke off: invalid memory access (SIGSEGV).\n";
    case SIGBUS:
        return "brimtone: the run broke off: bus error (SIGBUS).\n";
    case SIGFPE:
        return "brimtone: the run broke off: arithmetic fault (SIGFPE).\n";
    case SIGILL:
        return "brimtone: the run broke off: illegal instruction (SIGILL).\n";
    default:
        return "brimtone: the run broke off: aborted (SIGABRT).\n";
    }
}

void on_termination(int signal)
{
    int expected = 0;
    if (termination_signal.compare_exchange_strong(expected, signal))
        return;
    // A second request means the first was not answered: the program is stuck, so end it here.
    give_terminal_back();
    release_held_stderr();
    _exit(128 + signal);
}

void on_crash(int signal)
{
    give_terminal_back();
    const int report_fd = release_held_stderr();
    const std::string_view report = crash_report(signal);
    write_all(report_fd, report.data(), report.size());
    // SA_RESETHAND has put the default action back; raising again ends the process with it.
    raise(signal);
}

// A stopped process cannot cut its tone off or put its terminal right, so both happen before the
// stop. Its audio stream runs dry while it is stopped, which the device plays as silence; the
// flag keeps the callback silent for the moments around the stop.
void on_stop(int)
{
    const int saved_errno = errno;
    suspended = true;
    give_terminal_back();

    struct sigaction stop_by_default {};
    stop_by_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_by_default.sa_mask);
    sigaction(SIGTSTP, &stop_by_default, nullptr);
    sigset_t only_stop{};
    sigemptyset(&only_stop);
    sigaddset(&only_stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &only_stop, nullptr);
    raise(SIGTSTP);
    // Here the run was continued, or the stop was dropped: the kernel drops it for a process
    // group that no shell is waiting on, and then no SIGCONT comes either.
    pthread_sigmask(SIG_BLOCK, &only_stop, nullptr);
    sigaction(SIGTSTP, &stop_action, nullptr);
    take_terminal_again();
    errno = saved_errno;
}

void on_continue(int)
{
    const int saved_errno = errno;
    take_terminal_again();
    errno = saved_errno;
}

void on_resize(int) { window_resized = true; }

struct sigaction action_for(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return action;
}

sigset_t handled_signals()
{
    sigset_t set{};
    sigemptyset(&set);
    for (int signal : kTerminationSignals)
        sigaddset(&set, signal);
    for (int signal : kCrashSignals)
        sigaddset(&set, signal);
    for (int signal : {SIGTSTP, SIGCONT, SIGWINCH})
        sigaddset(&set, signal);
    return set;
}

} // namespace

int pending_termination_signal() { return termination_signal; }

void update_signal_handover(const TerminalHandover& handover)
{
    const sigset_t held = handled_signals();
    sigset_t before{};
    pthread_sigmask(SIG_BLOCK, &held, &before);
    data.tty_fd = handover.tty_fd;
    data.saved_modes = handover.saved_modes;
    data.run_modes = handover.run_modes;
    data.run_modes_set = handover.run_modes_set;
    data.leave.assign(handover.leave_sequence);
    data.back.assign(handover.return_sequence);
    data.held_stderr_fd = handover.held_stderr_fd;
    data.real_stderr_fd = handover.real_stderr_fd;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void install_signal_handlers(const TerminalHandover& handover)
{
    if (installed)
        remove_signal_handlers();
    update_signal_handover(handover);
    suspended = false;

    // SA_RESTART keeps output to the terminal whole; waits in poll(2) still wake on a signal.
    const struct sigaction termination = action_for(on_termination, SA_RESTART);
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i)
        sigaction(kTerminationSignals[i], &termination, &previous_termination[i]);
    const struct sigaction crash = action_for(on_crash, SA_RESETHAND | SA_NODEFER);
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        sigaction(kCrashSignals[i], &crash, &previous_crash[i]);
    stop_action = action_for(on_stop, SA_RESTART);
    sigaction(SIGTSTP, &stop_action, &previous_stop);
    const struct sigaction resume = action_for(on_continue, SA_RESTART);
    sigaction(SIGCONT, &resume, &previous_continue);
    const struct sigaction resize = action_for(on_resize, SA_RESTART);
    sigaction(SIGWINCH, &resize, &previous_resize);
    installed = true;
    stops_answered = true;
}

void stop_answering_stops()
{
    if (!stops_answered)
        return;
    sigaction(SIGTSTP, &previous_stop, nullptr);
    sigaction(SIGCONT, &previous_continue, nullptr);
    stops_answered = false;
}

void remove_signal_handlers()
{
    if (!installed)
        return;
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i)
        sigaction(kTerminationSignals[i], &previous_termination[i], nullptr);
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        sigaction(kCrashSignals[i], &previous_crash[i], nullptr);
    stop_answering_stops();
    sigaction(SIGWINCH, &previous_resize, nullptr);
    installed = false;
    suspended = false;
}

bool take_window_resize() { return window_resized.exchange(false); }

bool take_redraw_request() { return redraw_requested.exchange(false); }

const std::atomic<bool>& output_suspended() { return suspended; }

} // namespace brimtone
