// Console fonts in the PC Screen Font format, versions 1 and 2: glyph bitmaps with the table of the
// Unicode characters that each glyph draws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace brimtone {

struct FontError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PsfFont {
    int width = 0;
    int height = 0;
    // Glyph after glyph, each `height` rows of `bytes_per_row` bytes, the leftmost pixel in bit 7.
    int bytes_per_row = 0;
    std::vector<std::uint8_t> bitmaps;
    std::unordered_map<char32_t, std::size_t> glyph_of;

    // The rows of the glyph that draws `character`, or nothing when the font has none.
    std::optional<std::span<const std::uint8_t>> glyph(char32_t character) const;
};

// Throws FontError naming what is wrong with the bytes.
PsfFont parse_psf(std::span<const std::uint8_t> bytes);

} // namespace brimtone
