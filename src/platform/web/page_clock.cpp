// The page's clock over the browser's own, through the page script's waits.
#include "platform/web/page_clock.h"

#include <emscripten.h>

#include <cmath>

namespace brimtone {
namespace {

EM_ASYNC_JS(void, page_sleep_until, (double deadline_ms), { await Module.page.sleepUntil(deadline_ms); });

} // namespace

TimerClocks clocks_of_page_ms(double page_ms)
{
    return static_cast<TimerClocks>(std::floor(page_ms * static_cast<double>(kTimerHz) / 1000.0));
}

double page_ms_of_clocks(TimerClocks clocks)
{
    return static_cast<double>(clocks) * 1000.0 / static_cast<double>(kTimerHz);
}

TimerClocks PageClock::now() const { return clocks_of_page_ms(emscripten_get_now()); }

void PageClock::sleep_until(TimerClocks deadline)
{
    if (deadline <= now())
        return;
    // Rounded up to the next whole clock's moment, so that now() has reached the deadline after.
    page_sleep_until(page_ms_of_clocks(deadline + 1));
}

} // namespace brimtone
