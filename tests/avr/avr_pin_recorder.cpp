// simavr's own pin and serial interrupts feed the recording; nothing in the firmware is patched.
#include "avr/avr_pin_recorder.h"

#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_irq.h>

#include <cstdlib>
#include <memory>

namespace brimtone {
namespace {

// Both callbacks get this through simavr's untyped `param`; its pointers are borrowed. `level`
// starts low, so the first edge recorded is a rise and the edges alternate from there.
struct Listener {
    avr_t* avr = nullptr;
    AvrRecording* recording = nullptr;
    bool level = false;
};

void on_pin(avr_irq_t*, std::uint32_t value, void* param)
{
    auto* listener = static_cast<Listener*>(param);
    bool high = value != 0;
    // Writes that leave the level as it was are not edges.
    if (high == listener->level)
        return;
    listener->level = high;
    listener->recording->edges.push_back({listener->avr->cycle, high});
}

void on_serial(avr_irq_t*, std::uint32_t value, void* param)
{
    // Bytes are appended raw, zeros included, so a sketch can send binary numbers.
    static_cast<Listener*>(param)->recording->serial += static_cast<char>(value & 0xff);
}

// avr_terminate releases what the core holds but not the avr_t itself, so free has to follow it.
struct AvrDeleter {
    void operator()(avr_t* avr) const
    {
        avr_terminate(avr);
        free(avr);
    }
};

} // namespace

// Expects 0 to 19 and does not check it. Pin 9 gives bit 1 of port B, pin 14 bit 0 of port C.
AvrPin uno_pin_port(int pin)
{
    if (pin < 8)
        return {'D', pin};
    if (pin < 14)
        return {'B', pin - 8};
    return {'C', pin - 14};
}

AvrRecording record_avr_pin(const std::string& elf_path, AvrPin pin, std::uint64_t run_cycles)
{
    AvrRecording recording;
    elf_firmware_t firmware{};
    if (elf_read_firmware(elf_path.c_str(), &firmware) != 0) {
        recording.error = "simavr cannot read " + elf_path;
        return recording;
    }
    std::unique_ptr<avr_t, AvrDeleter> avr(avr_make_mcu_by_name("atmega328p"));
    if (!avr) {
        recording.error = "simavr has no ATmega328P";
        return recording;
    }
    avr_init(avr.get());
    avr_load_firmware(avr.get(), &firmware);
    // Set after the load, which takes over a frequency if the firmware states one.
    avr->frequency = kAvrCyclesPerSecond;
    avr->log = LOG_NONE;

    // Clearing the stdio flag keeps simavr from echoing the serial port to the console; reading
    // the flags first leaves the others as they were.
    std::uint32_t uart_flags = 0;
    avr_ioctl(avr.get(), AVR_IOCTL_UART_GET_FLAGS('0'), &uart_flags);
    uart_flags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO);
    avr_ioctl(avr.get(), AVR_IOCTL_UART_SET_FLAGS('0'), &uart_flags);

    Listener listener{avr.get(), &recording, false};
    // Both callbacks are registered before the first instruction runs, so no early edge or byte is
    // missed.
    avr_irq_register_notify(avr_io_getirq(avr.get(), AVR_IOCTL_IOPORT_GETIRQ(pin.port), pin.bit), on_pin,
                            &listener);
    avr_irq_register_notify(avr_io_getirq(avr.get(), AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), on_serial,
                            &listener);

    // One instruction a call: the unoptimised builds would spend more time getting the pointer out
    // of its holder than simavr spends running the instruction.
    avr_t* const core = avr.get();
    while (core->cycle < run_cycles) {
        int state = avr_run(core);
        if (state == cpu_Done) {
            recording.halted = true;
            break;
        }
        if (state == cpu_Crashed) {
            recording.error = "the firmware crashed at cycle " + std::to_string(core->cycle);
            break;
        }
    }
    // The last step may take the core past `run_cycles`, and a halt or crash stops short of it, so
    // the real count is kept.
    recording.cycles_run = core->cycle;
    return recording;
}

} // namespace brimtone
