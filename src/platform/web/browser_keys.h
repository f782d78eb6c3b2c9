// A browser's key presses read as a PC keyboard: KeyboardEvent.code (the key's place) as the PC's
// scan code, the shift states through the PC's one key table, characters as the layout types them.
#pragma once

#include <optional>
#include <string_view>

#include "console/key_input.h"
#include "console/pc_key_map.h"

namespace brimtone {

struct BrowserKeyEvent {
    // KeyboardEvent.code: "KeyA", "Digit1", "ShiftLeft", "NumpadEnter".
    std::string_view code;
    // The one character the layout types for the press (KeyboardEvent.key), or 0 for none ("Dead",
    // "Enter", "Shift").
    char32_t typed = 0;
    // Alt and Ctrl as the PC knows them: AltGr, which types characters on most layouts, is neither.
    ShiftKeys held;
    bool num_lock = false;
    // The browser's own repeat of a held key.
    bool repeat = false;
};

struct BrowserKeyPress {
    // A key of the PC keyboard went down: every such press ends a Sleep, Shift alone included.
    // A repeat is no new press.
    bool went_down = false;
    // What the PC gives for it; nothing for shift and lock keys.
    std::optional<Key> key;
};

BrowserKeyPress pc_key_press(const BrowserKeyEvent& event);

} // namespace brimtone
