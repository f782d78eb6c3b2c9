// Paints cells into the picture as the adapter's character generator does.
#include "platform/text_mode/text_mode_picture.h"

#include <algorithm>

namespace brimtone {
namespace {

// The adapter repeats a glyph's eighth column in the ninth only for these codes, so that the
// horizontal lines of the box-drawing characters join; every other glyph gets a blank column.
constexpr bool extends_into_ninth_column(std::uint8_t code) { return code >= 0xC0 && code <= 0xDF; }

} // namespace

int picture_height(int scale, PixelAspect aspect)
{
    // Multiplying before dividing keeps the division exact: at scale 1 the 4:3 height is 720 * 3 /
    // 4 = 540, against 400 for square pixels.
    return aspect == PixelAspect::four_by_three ? scale * kPictureWidth * 3 / 4 : scale * kPictureHeight;
}

TimerClocks next_blink_flip(TimerClocks now, bool cursor_blinks)
{
    // A cell's half period is exactly two of the cursor's, so each cell flip falls on a cursor
    // flip and the shorter period covers both.
    const TimerClocks half = cursor_blinks ? kCursorBlinkHalfClocks : kCellBlinkHalfClocks;
    // A `now` that lies exactly on a flip gives the following one, so the result is always later
    // than `now`.
    return (now / half + 1) * half;
}

// The font is kept by reference, so it must outlive the picture.
TextModePicture::TextModePicture(const TextModeFont& font)
    : font_(font), pixels_(static_cast<std::size_t>(kPictureWidth * kPictureHeight))
{
}

bool TextModePicture::paint(const Screen& screen, BlinkPhase phase)
{
    // A cursor column beyond the last one is drawn in the last.
    const int cursor_column = std::min(screen.cursor_column(), kScreenColumns);
    std::uint8_t cursor_first_line = kCellHeight;
    if (screen.cursor_shape() == CursorShape::underline)
        cursor_first_line = kUnderlineFirstLine;
    else if (screen.cursor_shape() == CursorShape::half_block)
        cursor_first_line = kHalfBlockFirstLine;
    // This depends on the shape, not on the phase, so it stays true through the hidden half of the
    // blink and callers still learn that a flip is to come.
    cursor_shown_ = cursor_first_line < kCellHeight;

    rows_changed_.reset();
    cells_blink_ = false;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell& cell = screen.cell(row, column);
            cells_blink_ = cells_blink_ || cell.blink;
            Look look{cell.code, cell.foreground, cell.background, kCellHeight};
            // A hidden blinking cell shows its background only; the cursor still blinks over it.
            if (cell.blink && !phase.cells_shown)
                look.foreground = look.background;
            if (row == screen.cursor_row() && column == cursor_column && phase.cursor_shown)
                look.cursor_first_line = cursor_first_line;
            Look& drawn = drawn_[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
            // Until the first paint ends, `drawn_` holds only defaults, so no cell may be skipped
            // on a match with it.
            if (painted_ && drawn == look)
                continue;
            draw(row, column, look);
            drawn = look;
            rows_changed_.set(static_cast<std::size_t>(row - 1));
        }
    }
    painted_ = true;
    return rows_changed_.any();
}

void TextModePicture::draw(int row, int column, const Look& look)
{
    const std::uint32_t ink = kVgaPalette[look.foreground & 15u];
    const std::uint32_t paper = kVgaPalette[look.background & 15u];
    const GlyphRows& glyph = font_[look.code];
    const bool ninth = extends_into_ninth_column(look.code);
    // Rows and columns count from 1: row 2, column 3 starts at pixel 1 * 16 * 720 + 2 * 9 = 11538.
    std::uint32_t* top =
        pixels_.data() +
        static_cast<std::ptrdiff_t>((row - 1) * kCellHeight * kPictureWidth + (column - 1) * kCellWidth);
    for (int line = 0; line < kCellHeight; ++line) {
        std::uint32_t* out = top + static_cast<std::ptrdiff_t>(line * kPictureWidth);
        const bool cursor_line = line >= look.cursor_first_line && line <= kCursorLastLine;
        const unsigned bits = glyph[static_cast<std::size_t>(line)];
        for (int x = 0; x < kGlyphWidth; ++x)
            out[x] = cursor_line || (bits & (0x80u >> x)) != 0 ? ink : paper;
        // Bit 0 is the glyph's eighth column, repeated here for the line-drawing codes; the cursor
        // spans all nine columns whatever the code.
        out[kGlyphWidth] = cursor_line || (ninth && (bits & 1u) != 0) ? ink : paper;
    }
}

} // namespace brimtone
