// The keyboard as the console sees it: decoded keys, read without waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/timer_clock.h"

namespace brimtone {

enum class KeyKind : std::uint8_t {
    character, // code is the character code 1 to 255
    extended,  // code is the PC scan code (F1 59, up arrow 72, Alt+A 30)
    ctrl_break,
    pause, // Ctrl+NumLock, or a Pause key where the terminal reports one
};

struct Key {
    KeyKind kind = KeyKind::character;
    std::uint8_t code = 0;

    friend bool operator==(const Key&, const Key&) = default;
};

// A key with the moment its first byte reached the program: a key the decoder could only settle
// later (a lone Esc) still went down when it was typed.
struct KeyPress {
    Key key;
    TimerClocks pressed_at = 0;
};

class KeyInput {
public:
    virtual ~KeyInput() = default;

    // Appends up to `most` of the keys that have arrived, in arrival order; never blocks. The rest
    // wait for the next call, in a store of fixed size or still unread in the system. A lone Esc
    // is delivered once its escape timeout has passed.
    virtual void read_keys(std::vector<KeyPress>& out, std::size_t most) = 0;
    // Blocks until input arrives or `deadline` passes (on the console's clock). True when input
    // arrived, whether or not it has completed a key yet, and at once while keys wait unread.
    virtual bool wait_for_input(TimerClocks deadline) = 0;
    // The number of a signal that asks the run to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT, or the
    // terminal gone), or 0. The handlers only record it; the program thread ends the run.
    virtual int termination_signal() const = 0;
    // When the latest key went down, among those read or waited for so far, whether or not it gave
    // a key: Shift, Ctrl, Alt and the lock keys alone give none, yet end a pause as any key does.
    // Nothing before the first. Only an input that sees the keys themselves knows; a terminal
    // sends nothing for those.
    virtual std::optional<TimerClocks> last_press_at() const { return std::nullopt; }
};

} // namespace brimtone
