// The 80x25 text screen model: where each printed code lands, when lines wrap and scroll, and a
// generation count that tells a viewer whether anything it could see has changed.
#include "console/screen.h"

#include <algorithm>
#include <cstddef>

namespace brimtone {
namespace {

constexpr std::size_t kColumns = kScreenColumns;

std::size_t cell_index(int row, int column)
{
    return static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1);
}

} // namespace

Screen::Screen() = default;

Cell Screen::blank() const
{
    // Of the background only the lower three bits reach a cell; a foreground of 16 up blinks.
    return Cell{
        .code = ' ',
        .foreground = static_cast<std::uint8_t>(foreground_ & 15),
        .background = static_cast<std::uint8_t>(background_ & 7),
        .blink = foreground_ >= 16,
    };
}

void Screen::clear()
{
    const Cell fill = blank();
    if (std::any_of(cells_.begin(), cells_.end(), [&](const Cell& c) { return c != fill; })) {
        cells_.fill(fill);
        ++generation_;
    }
    move_cursor(1, 1);
}

void Screen::set_foreground(int foreground) { foreground_ = foreground; }

void Screen::set_background(int background) { background_ = background; }

void Screen::set_border(int border)
{
    if (border == border_)
        return;
    border_ = border;
    ++generation_;
}

void Screen::set_cursor_shape(CursorShape shape)
{
    if (shape == cursor_shape_)
        return;
    cursor_shape_ = shape;
    ++generation_;
}

void Screen::move_cursor(int row, int column)
{
    // Only a real move counts as a change: a poll loop that keeps placing the cursor where it
    // already stands must still look idle.
    if (row == cursor_row_ && column == cursor_column_)
        return;
    cursor_row_ = row;
    cursor_column_ = column;
    ++generation_;
}

void Screen::print_item(TextView item, LineEnd end)
{
    const auto room = static_cast<std::size_t>(kPendingWrapColumn - cursor_column_);
    if (item.size() > room && cursor_column_ != 1)
        new_line();
    for (char code : item)
        write_character(static_cast<std::uint8_t>(code));
    if (end == LineEnd::yes)
        new_line();
}

void Screen::write_character(std::uint8_t code)
{
    if (cursor_column_ == kPendingWrapColumn)
        new_line();
    Cell written = blank();
    written.code = code;
    Cell& target = cells_[cell_index(cursor_row_, cursor_column_)];
    if (target != written) {
        target = written;
        ++generation_;
    }
    move_cursor(cursor_row_, cursor_column_ + 1);
}

void Screen::write_text(TextView text)
{
    for (char c : text)
        write_character(static_cast<std::uint8_t>(c));
}

void Screen::new_line()
{
    if (cursor_row_ >= kScrollBottomRow) {
        scroll_up();
        move_cursor(kScrollBottomRow, 1);
    } else {
        move_cursor(cursor_row_ + 1, 1);
    }
}

void Screen::clear_rest_of_row()
{
    if (cursor_column_ > kScreenColumns)
        return;
    const auto row_begin = cells_.begin() + (cursor_row_ - 1) * kScreenColumns;
    const auto from = row_begin + (cursor_column_ - 1);
    const auto row_end = row_begin + kScreenColumns;
    const Cell fill = blank();
    if (std::any_of(from, row_end, [&](const Cell& c) { return c != fill; })) {
        std::fill(from, row_end, fill);
        ++generation_;
    }
}

void Screen::scroll_up()
{
    const auto region_begin = cells_.begin();
    const auto second_row = region_begin + kScreenColumns;
    const auto last_row = region_begin + (kScrollBottomRow - 1) * kScreenColumns;
    const auto region_end = last_row + kScreenColumns;
    const Cell fill = blank();

    // Scrolling a region whose rows are all alike and already blank shows nothing new.
    const bool unchanged = std::equal(second_row, region_end, region_begin) &&
                           std::all_of(last_row, region_end, [&](const Cell& c) { return c == fill; });
    std::copy(second_row, region_end, region_begin);
    std::fill(last_row, region_end, fill);
    if (!unchanged)
        ++generation_;
}

const Cell& Screen::cell(int row, int column) const { return cells_[cell_index(row, column)]; }

} // namespace brimtone
