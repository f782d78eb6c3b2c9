// The 80x25 text screen: cells, cursor, current colours and the printing rules. Pure state: it
// does no I/O, a Display reads it.
#pragma once

#include <array>
#include <cstdint>

#include "console/text.h"

namespace brimtone {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
// Rows 1 to 24 scroll; row 25 never moves.
inline constexpr int kScrollBottomRow = 24;
// The cursor column after a character in column 80: the next character starts a new line.
inline constexpr int kPendingWrapColumn = 81;

struct Cell {
    std::uint8_t code = ' ';
    std::uint8_t foreground = 7; // 0 to 15
    std::uint8_t background = 0; // 0 to 7
    bool blink = false;

    friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape { hidden, underline, half_block };

class Screen {
public:
    Screen();

    // Blanks all 25 rows in the current colours and homes the cursor; the border is untouched.
    void clear();
    // Range-checked by the caller: foreground 0 to 31 (16 up blink), background 0 to 15, border 0 to 15.
    void set_foreground(int foreground);
    void set_background(int background);
    void set_border(int border);
    // Range-checked by the caller: row 1 to 25, column 1 to 80. Clears a pending wrap.
    void move_cursor(int row, int column);

    // One print item: moved to a new line first when it does not fit and the cursor is not in
    // column 1, then written with wrapping at column 80, then a new line with LineEnd::yes.
    void print_item(TextView item, LineEnd end);
    // One character at the cursor with the printing rules (pending wrap, scrolling).
    void write_character(std::uint8_t code);
    // Each character of `text` as write_character writes it: no item rule, no line end.
    void write_text(TextView text);
    void new_line();
    // Blanks the cursor's row from the cursor to its end in the current colours; the printing
    // rules never do, so a line of the program's own that must not stand beside older text does.
    void clear_rest_of_row();

    const Cell& cell(int row, int column) const; // 1-based
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; } // 81 is the pending wrap
    int foreground() const { return foreground_; }
    int background() const { return background_; }
    int border() const { return border_; }
    CursorShape cursor_shape() const { return cursor_shape_; }
    void set_cursor_shape(CursorShape shape);

    // Grows with every change a viewer could see; lets a Display or an idle test skip work.
    std::uint64_t generation() const { return generation_; }

private:
    void scroll_up();
    Cell blank() const;

    std::array<Cell, kScreenRows * kScreenColumns> cells_{};
    int cursor_row_ = 1;
    int cursor_column_ = 1;
    int foreground_ = 7;
    int background_ = 0;
    int border_ = 0;
    CursorShape cursor_shape_ = CursorShape::hidden;
    std::uint64_t generation_ = 0;
};

} // namespace brimtone
