// The text screen as the VGA scans it out in its 80x25 text mode: 9x16 character cells, 720x400
// pixels in the sixteen colours of its palette, blinking cells and the blinking cursor.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "console/screen.h"
#include "console/timer_clock.h"
#include "platform/text_mode/text_mode_font.h"

namespace brimtone {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;
inline constexpr int kPictureWidth = kScreenColumns * kCellWidth;
inline constexpr int kPictureHeight = kScreenRows * kCellHeight;

enum class PixelAspect {
    // The 720x400 picture filled a 4:3 monitor, so its pixels were taller than wide.
    four_by_three,
    square,
};

// The border the adapter draws around the picture, in picture pixels at each side.
inline constexpr int kBorderPixels = 8;

// The picture's height on the output at a whole factor.
int picture_height(int scale, PixelAspect aspect);

// 0xRRGGBB. The adapter's brown is dark yellow with its green halved, not 0xAAAA00.
inline constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The cursor's scan lines in the 16-line cell, as the VGA's text mode sets them up.
inline constexpr int kUnderlineFirstLine = 13;
inline constexpr int kHalfBlockFirstLine = 7;
inline constexpr int kCursorLastLine = 14;

// The adapter counts its blink in frames of its 70 Hz refresh: blinking cells show for 16 frames
// and hide for 16, the cursor shows and hides every 8.
inline constexpr TimerClocks kCursorBlinkHalfClocks = kTimerHz * 8 / 70;
inline constexpr TimerClocks kCellBlinkHalfClocks = 2 * kCursorBlinkHalfClocks;

struct BlinkPhase {
    bool cells_shown = true;
    bool cursor_shown = true;

    static BlinkPhase at(TimerClocks now)
    {
        return {now / kCellBlinkHalfClocks % 2 == 0, now / kCursorBlinkHalfClocks % 2 == 0};
    }
};

// The first moment after `now` at which a blink phase flips.
TimerClocks next_blink_flip(TimerClocks now, bool cursor_blinks);

class TextModePicture {
public:
    explicit TextModePicture(const TextModeFont& font);

    // Draws the cells whose look differs from the last paint. True when any pixel changed.
    bool paint(const Screen& screen, BlinkPhase phase);
    // Row after row of 0xRRGGBB pixels.
    std::span<const std::uint32_t> pixels() const { return pixels_; }
    // The text rows (bit 0 for row 1) in which the last paint changed any pixel, so that a
    // front-end hands on only those.
    const std::bitset<kScreenRows>& rows_changed() const { return rows_changed_; }
    // Whether the last painted screen shows anything that a blink phase changes.
    bool cells_blink() const { return cells_blink_; }
    bool cursor_shown() const { return cursor_shown_; }

private:
    // What decides a cell's pixels.
    struct Look {
        std::uint8_t code = 0;
        std::uint8_t foreground = 0;
        std::uint8_t background = 0;
        std::uint8_t cursor_first_line = kCellHeight; // kCellHeight: no cursor in the cell

        friend bool operator==(const Look&, const Look&) = default;
    };
    void draw(int row, int column, const Look& look);

    const TextModeFont& font_;
    std::vector<std::uint32_t> pixels_;
    std::array<Look, kScreenRows * kScreenColumns> drawn_{};
    std::bitset<kScreenRows> rows_changed_;
    bool painted_ = false;
    bool cells_blink_ = false;
    bool cursor_shown_ = false;
};

} // namespace brimtone
