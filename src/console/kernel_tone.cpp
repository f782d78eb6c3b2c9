// The kernel's Hz round trip, inverted: which value divides back down to a divisor.
#include "console/kernel_tone.h"

#include <algorithm>
#include <cstdlib>

namespace brimtone {
namespace {

// The candidate next to `around` whose divisor is nearest to `divisor`, at most one away.
template <typename Sounds> KernelTone nearest(std::uint16_t divisor, std::int64_t around, Sounds sounds)
{
    KernelTone best;
    int best_error = 2;
    for (std::int64_t value : {around, around + 1, around - 1}) {
        if (value <= 0)
            continue;
        const std::uint16_t got = sounds(value);
        const int error = std::abs(int{got} - int{divisor});
        if (got != 0 && error < best_error) {
            best = {static_cast<std::uint32_t>(value), got};
            best_error = error;
        }
    }
    return best;
}

} // namespace

std::uint16_t divisor_of_event_hz(std::int32_t hz)
{
    if (hz <= kKernelBelowHz || hz >= kKernelAboveHz)
        return 0;
    return static_cast<std::uint16_t>(kKernelTimerHz / hz);
}

std::uint16_t divisor_of_console_count(std::uint32_t count)
{
    if (count == 0)
        return 0;
    return divisor_of_event_hz(static_cast<std::int32_t>(static_cast<std::uint32_t>(kKernelTimerHz) / count));
}

KernelTone event_tone(std::uint16_t divisor)
{
    if (divisor == 0)
        return {};
    // Every Hz in (timer / (divisor + 1), timer / divisor] gives the divisor back, so the highest
    // of them is tried first; where that range holds no whole number, its neighbours give the
    // divisors on either side. Above what the kernel sounds, its highest Hz is the one to try.
    const std::int64_t highest_hz = std::min(kKernelTimerHz / divisor, kKernelAboveHz - 1);
    return nearest(divisor, highest_hz,
                   [](std::int64_t hz) { return divisor_of_event_hz(static_cast<std::int32_t>(hz)); });
}

KernelTone console_tone(std::uint16_t divisor)
{
    if (divisor == 0)
        return {};
    return nearest(divisor, divisor, [](std::int64_t count) {
        return divisor_of_console_count(static_cast<std::uint32_t>(count));
    });
}

} // namespace brimtone
