// The process's signal handlers: termination signals and resizes are only recorded, in the
// installed Signals object, for the program thread; a crash and a stop give the run's holdings
// back, and a continue takes them again. Handlers may run on any thread, so what
// they share is atomic. This file alone knows that the handlers reach one installed object.
#include "platform/process/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "platform/process/ending_signals.h"
#include "platform/process/write_all.h"

#ifdef BRIMTONE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace brimtone {
namespace {

constexpr std::array kTerminationSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxSignal = 64;

// The object the handlers record into; set before they are installed, cleared after they are gone.
std::atomic<Signals*> installed{nullptr};
// The thread that installed the handlers. A stop and a continue are answered there only: the stop
// handler holds off a continue with its thread's signal mask, which a continue delivered to an
// audio thread would pass by, and the run would then stop again after the continue that ends it.
std::atomic<pid_t> answering_thread{0};
static_assert(std::atomic<Signals*>::is_always_lock_free, "handlers may only touch lock-free atomics");
// The read and write ends of the pipe the handlers wake the program thread's wait through; made at
// the first install and kept for the life of the process, as the handlers may outlive any object.
std::array<int, 2> wake_pipe{-1, -1};

std::array<struct sigaction, kTerminationSignals.size()> previous_termination{};
// Of the other killing signals, those this object took over and what they had before.
std::array<struct sigaction, kMaxSignal + 1> previous_other{};
std::array<bool, kMaxSignal + 1> other_taken{};
struct sigaction previous_pipe {};
std::array<struct sigaction, kCrashSignals.size()> previous_crash{};
struct sigaction previous_stop {};
struct sigaction previous_continue {};
struct sigaction previous_resize {};
struct sigaction stop_action {};
bool stops_answered = false;

// Everything below runs inside handlers: write(2), sigaction(2), sigpending(2),
// pthread_sigmask(3), raise(3), gettid(2), tgkill(2) and the holdings' async-signal-safe
// functions only.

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

// A full pipe already wakes the wait, so a byte that does not fit is not missed.
void wake_program_thread()
{
    const int saved_errno = errno;
    if (wake_pipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

} // namespace

// The handlers, with the access to the records of the installed object.
struct SignalHandlers {
    // Null only for a handler that was already under way on another thread as its object was
    // removed: what it would record has no reader any more.
    static Signals* records() { return installed.load(); }

    static void give_back(GiveBack why)
    {
        Signals* signals = records();
        if (signals == nullptr)
            return;
        for (std::size_t i = signals->holding_count_.load(); i-- > 0;) {
            const Holding& holding = signals->holdings_[i];
            holding.give_back(holding.context, why);
        }
    }

    static void take_again()
    {
        Signals* signals = records();
        if (signals == nullptr)
            return;
        const bool after_stop = signals->suspended_.exchange(false);
        const std::size_t count = signals->holding_count_.load();
        for (std::size_t i = 0; i < count; ++i) {
            const Holding& holding = signals->holdings_[i];
            holding.take_again(holding.context, after_stop);
        }
        signals->redraw_requested_ = true;
        wake_program_thread();
    }

    static void on_termination(int signal)
    {
        Signals* signals = records();
        int first = 0;
        if (signals != nullptr && signals->termination_signal_.compare_exchange_strong(first, signal)) {
            wake_program_thread();
            return;
        }
        // A second request means the first was not answered: the program is stuck, so end it here,
        // with the status the first asked for.
        give_back(GiveBack::for_good);
        _exit(128 + (first != 0 ? first : signal));
    }

#ifdef BRIMTONE_SANITIZED
    // A sanitizer's report has gone to standard error, held during the run, and the process is
    // about to end without a signal.
    static void on_sanitizer_death() { give_back(GiveBack::for_good); }
#endif

    static void on_crash(int signal)
    {
        give_back(GiveBack::for_good);
        write_all(STDERR_FILENO, crash_report(signal));
        // SA_RESETHAND has put the default action back; raising again ends the process with it.
        raise(signal);
    }

    // A stopped process cannot cut its tone off or put its terminal right, so both happen before
    // the stop. Its audio stream runs dry while it is stopped, which the device plays as silence;
    // the flag keeps the callback silent for the moments around the stop.
    // True when a stop or continue reached another thread of the process: it is handed to the
    // answering thread, and this thread takes no more of them.
    static bool passed_to_answering_thread(int signal)
    {
        const pid_t answering = answering_thread.load();
        const auto self = static_cast<pid_t>(syscall(SYS_gettid));
        if (answering == 0 || self == answering)
            return false;
        sigset_t stop_and_continue{};
        sigemptyset(&stop_and_continue);
        sigaddset(&stop_and_continue, SIGTSTP);
        sigaddset(&stop_and_continue, SIGCONT);
        pthread_sigmask(SIG_BLOCK, &stop_and_continue, nullptr);
        syscall(SYS_tgkill, getpid(), answering, signal);
        return true;
    }

    static void on_stop(int signal)
    {
        const int saved_errno = errno;
        if (passed_to_answering_thread(signal)) {
            errno = saved_errno;
            return;
        }
        if (Signals* signals = records())
            signals->suspended_ = true;
        give_back(GiveBack::for_a_stop);

        struct sigaction stop_by_default {};
        stop_by_default.sa_handler = SIG_DFL;
        sigemptyset(&stop_by_default.sa_mask);
        sigaction(SIGTSTP, &stop_by_default, nullptr);
        sigset_t only_stop{};
        sigemptyset(&only_stop);
        sigaddset(&only_stop, SIGTSTP);
        // SIGCONT is held off in here. One that came since the stop request overtook it: the run
        // goes on. A stop request that came meanwhile stops the run as it is let through; a stop
        // of our own on top would outlive the continue that ends the first.
        sigset_t pending{};
        sigpending(&pending);
        if (sigismember(&pending, SIGCONT) == 0) {
            const bool stop_waiting = sigismember(&pending, SIGTSTP) == 1;
            pthread_sigmask(SIG_UNBLOCK, &only_stop, nullptr);
            if (!stop_waiting)
                raise(SIGTSTP);
        }
        // Here the run was continued, or the stop was dropped: the kernel drops it for a process
        // group that no shell is waiting on, and then no SIGCONT comes either.
        pthread_sigmask(SIG_BLOCK, &only_stop, nullptr);
        sigaction(SIGTSTP, &stop_action, nullptr);
        take_again();
        errno = saved_errno;
    }

    static void on_continue(int signal)
    {
        const int saved_errno = errno;
        if (passed_to_answering_thread(signal)) {
            errno = saved_errno;
            return;
        }
        take_again();
        errno = saved_errno;
    }

    static void on_resize(int)
    {
        if (Signals* signals = records()) {
            signals->window_resized_ = true;
            wake_program_thread();
        }
    }
};

namespace {

struct sigaction action_for(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return action;
}

// The other signals whose default kills the process (SIGPIPE aside, which is ignored); they end the
// run as SIGTERM does, but only where they would kill it: one the parent left ignored stays ignored.
template <typename Visit> void for_other_killing_signals(Visit visit)
{
    for_each_ending_signal([&](int signal) {
        const bool handled_apart =
            signal == SIGPIPE ||
            std::find(kTerminationSignals.begin(), kTerminationSignals.end(), signal) !=
                kTerminationSignals.end() ||
            std::find(kCrashSignals.begin(), kCrashSignals.end(), signal) != kCrashSignals.end();
        if (!handled_apart && signal <= kMaxSignal)
            visit(signal);
    });
}

sigset_t handled_signals()
{
    sigset_t set{};
    sigemptyset(&set);
    for (int signal : kTerminationSignals)
        sigaddset(&set, signal);
    for_other_killing_signals([&](int signal) { sigaddset(&set, signal); });
    for (int signal : kCrashSignals)
        sigaddset(&set, signal);
    for (int signal : {SIGTSTP, SIGCONT, SIGWINCH})
        sigaddset(&set, signal);
    return set;
}

} // namespace

Signals::~Signals() { remove(); }

int Signals::wake_fd() { return wake_pipe[0]; }

void Signals::clear_wake()
{
    if (wake_pipe[0] < 0)
        return;
    std::array<char, 64> bytes{};
    while (read(wake_pipe[0], bytes.data(), bytes.size()) > 0) {
    }
}

SignalsHeldOff::SignalsHeldOff()
{
    const sigset_t held = handled_signals();
    pthread_sigmask(SIG_BLOCK, &held, &before_);
}

SignalsHeldOff::~SignalsHeldOff() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void Signals::hold(const Holding& holding)
{
    const SignalsHeldOff held;
    const std::size_t count = holding_count_.load();
    if (count == holdings_.size())
        throw std::logic_error("more holdings than the signal handlers keep");
    holdings_[count] = holding;
    holding_count_ = count + 1;
}

void Signals::install()
{
    if (Signals* other = installed.load())
        other->remove();
    holding_count_ = 0;
    // Without the pipe a wait still wakes on EINTR in the thread the signal reaches.
    if (wake_pipe[0] < 0 && pipe2(wake_pipe.data(), O_NONBLOCK | O_CLOEXEC) != 0)
        wake_pipe = {-1, -1};
    suspended_ = false;
    installed = this;
    answering_thread = static_cast<pid_t>(syscall(SYS_gettid));

    // SA_RESTART keeps output to the terminal whole; waits in poll(2) still wake on a signal.
    const struct sigaction termination = action_for(SignalHandlers::on_termination, SA_RESTART);
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i)
        sigaction(kTerminationSignals[i], &termination, &previous_termination[i]);
    for_other_killing_signals([&](int signal) {
        struct sigaction before {};
        other_taken[signal] = sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_DFL &&
                              (before.sa_flags & SA_SIGINFO) == 0 &&
                              sigaction(signal, &termination, &previous_other[signal]) == 0;
    });
    // A closed pipe or socket is an error its write reports, not a reason to die on the spot.
    const struct sigaction ignore = action_for(SIG_IGN, 0);
    sigaction(SIGPIPE, &ignore, &previous_pipe);
    const struct sigaction crash = action_for(SignalHandlers::on_crash, SA_RESETHAND | SA_NODEFER);
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        sigaction(kCrashSignals[i], &crash, &previous_crash[i]);
    stop_action = action_for(SignalHandlers::on_stop, SA_RESTART);
    sigaddset(&stop_action.sa_mask, SIGCONT);
    sigaction(SIGTSTP, &stop_action, &previous_stop);
    const struct sigaction resume = action_for(SignalHandlers::on_continue, SA_RESTART);
    sigaction(SIGCONT, &resume, &previous_continue);
    const struct sigaction resize = action_for(SignalHandlers::on_resize, SA_RESTART);
    sigaction(SIGWINCH, &resize, &previous_resize);
    stops_answered = true;
#ifdef BRIMTONE_SANITIZED
    __sanitizer_set_death_callback(SignalHandlers::on_sanitizer_death);
#endif
}

void Signals::stop_answering_stops()
{
    if (installed.load() != this || !stops_answered)
        return;
    sigaction(SIGTSTP, &previous_stop, nullptr);
    sigaction(SIGCONT, &previous_continue, nullptr);
    stops_answered = false;
}

void Signals::remove()
{
    if (installed.load() != this)
        return;
    // A run ending on a termination signal is on its way out with that signal's status: a second
    // one must not kill it first by a default action and name itself instead.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool ending_on_signal = termination_signal_.load() != 0;
    auto put_back = [&](int signal, const struct sigaction& previous) {
        const bool by_default = previous.sa_handler == SIG_DFL && (previous.sa_flags & SA_SIGINFO) == 0;
        sigaction(signal, ending_on_signal && by_default ? &ignore : &previous, nullptr);
    };
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i)
        put_back(kTerminationSignals[i], previous_termination[i]);
    for_other_killing_signals([&](int signal) {
        if (std::exchange(other_taken[signal], false))
            put_back(signal, previous_other[signal]);
    });
    sigaction(SIGPIPE, &previous_pipe, nullptr);
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        sigaction(kCrashSignals[i], &previous_crash[i], nullptr);
    stop_answering_stops();
    sigaction(SIGWINCH, &previous_resize, nullptr);
    installed = nullptr;
    answering_thread = 0;
    holding_count_ = 0;
    suspended_ = false;
}

} // namespace brimtone
