// The process's signal handlers: termination signals and resizes are only recorded, in the
// installed Signals object, for the program thread; a crash and a stop give the run's holdings
// back, and a continue takes them again. Handlers may run on any thread, so what
// they share is atomic. This file alone knows that the handlers reach one installed object.
#include "platform/process/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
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
// Another thread that takes a stop or a continue records it below and wakes the answering thread
// with this signal. Sending the stop or continue itself on would be a new one, later than the
// signals sent meanwhile: a stop passed on would wipe out a continue that came after it and not
// yet answered, a continue passed on would undo a later stop. Nothing here asks for SIGURG (no
// socket has an owner); one from outside is ignored, as by default.
constexpr int kPassedOn = SIGURG;
// Continues taken so far, by any thread, counted as their handler starts: a stop taken at one
// count is out of date at the next.
std::atomic<std::uint64_t> continues_taken{0};
// The count a stop passed on was taken at, plus one; 0 for none. Of several, the latest counts.
std::atomic<std::uint64_t> stop_passed_on{0};
std::atomic<bool> continue_passed_on{false};
static_assert(std::atomic<Signals*>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free,
              "handlers may only touch lock-free atomics");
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
struct sigaction previous_passed_on {};
struct sigaction previous_resize {};
struct sigaction stop_action {};
bool stops_answered = false;

// Everything below runs inside handlers: write(2), sigaction(2), sigpending(2),
// pthread_sigmask(3), sigaddset(3), raise(3), gettid(2), tgkill(2) and the holdings'
// async-signal-safe functions only.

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

    // True on any thread but the answering one.
    static bool on_other_thread()
    {
        const pid_t answering = answering_thread.load();
        return answering != 0 && static_cast<pid_t>(syscall(SYS_gettid)) != answering;
    }

    // Wakes the answering thread to act on what this thread recorded. This thread takes no
    // more stops or continues: the kernel hands them to the answering thread from then on, in
    // the order they were sent. A mask set in a handler ends with it, so the one that the
    // handler's return puts back (`context`'s) takes them in.
    static void pass_on(void* context)
    {
        auto* interrupted = static_cast<ucontext_t*>(context);
        sigaddset(&interrupted->uc_sigmask, SIGTSTP);
        sigaddset(&interrupted->uc_sigmask, SIGCONT);
        syscall(SYS_tgkill, getpid(), answering_thread.load(), kPassedOn);
    }

    // True when a continue came since a stop was taken at `taken_at` (the count of continues
    // then, plus one): another thread took it, or it waits here, held off. The stop is called off.
    static bool continued_since(std::uint64_t taken_at, const sigset_t& pending)
    {
        return continues_taken.load() + 1 != taken_at || sigismember(&pending, SIGCONT) == 1;
    }

    // A stopped process cannot cut its tone off or put its terminal right, so both happen before
    // the stop. Its audio stream runs dry while it is stopped, which the device plays as silence;
    // the flag keeps the callback silent for the moments around the stop.
    static void stop(std::uint64_t taken_at)
    {
        sigset_t pending{};
        sigpending(&pending);
        if (continued_since(taken_at, pending))
            return;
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
        // SIGCONT is held off in here. One that came since overtook the stop: the run goes on.
        // Otherwise the stop is sent while stops are still held off, and then let through: a stop
        // request that came meanwhile is one with it, and a continue that comes after it clears
        // both. Sent once stops were let through, a stop request that came first would stop the
        // run before ours was sent, and ours would outlive the continue that ends the first.
        sigpending(&pending);
        if (!continued_since(taken_at, pending)) {
            raise(SIGTSTP);
            pthread_sigmask(SIG_UNBLOCK, &only_stop, nullptr);
        }
        // Here the run was continued, or the stop was dropped: the kernel drops it for a process
        // group that no shell is waiting on, and then no SIGCONT comes either.
        pthread_sigmask(SIG_BLOCK, &only_stop, nullptr);
        sigaction(SIGTSTP, &stop_action, nullptr);
        take_again();
    }

    static void on_stop(int, siginfo_t*, void* context)
    {
        const std::uint64_t taken_at = continues_taken.load() + 1;
        const int saved_errno = errno;
        if (on_other_thread()) {
            std::uint64_t latest = stop_passed_on.load();
            while (latest < taken_at && !stop_passed_on.compare_exchange_weak(latest, taken_at)) {
            }
            pass_on(context);
        } else {
            stop(std::max(taken_at, stop_passed_on.exchange(0)));
        }
        errno = saved_errno;
    }

    static void on_continue(int, siginfo_t*, void* context)
    {
        ++continues_taken;
        const int saved_errno = errno;
        if (on_other_thread()) {
            continue_passed_on = true;
            pass_on(context);
        } else {
            take_again();
        }
        errno = saved_errno;
    }

    // On the answering thread, what others took: the continue first, so that a stop taken
    // before it is seen to be out of date.
    static void on_passed_on(int, siginfo_t*, void*)
    {
        if (on_other_thread())
            return;
        const int saved_errno = errno;
        if (continue_passed_on.exchange(false))
            take_again();
        if (const std::uint64_t taken_at = stop_passed_on.exchange(0); taken_at != 0)
            stop(taken_at);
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

// A stop, a continue and the wake for those passed on hold off the other two while they are
// answered, so that each sees what the others recorded whole.
struct sigaction job_control_action(void (*handler)(int, siginfo_t*, void*), int signal)
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    for (int other : {SIGTSTP, SIGCONT, kPassedOn})
        if (other != signal)
            sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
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
    for (int signal : {SIGTSTP, SIGCONT, kPassedOn, SIGWINCH})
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
    stop_passed_on = 0;
    continue_passed_on = false;
    stop_action = job_control_action(SignalHandlers::on_stop, SIGTSTP);
    sigaction(SIGTSTP, &stop_action, &previous_stop);
    const struct sigaction resume = job_control_action(SignalHandlers::on_continue, SIGCONT);
    sigaction(SIGCONT, &resume, &previous_continue);
    const struct sigaction passed_on = job_control_action(SignalHandlers::on_passed_on, kPassedOn);
    sigaction(kPassedOn, &passed_on, &previous_passed_on);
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
    sigaction(kPassedOn, &previous_passed_on, nullptr);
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
