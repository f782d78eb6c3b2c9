// Draws the text screen model on the terminal with ncursesw. Keeps a copy of what it drew so a
// frame writes only the cells that changed; ncurses then sends the fewest bytes for those.
#define NCURSES_NOMACROS
#include "platform/terminal/ncurses_display.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "platform/process/write_all.h"
#include "platform/terminal/terminfo.h"

namespace brimtone {
namespace {

// PC colour order is blue-green-red from bit 0; ANSI order is red-green-blue.
constexpr std::array<int, 8> kAnsiOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// DECSCUSR shapes: the PC's text cursor blinks, so both shapes blink.
constexpr int kBlinkingBlock = 1;
constexpr int kBlinkingUnderline = 3;

cchar_t make_cchar(char32_t glyph, attr_t attributes, short pair)
{
    cchar_t cell{};
    const wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
    setcchar(&cell, text, attributes, pair, nullptr);
    return cell;
}

// The stand-ins of codes 0 to 31 and of 127 to 255; the rest of ASCII stands for itself.
constexpr std::string_view kLowStandIns = " oo****.#o#oodd*><|!PS_|^v><L-^v";
constexpr std::string_view kHighStandIns = "^"
                                           "CueaaaaceeeiiiAA"
                                           "EaAooouuyOUcLYPf"
                                           "aiounNao?--%%!<>"
                                           "###|++++++|+++++"
                                           "++++-++++++++=++"
                                           "+++++++++++#####"
                                           "aBGpSsutFTOd8fen"
                                           "=+><()/~o..vn2# ";
static_assert(kLowStandIns.size() == 32 && kHighStandIns.size() == 129);

bool locale_can_encode(char32_t glyph)
{
    std::array<char, MB_LEN_MAX> bytes{};
    std::mbstate_t state{};
    return std::wcrtomb(bytes.data(), static_cast<wchar_t>(glyph), &state) != static_cast<std::size_t>(-1);
}

// Breaks the notice at blanks so that no word is cut at the terminal's edge.
std::vector<std::string> wrap_words(const std::string& text, int width)
{
    std::vector<std::string> wrapped;
    std::string current;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        if (!current.empty() && static_cast<int>(current.size() + 1 + word.size()) > width) {
            wrapped.push_back(current);
            current.clear();
        }
        current += current.empty() ? word : " " + word;
    }
    if (!current.empty())
        wrapped.push_back(current);
    return wrapped;
}

// The most of a terminal the display takes in. The picture is 80x25 with a border around it; what
// a larger terminal claims would only cost memory and time, for ncurses keeps several copies of
// every cell. A terminal larger still shows the picture centred in this much of its top left.
constexpr int kMaxRows = 150;
constexpr int kMaxColumns = 500;

// Sizes ncurses to the terminal as its driver says, bounded; LINES and COLUMNS in the
// environment are not asked, and where the driver says nothing the size stays.
void fit_to_terminal(int tty_fd)
{
    const TerminalSize size = bounded_terminal_size(tty_fd, {LINES, COLS});
    if (size.height != LINES || size.width != COLS)
        resizeterm(size.height, size.width);
}

} // namespace

TerminalSize bounded_terminal_size(int tty_fd, TerminalSize fallback)
{
    winsize driver{};
    TerminalSize size = fallback;
    if (ioctl(tty_fd, TIOCGWINSZ, &driver) == 0 && driver.ws_row > 0 && driver.ws_col > 0)
        size = {driver.ws_row, driver.ws_col};
    return {std::min(size.height, kMaxRows), std::min(size.width, kMaxColumns)};
}

char glyph_stand_in(std::uint8_t code)
{
    if (code < 32)
        return kLowStandIns[code];
    if (code >= 127)
        return kHighStandIns[code - 127u];
    return static_cast<char>(code);
}

int ansi_colour(int pc_colour)
{
    return kAnsiOfPcColour[static_cast<std::size_t>(pc_colour & 7)] + (pc_colour & 8);
}

NcursesDisplay::NcursesDisplay(int tty_fd, Signals& signals, KeyGate& gate)
    : tty_fd_(tty_fd), title_(TerminalTitle::for_terminal(std::getenv("TERM"))), signals_(signals),
      gate_(gate)
{
    if (has_colors() && start_color() == OK) {
        depth_ = COLORS >= 16 ? ColourDepth::sixteen : COLORS >= 8 ? ColourDepth::eight : ColourDepth::none;
        // Pair 0 is then the terminal's own colours, for the notice and the cells out of pairs,
        // and the end of ncurses no longer clears the bottom row to them: the last screen
        // stays as drawn.
        use_default_colors();
    }
    fit_to_terminal(tty_fd_);
    rows_ = LINES;
    columns_ = COLS;
    origin_ = {(rows_ - kScreenRows) / 2, (columns_ - kScreenColumns) / 2};
    // The terminal's own line drawing (ncurses' alternate character set) was passed over: it
    // has no double lines, and plain ASCII reads the same on every terminal.
    for (std::size_t code = 0; code < glyphs_.size(); ++code) {
        const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(code));
        glyphs_[code] = locale_can_encode(glyph)
                            ? glyph
                            : static_cast<char32_t>(glyph_stand_in(static_cast<std::uint8_t>(code)));
    }
}

void NcursesDisplay::present(const Screen& screen)
{
    if (!attached_)
        return;
    follow_terminal();
    if (rows_ < kScreenRows || columns_ < kScreenColumns) {
        gate_.hold();
        if (!notice_shown_)
            show_notice();
        return;
    }
    gate_.let_through();
    // A waiting program presents many times a second; a screen that has not changed since it was
    // drawn costs no comparison of its cells.
    if (drawn_valid_ && &screen == drawn_screen_ && screen.generation() == drawn_generation_)
        return;

    bool changed = false;
    if (!drawn_valid_ || screen.border() != drawn_border_) {
        fill_surround(screen.border());
        changed = true;
    }
    changed = draw_changed_cells(screen) || changed;

    const TerminalPosition cursor{origin_.row + screen.cursor_row() - 1,
                                  origin_.column + std::min(screen.cursor_column(), kScreenColumns) - 1};
    if (cursor.row != end_position_.row || cursor.column != end_position_.column) {
        end_position_ = cursor;
        changed = true;
    }
    if (changed) {
        wmove(stdscr, cursor.row, cursor.column);
        wnoutrefresh(stdscr);
        doupdate();
    }
    show_cursor_shape(screen.cursor_shape());
    drawn_screen_ = &screen;
    drawn_generation_ = screen.generation();
}

int NcursesDisplay::lowest_shown_row() const
{
    if (!drawn_valid_)
        return end_position_.row;
    int lowest = end_position_.column > 0 ? end_position_.row : 0;
    for (int row = kScreenRows; row >= 1; --row) {
        const Cell* drawn_row = &drawn_[static_cast<std::size_t>((row - 1) * kScreenColumns)];
        // A blank shows something where its background is not the black of the start.
        const bool shows = std::any_of(drawn_row, drawn_row + kScreenColumns, [](const Cell& cell) {
            return (cell.code != ' ' && cell.code != 0) || (cell.background & 7) != 0;
        });
        if (shows)
            return std::max(lowest, origin_.row + row - 1);
    }
    return lowest;
}

void NcursesDisplay::follow_terminal()
{
    const bool resized = signals_.take_window_resize();
    const bool stopped = signals_.take_redraw_request();
    if (!resized && !stopped)
        return;
    fit_to_terminal(tty_fd_);
    rows_ = LINES;
    columns_ = COLS;
    origin_ = {(rows_ - kScreenRows) / 2, (columns_ - kScreenColumns) / 2};
    // The terminal may have moved, cut or kept any of what it showed: draw everything afresh.
    clearok(curscr, TRUE);
    drawn_valid_ = false;
    notice_shown_ = false;
    // After a stop the shell may have left any cursor; after a resize it costs one sequence.
    shape_known_ = false;
}

void NcursesDisplay::show_notice()
{
    // One sentence a line, each wrapped on its own.
    std::vector<std::string> sentences = {
        "Brimtone needs a terminal of at least 80x25; this one is " + std::to_string(columns_) + "x" +
            std::to_string(rows_) + ".",
        "Enlarge it to go on, or press Ctrl+C to leave; keys typed meanwhile wait.",
    };
    // tmux takes a row of its window for the status line.
    if (const char* tmux = std::getenv("TMUX"); tmux != nullptr && *tmux != '\0')
        sentences.emplace_back("Inside tmux the status line takes one row of the window.");
    wattrset(stdscr, A_NORMAL);
    wbkgdset(stdscr, ' ');
    werase(stdscr);
    int row = 0;
    for (const std::string& sentence : sentences)
        for (const std::string& line : wrap_words(sentence, columns_)) {
            if (row >= rows_)
                break;
            mvwaddnstr(stdscr, row++, 0, line.c_str(), columns_);
        }
    end_position_ = {std::min(row, rows_ - 1), 0};
    wmove(stdscr, end_position_.row, end_position_.column);
    wnoutrefresh(stdscr);
    doupdate();
    show_cursor_shape(CursorShape::hidden);
    notice_shown_ = true;
    drawn_valid_ = false;
}

void NcursesDisplay::fill_surround(int border)
{
    const Look look = look_of(7, border, false);
    const cchar_t blank = make_cchar(U' ', look.attributes, look.pair);
    const int right = origin_.column + kScreenColumns;
    for (int row = 0; row < rows_; ++row) {
        if (row < origin_.row || row >= origin_.row + kScreenRows) {
            mvwhline_set(stdscr, row, 0, &blank, columns_);
            continue;
        }
        if (origin_.column > 0)
            mvwhline_set(stdscr, row, 0, &blank, origin_.column);
        if (right < columns_)
            mvwhline_set(stdscr, row, right, &blank, columns_ - right);
    }
    drawn_border_ = border;
}

bool NcursesDisplay::draw_changed_cells(const Screen& screen)
{
    bool changed = false;
    std::array<cchar_t, kScreenColumns> run{};
    for (int row = 1; row <= kScreenRows; ++row) {
        Cell* drawn_row = &drawn_[static_cast<std::size_t>((row - 1) * kScreenColumns)];
        auto differs = [&](int column) {
            return !drawn_valid_ || screen.cell(row, column) != drawn_row[column - 1];
        };
        for (int column = 1; column <= kScreenColumns;) {
            if (!differs(column)) {
                ++column;
                continue;
            }
            // One run of changed cells goes out in one call, placed without moving the cursor.
            const int first = column;
            std::size_t length = 0;
            for (; column <= kScreenColumns && differs(column); ++column) {
                const Cell& cell = screen.cell(row, column);
                const Look look = look_of(cell.foreground, cell.background, cell.blink);
                run[length++] = make_cchar(glyphs_[cell.code], look.attributes, look.pair);
                drawn_row[column - 1] = cell;
            }
            mvwadd_wchnstr(stdscr, origin_.row + row - 1, origin_.column + first - 1, run.data(),
                           static_cast<int>(length));
            changed = true;
        }
    }
    drawn_valid_ = true;
    return changed;
}

void NcursesDisplay::show_cursor_shape(CursorShape shape)
{
    if (shape_known_ && shape == shown_shape_)
        return;
    shown_shape_ = shape;
    shape_known_ = true;
    if (shape == CursorShape::hidden) {
        write_raw(capability_bytes("civis"));
        return;
    }
    write_raw(capability_bytes("cnorm"));
    if (const char* set_shape = terminal_capability("Ss"))
        write_raw(without_padding(
            tiparm(set_shape, shape == CursorShape::underline ? kBlinkingUnderline : kBlinkingBlock)));
}

NcursesDisplay::Look NcursesDisplay::look_of(int foreground, int background, bool blink)
{
    Look look;
    if (blink)
        look.attributes |= A_BLINK;
    switch (depth_) {
    case ColourDepth::sixteen:
        look.pair = pair_for(ansi_colour(foreground), ansi_colour(background));
        break;
    case ColourDepth::eight:
        look.pair = pair_for(ansi_colour(foreground & 7), ansi_colour(background & 7));
        if (foreground >= 8)
            look.attributes |= A_BOLD;
        break;
    case ColourDepth::none:
        if ((background & 7) != 0)
            look.attributes |= A_REVERSE;
        if (foreground >= 8)
            look.attributes |= A_BOLD;
        break;
    }
    return look;
}

short NcursesDisplay::pair_for(int foreground_ansi, int background_ansi)
{
    short& pair = pairs_[static_cast<std::size_t>(foreground_ansi * 16 + background_ansi)];
    if (pair == 0 && next_pair_ < COLOR_PAIRS &&
        init_pair(next_pair_, static_cast<short>(foreground_ansi), static_cast<short>(background_ansi)) == OK)
        pair = next_pair_++;
    // Out of pairs the cell keeps the terminal's own colours rather than a wrong pair's.
    return pair;
}

// For the few sequences ncurses has no call for; sent after doupdate, which has flushed its own.
void NcursesDisplay::show_title(std::string_view title)
{
    if (attached_)
        write_raw(title_.show(title));
}

void NcursesDisplay::write_raw(std::string_view bytes) const { write_all(tty_fd_, bytes); }

} // namespace brimtone
