// The process's signals. Handlers only record what arrived, or do the async-signal-safe minimum
// that the run's holdings registered: give back what the run holds before a crash kills the
// process, and give it back and take it again around a stop. The program thread acts on the
// records, which reach the display, the keyboard and the audio through the Signals object they
// are handed. Nothing here knows what is held.
#pragma once

#include <csignal>

#include <array>
#include <atomic>
#include <cstddef>

namespace brimtone {

// Why a handler gives back what the run holds.
enum class GiveBack {
    // The process stops, and may go on: what is given back is taken again then.
    for_a_stop,
    // The process dies (a crash, a second termination request, a sanitizer's report): what the
    // run held back is let out as well, so that the last words reach standard error.
    for_good,
};

// Something outside the process that the run holds (the terminal's modes, a speaker that sounds by
// itself) and the handlers give back and take again, from data its owner prepared beforehand and
// changes only with the handled signals held off (SignalsHeldOff). Both functions must be
// async-signal-safe; `context` is handed to each. `after_stop` tells a continue that ends the
// stop they gave back for from one that came without (a SIGSTOP's).
struct Holding {
    void (*give_back)(void* context, GiveBack why) = nullptr;
    void (*take_again)(void* context, bool after_stop) = nullptr;
    void* context = nullptr;
};

// Holds the signals that the handlers answer off in this thread while it lives, so that a
// holding's data never changes under a handler.
class SignalsHeldOff {
public:
    SignalsHeldOff();
    ~SignalsHeldOff();
    SignalsHeldOff(const SignalsHeldOff&) = delete;
    SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

private:
    sigset_t before_{};
};

// The records of the signals that arrived while this object's handlers were installed. The
// process has one set of handlers, so only one Signals object is installed at a time; one that
// never is records nothing.
class Signals {
public:
    Signals() = default;
    // Puts the handlers that were there before back, if this object's are still installed.
    ~Signals();
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    // Installed by the terminal session before the terminal library can install its own, or by the
    // window session: termination signals are recorded, and so are the other signals whose default
    // would kill the process (SIGUSR1, SIGALRM, SIGXFSZ, the real-time signals, ...) where that
    // default is in force; SIGPIPE is ignored; a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT)
    // gives the holdings back for good and dies of the same signal; SIGTSTP gives them back and
    // stops; SIGCONT takes them again and asks for a whole redraw. Stops and continues are
    // answered on the installing thread alone: another thread that takes one passes it on with
    // SIGURG, which is taken for that, and takes no more. Takes the handlers over from any other
    // Signals object, and starts with no holdings.
    void install();
    // Adds what the handlers give back and take again: given back last to first, taken again
    // first to last, so that what was taken on top of another (a speaker on the terminal's run) is
    // let go before it. Call from the thread that installed the handlers, before any other thread
    // starts. At most kMostHoldings; the removal drops them all.
    void hold(const Holding& holding);
    static constexpr std::size_t kMostHoldings = 4;
    // Puts back the stop and continue handlers that were there before, so that a stop while the
    // terminal is being given back only waits and a continue cannot take the terminal again.
    void stop_answering_stops();
    // Puts back all the handlers that were there before; the terminal has been given back by then.
    void remove();

    // The number of the first signal received that ends the run (SIGINT, SIGTERM, SIGHUP,
    // SIGQUIT and the other killing signals), or 0.
    int termination_signal() const { return termination_signal_; }
    // Readable whenever a handler has recorded something the program thread answers (a
    // termination request, a resize, a return from a stop), so that a wait can sleep on it beside
    // its input instead of waking on a timer to look; -1 until the first install. A signal taken
    // by another thread wakes the wait all the same.
    static int wake_fd();
    // Empties the wake descriptor. Call before looking at the records: a signal after the look
    // then wakes the next wait.
    static void clear_wake();

    // True once after every change of the terminal's size (SIGWINCH).
    bool take_window_resize() { return window_resized_.exchange(false); }
    // True once after the run came back from a stop: what the terminal shows is unknown, and its
    // size may have changed meanwhile.
    bool take_redraw_request() { return redraw_requested_.exchange(false); }
    // True from the moment a stop is asked for until the run goes on again. The audio side
    // renders silence while it holds, so that no tone sounds on while the program cannot cut it
    // off. Safe to read from any thread.
    const std::atomic<bool>& output_suspended() const { return suspended_; }

private:
    friend struct SignalHandlers;

    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
                  "handlers may only touch lock-free atomics");
    std::atomic<int> termination_signal_{0};
    std::atomic<bool> window_resized_{false};
    std::atomic<bool> redraw_requested_{false};
    std::atomic<bool> suspended_{false};
    // A slot is written before the count takes it in, and never again while it counts.
    std::array<Holding, kMostHoldings> holdings_{};
    std::atomic<std::size_t> holding_count_{0};
    static_assert(std::atomic<std::size_t>::is_always_lock_free, "handlers may only touch lock-free atomics");
};

} // namespace brimtone
