// Runs an ATmega328P firmware in simavr at 16 MHz and records one output pin: every change of its
// level with the cycle it happened in, and what the firmware sent on its serial port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimtone {

inline constexpr std::uint64_t kAvrCyclesPerSecond = 16000000;

struct PinEdge {
    std::uint64_t cycle = 0;
    bool high = false;
};

struct AvrPin {
    char port = 'B'; // 'B', 'C' or 'D'
    int bit = 0;
};
// The port bit behind an Uno's digital pin 0 to 19.
AvrPin uno_pin_port(int pin);

struct AvrRecording {
    std::vector<PinEdge> edges;
    std::string serial;
    // The firmware stopped (slept with interrupts off) before the time was up.
    bool halted = false;
    std::uint64_t cycles_run = 0;
    // Why the firmware could not run; empty when it ran.
    std::string error;
};

AvrRecording record_avr_pin(const std::string& elf_path, AvrPin pin, std::uint64_t run_cycles);

} // namespace brimtone
