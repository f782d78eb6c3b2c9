// The real clock: it counts timer clocks at the system clock's rate, sleeps until the exact
// moment, and gives way to a signal.
#include "platform/time/monotonic_clock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

#include <chrono>

namespace brimtone {
namespace {

TEST(MonotonicClock, SleepsUntilTheDeadlineAtTheTimerRate)
{
    MonotonicClock clock;
    const auto steady_start = std::chrono::steady_clock::now();
    const TimerClocks start = clock.now();
    const TimerClocks deadline = start + kTimerHz / 10;
    clock.sleep_until(deadline);
    const TimerClocks woke = clock.now();
    const double steady_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - steady_start).count();
    EXPECT_GE(woke, deadline);
    EXPECT_NEAR(static_cast<double>(woke - start) / kTimerHz, steady_seconds, 0.005);
    EXPECT_LT(woke - deadline, kTimerHz / 50) << "overslept";

    clock.sleep_until(start);
    EXPECT_LT(clock.now() - woke, kTimerHz / 100) << "a past deadline returns at once";
}

TEST(MonotonicClock, ASignalEndsTheSleepEarly)
{
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    // Even a handler that asks for restarted calls must not keep the sleep going.
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 50000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    MonotonicClock clock;
    const TimerClocks start = clock.now();
    clock.sleep_until(start + 5 * kTimerHz);
    const TimerClocks slept = clock.now() - start;
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(slept, kTimerHz / 25);
    EXPECT_LT(slept, kTimerHz / 2);
}

} // namespace
} // namespace brimtone
