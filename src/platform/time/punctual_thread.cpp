// The timer slack through prctl, and the slice through sched_setattr, which glibc does not wrap.
#include "platform/time/punctual_thread.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace brimtone {
namespace {

// A wake of either thread does microseconds of work; half a millisecond is a wide margin, and
// well below the few milliseconds of a busy process's default slice.
constexpr std::uint64_t kSliceNanos = 500'000;

// The kernel's sched_attr in its first version, which every kernel that has the call takes.
struct SchedAttributes {
    std::uint32_t size = sizeof(SchedAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime_nanos = 0;
    std::uint64_t deadline_nanos = 0;
    std::uint64_t period_nanos = 0;
};
static_assert(sizeof(SchedAttributes) == 48);

} // namespace

void make_thread_punctual()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (sched_getscheduler(0) != SCHED_OTHER)
        return;
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno != 0)
        return;
    SchedAttributes attributes;
    attributes.policy = SCHED_OTHER;
    // The call sets the nice value too: it is given the one the thread has.
    attributes.nice = nice;
    attributes.runtime_nanos = kSliceNanos;
    syscall(SYS_sched_setattr, 0, &attributes, 0U);
}

} // namespace brimtone
