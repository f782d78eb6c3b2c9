// The signals whose default action ends the process and that a handler may catch: all but SIGKILL,
// the stop and continue signals, and the few whose default is to be ignored.
#pragma once

#include <array>
#include <csignal>

namespace brimtone {

inline constexpr std::array kFixedEndingSignals = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Visits each of them, the real-time signals too, which are numbered only at run time.
template <typename Visit> void for_each_ending_signal(Visit visit)
{
    for (int signal : kFixedEndingSignals)
        visit(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        visit(signal);
}

} // namespace brimtone
