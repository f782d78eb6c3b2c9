// For the threads whose waits end on a moment: the program thread that sleeps until a tone's
// release, and the audio thread that must answer the sound server in time.
#pragma once

namespace brimtone {

// Has the calling thread's timers fire on their moment instead of up to 50 microseconds late,
// and, on a kernel that takes it (Linux 6.12 on), asks for a short time slice, so that the thread
// runs as soon as it wakes instead of after a busy process's whole slice. Its share of the
// processor stays what it was. A realtime thread is left as it is; what the kernel refuses is
// gone without.
void make_thread_punctual();

} // namespace brimtone
