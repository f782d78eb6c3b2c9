// The real clock of the program: the system's monotonic clock counted in timer clocks.
#pragma once

#include "console/clock.h"

namespace brimtone {

class MonotonicClock final : public Clock {
public:
    // Safe to call from any thread, the audio callback's included.
    TimerClocks now() const override;
    void sleep_until(TimerClocks deadline) override;
};

} // namespace brimtone
