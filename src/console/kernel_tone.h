// What the kernel is told so that its timer chip gets the divisor the program means, both by the
// machine's own speaker and by the exported programs that drive it. The kernel takes tones as Hz
// and turns them back into a divisor with its own timer constant, 1193182 (not the 1193180 the
// program's pitches are counted in), by integer division, and sounds only 21 to 32766 Hz; the
// console's KIOCSOUND takes a divisor but turns it into Hz first, so it goes through the same
// round trip.
#pragma once

#include <cstdint>

namespace brimtone {

inline constexpr std::int32_t kKernelTimerHz = 1193182;
// The kernel sounds a tone only for values strictly between these.
inline constexpr std::int32_t kKernelBelowHz = 20;
inline constexpr std::int32_t kKernelAboveHz = 32767;

// What to pass for a divisor, and the divisor the chip then gets.
struct KernelTone {
    // The SND_TONE value of an input event, or the KIOCSOUND argument; 0 for silence.
    std::uint32_t value = 0;
    // `divisor` itself wherever some value gives it back; 0 for silence.
    std::uint16_t sounding_divisor = 0;
};

// The divisor the kernel loads for an SND_TONE value of `hz`; 0 where it falls silent.
std::uint16_t divisor_of_event_hz(std::int32_t hz);
// The divisor the kernel loads for a KIOCSOUND argument of `count`; 0 where it falls silent.
std::uint16_t divisor_of_console_count(std::uint32_t count);

// The value for `divisor` (0 is silence). Where none gives it back, the value of the nearest
// divisor one does give, when that lies one away; otherwise silence. Of the program's divisors
// (37 to 32767 Hz and the rest's 18), the event misses nine by one (those of 41, 57, 82, 121,
// 173, 209, 363, 519 and 627 Hz); the console misses the same nine and 36 (32249 Hz and up),
// whose Hz the kernel does not sound, and gives 37 there; both sound the rest as silence.
KernelTone event_tone(std::uint16_t divisor);
KernelTone console_tone(std::uint16_t divisor);

} // namespace brimtone
