// The page's clock: the browser's performance.now() counted in timer clocks, and waits that give
// the browser back its thread while they last.
#pragma once

#include "console/clock.h"

namespace brimtone {

// performance.now() milliseconds as timer clocks, and back.
TimerClocks clocks_of_page_ms(double page_ms);
double page_ms_of_clocks(TimerClocks clocks);

class PageClock final : public Clock {
public:
    TimerClocks now() const override;
    // Yields to the browser until `deadline`: a timer for the most of it, then single turns of the
    // browser's task queue for the last millisecond, which no timer keeps to.
    void sleep_until(TimerClocks deadline) override;
};

} // namespace brimtone
