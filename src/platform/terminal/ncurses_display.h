// The text screen shown on a terminal through ncursesw: code page 437 glyphs, PC colours and
// blink, the cursor and its shape, the border colour around a screen centred in a larger terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/display.h"
#include "console/screen.h"
#include "platform/process/signals.h"
#include "platform/terminal/key_gate.h"
#include "platform/terminal/terminal_title.h"

namespace brimtone {

// A place on the terminal, 0-based, as the terminal counts it.
struct TerminalPosition {
    int row = 0;
    int column = 0;
};

// A terminal's size in cells.
struct TerminalSize {
    int height = 0;
    int width = 0;
};

// The terminal's size as its driver says, bounded to the most the display takes in; `fallback`,
// bounded too, where the driver says nothing.
TerminalSize bounded_terminal_size(int tty_fd, TerminalSize fallback);

// How the sixteen PC colours reach the terminal.
enum class ColourDepth {
    none,    // reverse and bold stand in for colours
    eight,   // the bright colours 8 to 15 show as bold
    sixteen, // all sixteen have colours of their own
};

// The ANSI colour number (0 black, 1 red, ..., 4 blue; 8 to 15 bright) of a PC colour 0 to 15.
int ansi_colour(int pc_colour);

// A printable ASCII character that reads like the glyph of `code` (box lines as + - | =, the
// diamond as *, accented letters as their base letter), for a locale that cannot show the glyph.
char glyph_stand_in(std::uint8_t code);

class NcursesDisplay final : public Display {
public:
    // Over the ncurses screen that is current; `tty_fd` is the terminal it writes to, and
    // `signals` tells of its resizes and of stops; `gate` is held while the notice stands in for
    // the screen. Both must outlive the display. Glyphs that the locale's character set cannot
    // encode are drawn as their stand-ins.
    NcursesDisplay(int tty_fd, Signals& signals, KeyGate& gate);

    void present(const Screen& screen) override;
    void show_title(std::string_view title) override;
    // What gives the terminal its own title back; empty when the run showed none.
    std::string give_back_title() { return title_.give_back(); }

    // Where the cursor belongs once the run is over: at the shown screen's cursor, or below the
    // notice when the terminal was too small.
    TerminalPosition end_position() const { return end_position_; }
    // The lowest terminal row that shows anything of the picture or the notice: below it a run
    // cut short leaves the shell's prompt on a line of its own.
    int lowest_shown_row() const;
    // Stops every later present from touching the terminal, which has been given back.
    void detach() { attached_ = false; }

private:
    // Follows a resize, and after a stop redraws everything: the terminal's size and contents
    // are unknown then.
    void follow_terminal();
    void show_notice();
    void fill_surround(int border);
    // True when any cell had to be written.
    bool draw_changed_cells(const Screen& screen);
    void show_cursor_shape(CursorShape shape);
    struct Look {
        std::uint32_t attributes = 0; // ncurses attributes
        short pair = 0;
    };
    // How a PC foreground and background show on this terminal.
    Look look_of(int foreground, int background, bool blink);
    short pair_for(int foreground_ansi, int background_ansi);
    void write_raw(std::string_view bytes) const;

    int tty_fd_ = -1;
    TerminalTitle title_;
    Signals& signals_;
    KeyGate& gate_;
    bool attached_ = true;
    int rows_ = 0;
    int columns_ = 0;
    TerminalPosition origin_{};
    ColourDepth depth_ = ColourDepth::none;
    // What each code is drawn as on this terminal.
    std::array<char32_t, 256> glyphs_{};

    // What the terminal shows, so that only changed cells are written. `drawn_valid_` is false
    // when the terminal's contents are unknown (at the start, after a resize or the notice).
    std::array<Cell, kScreenRows * kScreenColumns> drawn_{};
    bool drawn_valid_ = false;
    // The screen last drawn whole, and its generation then.
    const Screen* drawn_screen_ = nullptr;
    std::uint64_t drawn_generation_ = 0;
    int drawn_border_ = -1;
    bool notice_shown_ = false;
    CursorShape shown_shape_ = CursorShape::hidden;
    bool shape_known_ = false;
    TerminalPosition end_position_{};

    // Colour pairs are handed out on first use; 0 means none yet.
    std::array<short, 16 * 16> pairs_{};
    short next_pair_ = 1;
};

} // namespace brimtone
