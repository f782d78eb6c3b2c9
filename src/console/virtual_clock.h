// A clock that moves only when told to: waits advance it at once. Used headless, by tests and by
// the offline renderer, so every run is exact and repeatable.
#pragma once

#include <algorithm>

#include "console/clock.h"

namespace brimtone {

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(TimerClocks start = 0) : now_(start) {}

    TimerClocks now() const override { return now_; }
    void sleep_until(TimerClocks deadline) override { now_ = std::max(now_, deadline); }
    void advance(TimerClocks clocks) { now_ += clocks; }

private:
    TimerClocks now_;
};

} // namespace brimtone
