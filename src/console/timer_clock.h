// Time as the PC's interval timer counts it: everything the program times is a whole number of
// 1193180 Hz timer clocks, so tone lengths and pauses are exact and never drift.
#pragma once

#include <cstdint>

namespace brimtone {

using TimerClocks = std::int64_t;

inline constexpr TimerClocks kTimerHz = 1193180;
// The note clock's period: tone lengths are counted in these.
inline constexpr TimerClocks kFastTickClocks = 2048;
// The system clock tick: durations handed to Sound and the pauses of Sleep are counted in these.
inline constexpr TimerClocks kClockTickClocks = 65536;

} // namespace brimtone
