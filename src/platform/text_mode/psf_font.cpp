// The PSF parser. Only fonts with a Unicode table are of use here: the program draws code page 437
// codes, and the table is what says which glyph draws each of them.
#include "platform/text_mode/psf_font.h"

namespace brimtone {
namespace {

constexpr std::uint8_t kPsf1Magic0 = 0x36;
constexpr std::uint8_t kPsf1Magic1 = 0x04;
constexpr std::uint8_t kPsf1Has512 = 0x01;
constexpr std::uint8_t kPsf1HasTable = 0x02;
constexpr std::uint16_t kPsf1Separator = 0xFFFF;
constexpr std::uint16_t kPsf1Sequence = 0xFFFE;

constexpr std::uint32_t kPsf2Magic = 0x864AB572;
constexpr std::uint32_t kPsf2HasTable = 0x01;
constexpr std::uint8_t kPsf2Separator = 0xFF;
constexpr std::uint8_t kPsf2Sequence = 0xFE;
constexpr std::size_t kPsf2HeaderBytes = 32;

// Assembled byte by byte, so neither the host's byte order nor the alignment of the data matters.
// The caller makes sure that `at + 3` is within the span: parse_psf checks for 32 bytes first and
// reads no field past offset 28.
std::uint32_t little_endian_32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// Only the first character of each entry is taken: a sequence (a base with combining marks) draws
// something else than the base alone.
void read_psf1_table(std::span<const std::uint8_t> table, std::size_t glyphs, PsfFont& font)
{
    std::size_t glyph = 0;
    bool in_sequence = false;
    // A lone last byte is left unread, and entries past the last glyph are ignored, so an index
    // stored here has a bitmap.
    for (std::size_t at = 0; at + 1 < table.size() && glyph < glyphs; at += 2) {
        const std::uint16_t unit = static_cast<std::uint16_t>(table[at] | table[at + 1] << 8);
        if (unit == kPsf1Separator) {
            ++glyph;
            in_sequence = false;
        } else if (unit == kPsf1Sequence) {
            in_sequence = true;
        } else if (!in_sequence) {
            // A character listed under two glyphs keeps the first.
            font.glyph_of.try_emplace(unit, glyph);
        }
    }
}

// The same walk as for PSF1, but over UTF-8. The two marks, 0xFF and 0xFE, can't occur in UTF-8,
// so they are tested before a byte is taken as a lead.
void read_psf2_table(std::span<const std::uint8_t> table, std::size_t glyphs, PsfFont& font)
{
    std::size_t glyph = 0;
    bool in_sequence = false;
    for (std::size_t at = 0; at < table.size() && glyph < glyphs;) {
        const std::uint8_t lead = table[at];
        if (lead == kPsf2Separator || lead == kPsf2Sequence) {
            in_sequence = lead == kPsf2Sequence;
            glyph += lead == kPsf2Separator ? 1 : 0;
            ++at;
            continue;
        }
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A character cut off by the end of the table ends the walk; the entries before it stay.
        if (at + length > table.size())
            break;
        // The mask keeps the lead's payload bits. For E2 96 88 the length is 3 and the mask 0x0F:
        // 0x2, then 0x96, then 0x2588.
        char32_t character = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i)
            character = character << 6 | (table[at + i] & 0x3Fu);
        if (!in_sequence)
            font.glyph_of.try_emplace(character, glyph);
        at += length;
    }
}

} // namespace

// The span points into `bitmaps`, so it holds only while the font lives and its bitmaps are
// unchanged.
std::optional<std::span<const std::uint8_t>> PsfFont::glyph(char32_t character) const
{
    const auto found = glyph_of.find(character);
    if (found == glyph_of.end())
        return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(height * bytes_per_row);
    return std::span(bitmaps).subspan(found->second * size, size);
}

// Both formats are reduced to the same few values, then share the size checks, the copy of the
// bitmaps and the hand-over of the remaining bytes to a table reader.
PsfFont parse_psf(std::span<const std::uint8_t> bytes)
{
    PsfFont font;
    std::size_t glyphs = 0;
    std::size_t header = 0;
    bool has_table = false;
    if (bytes.size() >= 4 && bytes[0] == kPsf1Magic0 && bytes[1] == kPsf1Magic1) {
        glyphs = (bytes[2] & kPsf1Has512) != 0 ? 512 : 256;
        has_table = (bytes[2] & kPsf1HasTable) != 0;
        font.width = 8;
        font.height = bytes[3];
        font.bytes_per_row = 1;
        header = 4;
    } else if (bytes.size() >= kPsf2HeaderBytes && little_endian_32(bytes, 0) == kPsf2Magic) {
        header = little_endian_32(bytes, 8);
        has_table = (little_endian_32(bytes, 12) & kPsf2HasTable) != 0;
        glyphs = little_endian_32(bytes, 16);
        const std::uint32_t glyph_bytes = little_endian_32(bytes, 20);
        font.height = static_cast<int>(little_endian_32(bytes, 24));
        font.width = static_cast<int>(little_endian_32(bytes, 28));
        // Rows are padded to whole bytes: a width of 9 takes 2.
        font.bytes_per_row = (font.width + 7) / 8;
        // The limits keep a glyph within 512 bytes. The header's lower bound also keeps a PSF2
        // header from being 4, the value that marks PSF1 further down.
        if (font.width <= 0 || font.height <= 0 || font.width > 64 || font.height > 64 ||
            glyph_bytes != static_cast<std::uint32_t>(font.height * font.bytes_per_row) ||
            header < kPsf2HeaderBytes)
            throw FontError("its glyph size is not one a console font has");
    } else {
        throw FontError("it is not a PSF console font");
    }
    // Reached by a PSF1 height byte of 0; the PSF2 branch has already refused that.
    if (font.height <= 0)
        throw FontError("its glyphs have no rows");
    const std::size_t bitmap_bytes = glyphs * static_cast<std::size_t>(font.height * font.bytes_per_row);
    // With 256 glyphs of 16 one-byte rows, a PSF1 file needs at least 4 + 4096 bytes.
    if (glyphs == 0 || glyphs > 65536 || header + bitmap_bytes > bytes.size())
        throw FontError("it ends before its last glyph");
    if (!has_table)
        throw FontError("it has no Unicode table");
    // Copied, so the font doesn't depend on the caller's bytes.
    font.bitmaps.assign(bytes.begin() + static_cast<std::ptrdiff_t>(header),
                        bytes.begin() + static_cast<std::ptrdiff_t>(header + bitmap_bytes));
    const std::span<const std::uint8_t> table = bytes.subspan(header + bitmap_bytes);
    if (header == 4)
        read_psf1_table(table, glyphs, font);
    else
        read_psf2_table(table, glyphs, font);
    return font;
}

} // namespace brimtone
