// The clock that every wait of the program is measured against.
#pragma once

#include "console/timer_clock.h"

namespace brimtone {

class Clock {
public:
    virtual ~Clock() = default;

    // Timer clocks since an arbitrary fixed start; never goes back.
    virtual TimerClocks now() const = 0;
    // Returns at `deadline` (at once when it has passed) or earlier when a signal arrives.
    virtual void sleep_until(TimerClocks deadline) = 0;
};

} // namespace brimtone
