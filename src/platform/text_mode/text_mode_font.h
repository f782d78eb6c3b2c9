// The 256 glyphs of code page 437 in the VGA's 8x16 character box, taken from Debian's console
// fonts through their Unicode tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_mode/psf_font.h"

namespace brimtone {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// Row after row of each code's glyph, the leftmost pixel in bit 7.
using GlyphRows = std::array<std::uint8_t, kGlyphHeight>;
using TextModeFont = std::array<GlyphRows, 256>;

// The VGA-derived fonts of console-setup-linux. No one of them holds every glyph of the code page:
// the first has all but four letters, and draws the pointers of codes 16 and 17 as the VGA did
// (the second has arrows in their place); the second has the four letters.
inline const std::vector<std::string> kTextModeFontFiles = {
    "/usr/share/consolefonts/FullGreek-VGA16.psf.gz",
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
};

// Each code's glyph from the first font that draws its character. Throws FontError when a font is
// not 8x16 or no font draws some code.
TextModeFont text_mode_font_from(const std::vector<PsfFont>& fonts);

} // namespace brimtone
