// Assembles the code page's glyphs from the console fonts.
#include "platform/text_mode/text_mode_font.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "console/cp437.h"

namespace brimtone {
namespace {

// Characters the fonts draw under a neighbouring name: the PC's pointers are the same triangles as
// the Unicode pointers, and the no-break space at code 255 is a blank.
struct StandIn {
    char32_t character;
    char32_t stand_in;
};
constexpr std::array kStandIns = std::to_array<StandIn>({
    {U'\u25BA', U'\u25B6'},
    {U'\u25BA', U'\u25B8'},
    {U'\u25C4', U'\u25C0'},
    {U'\u25C4', U'\u25C2'},
    {U'\u00A0', U' '},
});

std::optional<std::span<const std::uint8_t>> find_glyph(const std::vector<PsfFont>& fonts, char32_t character)
{
    for (const PsfFont& font : fonts) {
        if (auto glyph = font.glyph(character))
            return glyph;
    }
    for (const StandIn& stand_in : kStandIns) {
        if (stand_in.character != character)
            continue;
        for (const PsfFont& font : fonts) {
            if (auto glyph = font.glyph(stand_in.stand_in))
                return glyph;
        }
    }
    return std::nullopt;
}

} // namespace

TextModeFont text_mode_font_from(const std::vector<PsfFont>& fonts)
{
    for (const PsfFont& font : fonts) {
        if (font.width != kGlyphWidth || font.height != kGlyphHeight)
            throw FontError("a console font of 8x16 pixels is needed, and one is " +
                            std::to_string(font.width) + "x" + std::to_string(font.height));
    }
    TextModeFont glyphs{};
    for (int code = 0; code < 256; ++code) {
        const char32_t character = cp437_to_unicode(static_cast<std::uint8_t>(code));
        const auto glyph = find_glyph(fonts, character);
        if (!glyph)
            throw FontError("no console font draws code " + std::to_string(code) +
                            " of the PC character set");
        std::copy(glyph->begin(), glyph->end(), glyphs[static_cast<std::size_t>(code)].begin());
    }
    return glyphs;
}

} // namespace brimtone
