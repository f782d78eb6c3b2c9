// What /proc tells of a running program's threads: how often they have slept and woken, and
// which of them to send a signal that must reach a thread other than the one that waits for keys.
#pragma once

#include <sys/types.h>

#include <map>

namespace brimtone::testing {

// Context switches of every thread of `pid` so far: each sleep that ends is one.
long context_switches(pid_t pid);
// The same by thread, so that a count over a while leaves out the threads that ended meanwhile.
std::map<pid_t, long> context_switches_by_thread(pid_t pid);

// A thread of `pid` other than its first that lives on across a moment (not one on its way out,
// whose signal would be lost with it), or 0 where there is none.
pid_t lasting_other_thread(pid_t pid);

} // namespace brimtone::testing
