// What the PC's keyboard gives for a key pressed with Shift, Ctrl or Alt held: the one table that
// every front-end reads, whether its keys arrive as a terminal's sequences, a window system's key
// events or a browser's key names. Each front-end only says which key it saw.
#pragma once

#include <cstdint>
#include <optional>

#include "console/key_input.h"

namespace brimtone {

// The shift keys held with a key.
struct ShiftKeys {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The one of them that the PC's keyboard takes into account: Alt before Ctrl before Shift, so
// Ctrl+Alt with a key gives what Alt with it gives.
enum class Shift : std::uint8_t { none, shift, ctrl, alt };
Shift taken_shift(ShiftKeys held);

// The keys that type no printable character, in the order a reader meets them on a keyboard.
enum class NamedKey : std::uint8_t {
    escape,
    backspace,
    tab,
    enter,
    up,
    down,
    right,
    left,
    home,
    end,
    insert,
    del,
    page_up,
    page_down,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    print_screen,
    scroll_lock,
    num_lock,
    pause,
};

// F1 and the `index` keys after it, `index` 0 to 11.
NamedKey function_key(unsigned index);

// What a named key gives with `held`; nothing where the PC gives no key for it (NumLock alone,
// which only switches its lock).
std::optional<Key> named_key(NamedKey key, ShiftKeys held);

// Ctrl with a key of the typing block, known by the character it types (a letter in either
// case): the control character or extended key, or nothing where the PC has none.
std::optional<Key> ctrl_character(char32_t code);

// Alt with the key of the typing block at `make_code`, its place in scan code set 1: the PC gives
// the place itself, but for the digit row, which has a run of its own.
std::optional<Key> alt_key_at(std::uint8_t make_code);
// The same for the key that types `code` on the PC's US keyboard, unshifted (a letter in either
// case), for front-ends that only see characters.
std::optional<Key> alt_character(char32_t code);

} // namespace brimtone
