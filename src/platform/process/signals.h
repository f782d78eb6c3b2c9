// The process's signals. Handlers only record what arrived, or do the async-signal-safe minimum
// from data prepared beforehand: give the terminal back before a crash kills the process, and
// give it back and take it again around a stop. The program thread acts on the records, which
// reach the display, the keyboard and the audio through the Signals object they are handed.
#pragma once

#include <termios.h>

#include <atomic>
#include <string_view>

namespace brimtone {

// What the handlers need to give the terminal back and to take it again; all of it is copied in,
// so a handler never allocates. Sequences longer than the handlers' room are cut, never overrun.
// The default one holds no terminal, for a run that takes none: then there is nothing to give back.
struct TerminalHandover {
    int tty_fd = -1;
    // The terminal's modes before the run, and the program's own modes while it runs.
    termios saved_modes{};
    termios run_modes{};
    bool run_modes_set = false;
    // Written on the way out (crash, stop): the terminal's own attributes, cursor and keys back.
    std::string_view leave_sequence;
    // Written on the way back in after a stop: the program's key reporting again.
    std::string_view return_sequence;
    // Where standard error is held during the run, and the real standard error: a crash copies
    // what was held to the real one and says there what killed the run. -1 when not held.
    int held_stderr_fd = -1;
    int real_stderr_fd = -1;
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
    // window session with no terminal in the hand-over: termination signals are recorded, and so are the
    // other signals whose default would kill the process (SIGUSR1, SIGALRM, SIGXFSZ, the real-time signals,
    // ...) where that default is in force; SIGPIPE is ignored; a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
    // SIGABRT) gives the terminal back and dies of the same signal; SIGTSTP gives the terminal back, silences
    // the output and stops; SIGCONT takes the terminal again and asks for a whole redraw. Takes
    // the handlers over from any other Signals object.
    void install(const TerminalHandover& handover);
    // Replaces what the handlers use. Call from the thread that installed them, before any other
    // thread starts: the handled signals are held off in this thread while the data changes.
    void update(const TerminalHandover& handover);
    // Puts back the stop and continue handlers that were there before, so that a stop while the
    // terminal is being given back only waits and a continue cannot take the terminal again.
    void stop_answering_stops();
    // Puts back all the handlers that were there before; the terminal has been given back by then.
    void remove();

    // The number of the first signal received that ends the run (SIGINT, SIGTERM, SIGHUP,
    // SIGQUIT and the other killing signals), or 0.
    int termination_signal() const { return termination_signal_; }
    // True once after every change of the terminal's size (SIGWINCH).
    bool take_window_resize() { return window_resized_.exchange(false); }
    // True once after the run came back from a stop: what the terminal shows is unknown, and its
    // size may have changed meanwhile.
    bool take_redraw_request() { return redraw_requested_.exchange(false); }
    // True from the moment a stop is asked for until the run goes on again. The audio side
    // renders silence while it holds, so that no tone sounds on while the program cannot cut it
    // off. Safe to read from any thread.
    const std::atomic<bool>& output_suspended() const { return suspended_; }
    // An output that keeps sounding by itself (the PC speaker) and so must be cut off whenever a
    // handler gives the terminal back (a crash, a stop, an unanswered termination request), and
    // may sound again once the run goes on after a stop. Both must be async-signal-safe; null
    // for none.
    void set_output_silencer(void (*silence)(), void (*resume)())
    {
        silence_output_ = silence;
        resume_output_ = resume;
    }

private:
    friend struct SignalHandlers;

    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
                  "handlers may only touch lock-free atomics");
    std::atomic<int> termination_signal_{0};
    std::atomic<bool> window_resized_{false};
    std::atomic<bool> redraw_requested_{false};
    std::atomic<bool> suspended_{false};
    std::atomic<void (*)()> silence_output_{nullptr};
    std::atomic<void (*)()> resume_output_{nullptr};
    static_assert(std::atomic<void (*)()>::is_always_lock_free, "handlers may only touch lock-free atomics");
};

} // namespace brimtone
