// What /proc tells of a running program's threads: how often they have slept and woken, and
// which of them to send a signal that must reach a thread other than the one that waits for keys.
#pragma once

#include <sys/types.h>

#include <map>
#include <vector>

namespace brimtone::testing {

// Context switches of every thread of `pid` so far: each sleep that ends is one.
long context_switches(pid_t pid);
// The same by thread, so that a count over a while leaves out the threads that ended meanwhile.
std::map<pid_t, long> context_switches_by_thread(pid_t pid);

// The threads of `pid` other than its first that live on across a moment (not those on their way
// out, whose signals would be lost with them).
std::vector<pid_t> lasting_other_threads(pid_t pid);
// One of them, or 0 where there is none.
pid_t lasting_other_thread(pid_t pid);

// Whether thread `tid` of `pid` holds `signal` off, as its signal mask in /proc shows: the kernel
// hands it none of those sent to the process, and keeps those sent to it waiting.
bool holds_off(pid_t pid, pid_t tid, int signal);

} // namespace brimtone::testing
