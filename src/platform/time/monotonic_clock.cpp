// Conversions go through the full nanosecond count each time, never through a running sum, so the
// timer clocks never drift from the system clock however long the program runs.
#include "platform/time/monotonic_clock.h"

#include <ctime>

namespace brimtone {
namespace {

constexpr __int128 kNanosPerSecond = 1'000'000'000;

} // namespace

TimerClocks MonotonicClock::now() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    __int128 nanos = __int128{ts.tv_sec} * kNanosPerSecond + ts.tv_nsec;
    return static_cast<TimerClocks>(nanos * kTimerHz / kNanosPerSecond);
}

void MonotonicClock::sleep_until(TimerClocks deadline)
{
    // Rounded up, so that now() has reached the deadline when the sleep ends.
    __int128 nanos = (__int128{deadline} * kNanosPerSecond + kTimerHz - 1) / kTimerHz;
    if (nanos < 0)
        return;
    timespec wake{};
    wake.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond);
    wake.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    // An interrupted sleep (EINTR) is not resumed: the caller answers the signal and asks again.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
}

} // namespace brimtone
