// The PC keys of what xterm-compatible terminals (xterm, VTE, rxvt, the Linux console, kitty's
// keyboard protocol) send: tables from the sequences' final bytes, numbers and modifiers to the
// characters and scan codes of a PC keyboard. The key decoder frames the bytes and asks here what
// each sequence means; nothing here keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "console/key_input.h"

namespace brimtone {

// One parameter of a control sequence with its first sub-parameter (the kitty event type).
struct SequenceParameter {
    std::uint32_t value = 0;
    std::uint32_t sub = 0;
};

// A byte that arrived on its own, outside any sequence or multibyte character.
Key byte_key(std::uint8_t byte);
// A character that arrived as UTF-8; nothing when the code page lacks it, for then it cannot be
// typed into the program at all.
std::optional<Key> unicode_key(char32_t code_point);
// The Linux console's F1 to F5, ESC [ [ and a final byte 'A' to 'E'.
std::optional<Key> linux_function_key(std::uint8_t final_byte, bool alt_prefix);
// ESC [, the parameters and the final byte; `alt_prefix` when an extra ESC came before.
std::optional<Key> csi_key(std::uint8_t final_byte, std::span<const SequenceParameter> parameters,
                           bool alt_prefix);
// ESC O, an optional modifier parameter (0 when none came) and the final byte.
std::optional<Key> ss3_key(std::uint8_t final_byte, std::uint32_t modifier_parameter, bool alt_prefix);

} // namespace brimtone
