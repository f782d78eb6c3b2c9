// The PSF loader on fonts built byte by byte, and the code page assembled from the real console
// fonts of the set-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text_mode/psf_font.h"
#include "platform/text_mode/text_mode_font.h"
#include "platform/window/console_font_files.h"

namespace brimtone {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append_utf16(Bytes& bytes, std::uint16_t unit)
{
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// 256 glyphs of `height` rows, glyph g's rows all g; the table maps glyph 65 to 'A' and U+0391,
// glyph 66 to a sequence (B with a combining mark) only, glyph 67 to 'C'.
Bytes psf1_font(int height, bool with_table)
{
    Bytes bytes = {0x36, 0x04, static_cast<std::uint8_t>(with_table ? 0x02 : 0x00),
                   static_cast<std::uint8_t>(height)};
    for (int glyph = 0; glyph < 256; ++glyph)
        bytes.insert(bytes.end(), static_cast<std::size_t>(height), static_cast<std::uint8_t>(glyph));
    for (int glyph = 0; glyph < 256 && with_table; ++glyph) {
        if (glyph == 65) {
            append_utf16(bytes, 'A');
            append_utf16(bytes, 0x0391);
        } else if (glyph == 66) {
            append_utf16(bytes, 0xFFFE);
            append_utf16(bytes, 'B');
            append_utf16(bytes, 0x0301);
        } else if (glyph == 67) {
            append_utf16(bytes, 'C');
        }
        append_utf16(bytes, 0xFFFF);
    }
    return bytes;
}

void append_32(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

TEST(PsfFont, VersionOneTableGivesEachCharacterItsGlyph)
{
    const PsfFont font = parse_psf(psf1_font(16, true));
    EXPECT_EQ(font.width, 8);
    EXPECT_EQ(font.height, 16);
    ASSERT_TRUE(font.glyph(U'A'));
    EXPECT_EQ((*font.glyph(U'A'))[0], 65);
    EXPECT_EQ((*font.glyph(U'\u0391'))[15], 65);
    EXPECT_EQ((*font.glyph(U'C'))[7], 67);
    // A glyph named only by a sequence does not draw the sequence's first character alone.
    EXPECT_FALSE(font.glyph(U'B'));
    EXPECT_FALSE(font.glyph(U'Z'));
}

TEST(PsfFont, VersionTwoTableIsReadAsUtf8)
{
    Bytes bytes;
    append_32(bytes, 0x864AB572);
    append_32(bytes, 0);  // version
    append_32(bytes, 32); // header size
    append_32(bytes, 1);  // has a table
    append_32(bytes, 2);  // glyphs
    append_32(bytes, 32); // bytes per glyph
    append_32(bytes, 16); // height
    append_32(bytes, 10); // width: two bytes a row
    for (int glyph = 0; glyph < 2; ++glyph)
        bytes.insert(bytes.end(), 32, static_cast<std::uint8_t>(0xA0 + glyph));
    const Bytes table = {'x', 0xFF, 0xE2, 0x95, 0x94, 0xFF}; // glyph 1 is U+2554
    bytes.insert(bytes.end(), table.begin(), table.end());

    const PsfFont font = parse_psf(bytes);
    EXPECT_EQ(font.width, 10);
    EXPECT_EQ(font.bytes_per_row, 2);
    ASSERT_TRUE(font.glyph(U'\u2554'));
    EXPECT_EQ((*font.glyph(U'\u2554'))[31], 0xA1);
    EXPECT_EQ((*font.glyph(U'x'))[0], 0xA0);
}

TEST(PsfFont, RefusesWhatIsNoUsableFont)
{
    Bytes cut = psf1_font(16, true);
    cut.resize(4 + 100 * 16);
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"no table", psf1_font(16, false)},
        {"cut short", cut},
        {"no font at all", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"empty", Bytes{}},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_THROW(parse_psf(bytes), FontError) << name;
}

TEST(PsfFont, MissingFileIsNamedInTheError)
{
    try {
        load_psf("/nonexistent/font.psf.gz");
        FAIL() << "no error";
    } catch (const FontError& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/font.psf.gz"), std::string::npos)
            << error.what();
    }
}

TEST(TextModeFont, AFontOfAnotherSizeIsRefused)
{
    EXPECT_THROW(text_mode_font_from({parse_psf(psf1_font(14, true))}), FontError);
}

TEST(TextModeFont, ACodeNoFontDrawsIsRefused)
{
    EXPECT_THROW(text_mode_font_from({parse_psf(psf1_font(16, true))}), FontError);
}

class RealFont : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            font_ = load_text_mode_font();
        } catch (const FontError& error) {
            GTEST_SKIP() << error.what();
        }
    }
    TextModeFont font_{};
};

// Bit 0 is the glyph's eighth column, bit 7 its first.
TEST_F(RealFont, BoxLinesAndPicturesAreTheVgaGlyphs)
{
    // The horizontal line runs the full width on one or two rows, and nothing else is set.
    const GlyphRows& line = font_[196];
    int full_rows = 0;
    for (std::uint8_t row : line) {
        EXPECT_TRUE(row == 0 || row == 0xFF) << int{row};
        full_rows += row == 0xFF ? 1 : 0;
    }
    EXPECT_GE(full_rows, 1);
    // The double vertical of code 186 is the same two strokes on every row, top to bottom.
    for (std::uint8_t row : font_[186]) {
        EXPECT_EQ(row, font_[186][0]);
        EXPECT_NE(row, 0);
    }
    // Code 16 is a solid pointer to the right, widest in its middle, not an arrow.
    int widest = 0;
    for (std::uint8_t row : font_[16])
        widest = std::max(widest, __builtin_popcount(row));
    EXPECT_GE(widest, 6);
    EXPECT_EQ(font_[16][0], 0);
    // Code 0, the blank and code 255 draw nothing; 219 is a full block.
    for (int code : {0, 32, 255})
        for (std::uint8_t row : font_[static_cast<std::size_t>(code)])
            EXPECT_EQ(row, 0) << code;
    for (std::uint8_t row : font_[219])
        EXPECT_EQ(row, 0xFF);
    // Letters differ from one another: the table did not map them all onto one glyph.
    EXPECT_NE(font_['A'], font_['B']);
    EXPECT_NE(font_[134], font_['a']); // a with a ring above, from the second font
}

} // namespace
} // namespace brimtone
