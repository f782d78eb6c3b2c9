// The PC character set: each of the 256 codes drawn as one Unicode character, and back.
#pragma once

#include <cstdint>
#include <optional>

namespace brimtone {

// The glyph of a code; codes 0 to 31 and 127 are pictures, never control characters.
char32_t cp437_to_unicode(std::uint8_t code);

// The code of a typed character, where the code page has one. ASCII maps to itself.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

} // namespace brimtone
