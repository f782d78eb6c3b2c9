// The ncurses display drawing a screen model into a pseudo-terminal, read back by libvterm:
// glyphs, colours, blink, cursor, the surround, and that a frame sends only what changed.
#define NCURSES_NOMACROS
#include "platform/terminal/ncurses_display.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "console/cp437.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

// An ncurses screen on a fresh pseudo-terminal; a reader thread drains the other side so that a
// large frame never blocks the writer.
class DisplayOnPty {
public:
    DisplayOnPty(int rows, int columns, const char* term = "xterm-256color", const char* locale = "C.UTF-8")
        : terminal_(rows, columns)
    {
        // The locale goes first: newterm() settles from it how characters are encoded, so setting
        // it later would leave the screen on the old encoding.
        std::setlocale(LC_ALL, locale);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        // The size is given before newterm() runs, because ncurses asks the terminal for its rows
        // and columns as it starts.
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty failed");
        // Draining begins before ncurses or the display can write anything. The thread is started
        // here in the body, when the members it uses (stop_, mutex_, received_) are already built,
        // though they are declared after it.
        reader_ = std::thread([this] { read_loop(); });
        // Each stream gets a duplicate of its own, so that the two fclose() calls and the close of
        // slave_ at the end each close a different descriptor.
        out_ = fdopen(dup(slave_), "w");
        in_ = fdopen(dup(slave_), "r");
        ncurses_ = newterm(term, out_, in_);
        if (ncurses_ == nullptr)
            throw std::runtime_error("newterm failed");
        // With typeahead checks on, ncurses may break off an update when input is waiting; -1
        // turns them off, so each frame goes out whole.
        typeahead(-1);
        // Built last, on the running ncurses screen, with the same signals and gate that the tests
        // reach through signals() and gate().
        display_.emplace(fileno(out_), signals_, gate_);
    }
    ~DisplayOnPty()
    {
        // The order matters. The display goes while its ncurses screen still exists, endwin()
        // writes its closing sequences while the streams are open and the reader still drains
        // them, and master_ is closed only after the join because the reader polls it.
        display_.reset();
        endwin();
        delscreen(ncurses_);
        std::fclose(out_);
        std::fclose(in_);
        close(slave_);
        stop_ = true;
        reader_.join();
        close(master_);
    }

    // Shows `screen` and returns the bytes that it took, once the emulator has them all.
    std::string present(const Screen& screen)
    {
        // Two marks are kept apart: `before` bounds what this call returns, while fed_ bounds what
        // the emulator has. Bytes that came in ahead of this call are therefore still fed to it,
        // but not counted as this frame's.
        const std::size_t before = received_size();
        display_->present(screen);
        // Everything written is in the pseudo-terminal by now; give the reader time to take it.
        std::size_t seen = received_size();
        // Ends after a run of 10 ms looks that find nothing new: five if no byte comes at all. A
        // change sets `quiet` to 0 and the loop's increment makes it 1, so four more unchanged
        // looks, about 40 ms, must follow the last change.
        for (int quiet = 0; quiet < 5; ++quiet) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::size_t now = received_size();
            if (now != seen)
                quiet = 0;
            seen = now;
        }
        // Held through the feed as well, since the view points into received_ and an append by the
        // reader could move its storage.
        std::lock_guard lock(mutex_);
        terminal_.feed(std::string_view(received_).substr(fed_));
        fed_ = received_.size();
        return received_.substr(before);
    }

    EmulatedTerminal& terminal() { return terminal_; }
    NcursesDisplay& display() { return *display_; }
    Signals& signals() { return signals_; }
    const KeyGate& gate() const { return gate_; }

    // Changes the size the terminal reports (the emulator keeps its own); no one is signalled.
    void resize(int rows, int columns)
    {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        // This pseudo-terminal is not the controlling terminal of the process, so the kernel sends
        // no SIGWINCH; a test that wants one raises it itself.
        ioctl(master_, TIOCSWINSZ, &size);
    }

private:
    void read_loop()
    {
        std::array<char, 4096> buffer{};
        while (!stop_) {
            pollfd ready{master_, POLLIN, 0};
            // The 10 ms limit bounds how long a quiet terminal can keep the thread from seeing
            // stop_, and so how long the join in the destructor waits.
            if (poll(&ready, 1, 10) <= 0)
                continue;
            ssize_t count = read(master_, buffer.data(), buffer.size());
            // Once the slave side is closed everywhere, read() fails here instead of waiting; the
            // loop then goes round until stop_ is set.
            if (count <= 0)
                continue;
            // Taken only for the append, never while polling or reading, so that present() can
            // look at the size without waiting for output.
            std::lock_guard lock(mutex_);
            received_.append(buffer.data(), static_cast<std::size_t>(count));
        }
    }
    std::size_t received_size()
    {
        std::lock_guard lock(mutex_);
        return received_.size();
    }

    EmulatedTerminal terminal_;
    int master_ = -1;
    int slave_ = -1;
    std::FILE* out_ = nullptr;
    std::FILE* in_ = nullptr;
    SCREEN* ncurses_ = nullptr;
    Signals signals_;
    KeyGate gate_;
    std::optional<NcursesDisplay> display_;
    std::thread reader_;
    // Atomic because the destructor sets it on the test's thread while the reader tests it without
    // the mutex.
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    // Every byte since the start, guarded by mutex_. It is never trimmed, so that fed_ and the
    // `before` of present() stay valid as offsets.
    std::string received_;
    // Offset in received_ of the first byte the emulator has not had; only present() uses it.
    std::size_t fed_ = 0;
};

// Rows and columns count from 1. The cell takes the colours set on the screen at that moment, so a
// caller sets them first.
void write_at(Screen& screen, int row, int column, std::uint8_t code)
{
    screen.move_cursor(row, column);
    screen.write_character(code);
}

TEST(NcursesDisplay, EveryCodeShowsAsItsGlyphInItsOwnColumn)
{
    DisplayOnPty pty(25, 80);
    Screen screen;
    // The codes fill rows 1 to 4, columns 1 to 64, well short of the wrap at column 80. Code 200,
    // for example, stands in row 4, column 9.
    for (int code = 0; code < 256; ++code)
        write_at(screen, 1 + code / 64, 1 + code % 64, static_cast<std::uint8_t>(code));
    pty.present(screen);
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(pty.terminal().glyph(1 + code / 64, 1 + code % 64),
                  cp437_to_unicode(static_cast<std::uint8_t>(code)))
            << "code " << code;
    }
}

// A locale without the glyphs gets readable ASCII, one printable character per cell.
TEST(NcursesDisplay, WithoutUtf8EveryCodeShowsAsItsAsciiStandIn)
{
    DisplayOnPty pty(25, 80, "xterm-256color", "C");
    Screen screen;
    for (int code = 0; code < 256; ++code)
        write_at(screen, 1 + code / 64, 1 + code % 64, static_cast<std::uint8_t>(code));
    pty.present(screen);
    for (int code = 0; code < 256; ++code) {
        const char32_t shown = pty.terminal().glyph(1 + code / 64, 1 + code % 64);
        EXPECT_EQ(shown, static_cast<char32_t>(glyph_stand_in(static_cast<std::uint8_t>(code))))
            << "code " << code;
        EXPECT_TRUE(shown >= U' ' && shown <= U'~') << "code " << code;
    }
    for (auto [code, stand_in] : {std::pair{4, '*'},
                                  {16, '>'},
                                  {130, 'e'},
                                  {186, '|'},
                                  {196, '-'},
                                  {205, '='},
                                  {214, '+'},
                                  {219, '#'}})
        EXPECT_EQ(glyph_stand_in(static_cast<std::uint8_t>(code)), stand_in) << "code " << code;
}

TEST(NcursesDisplay, ColoursAndBlinkReachEachCell)
{
    DisplayOnPty pty(25, 80);
    Screen screen;
    // All 16 foregrounds on all 8 backgrounds, steady and blinking: 256 cells from row 5.
    for (int index = 0; index < 256; ++index) {
        // Foregrounds 16 to 31 are colours 0 to 15 blinking. Index 85 is foreground 21 on
        // background 2: colour 5, blinking, in row 6, column 22.
        screen.set_foreground(index % 32);
        screen.set_background(index / 32);
        write_at(screen, 5 + index / 64, 1 + index % 64, 'X');
    }
    pty.present(screen);
    for (int index = 0; index < 256; ++index) {
        const int row = 5 + index / 64;
        const int column = 1 + index % 64;
        SCOPED_TRACE(::testing::Message() << "foreground " << index % 32 << " background " << index / 32);
        EXPECT_EQ(pty.terminal().foreground(row, column), index % 16);
        EXPECT_EQ(pty.terminal().background(row, column), index / 32);
        EXPECT_EQ(pty.terminal().blink(row, column), index % 32 >= 16);
    }
}

// A terminal of eight colours shows the bright foregrounds as bold versions of the dark ones.
TEST(NcursesDisplay, EightColourTerminalShowsBrightAsBold)
{
    // Only the terminal description given to ncurses changes; the emulator reading the output is
    // the same as in the other tests.
    DisplayOnPty pty(25, 80, "xterm");
    Screen screen;
    for (int foreground = 0; foreground < 16; ++foreground) {
        screen.set_foreground(foreground);
        screen.set_background(1);
        write_at(screen, 1, 1 + foreground, 'X');
    }
    pty.present(screen);
    for (int foreground = 0; foreground < 16; ++foreground) {
        // Foreground 12, for example, must arrive as colour 4 with bold set, and foreground 4 as
        // the same colour without it.
        EXPECT_EQ(pty.terminal().foreground(1, 1 + foreground), foreground % 8) << foreground;
        EXPECT_EQ(pty.terminal().bold(1, 1 + foreground), foreground >= 8) << foreground;
        EXPECT_EQ(pty.terminal().background(1, 1 + foreground), 1) << foreground;
    }
}

TEST(NcursesDisplay, FrameSendsOnlyWhatChanged)
{
    DisplayOnPty pty(25, 80);
    Screen screen;
    screen.set_foreground(14);
    screen.set_background(1);
    screen.clear();
    screen.print_item("Quenbrooke Software", LineEnd::yes);
    // The lower bound shows that frames do reach the reader; without it, the empty result below
    // could come from a terminal that carries nothing.
    EXPECT_GT(pty.present(screen).size(), 80u);

    EXPECT_EQ(pty.present(screen), "") << "an unchanged screen sends nothing";

    // One cell: a cursor move, its colours and glyph, and the reset ncurses sends after a frame.
    write_at(screen, 25, 80, 'Z');
    // The changed cell is the last of the last row, where a careless write can scroll a terminal.
    // The title still standing in row 1 shows that nothing moved.
    const std::string one_cell = pty.present(screen);
    EXPECT_LT(one_cell.size(), 64u) << "one changed cell sent " << ::testing::PrintToString(one_cell);
    EXPECT_EQ(pty.terminal().glyph(25, 80), U'Z');
    EXPECT_EQ(pty.terminal().row_text(1).substr(0, 19), "Quenbrooke Software");
}

struct CursorCase {
    CursorShape shape;
    bool visible;
    // Compared only when `visible` is true; the 0 of the hidden case is never looked at.
    int vterm_shape;
};

class CursorShapes : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CursorShapes, CursorStandsAtTheScreenCursorInItsShape)
{
    DisplayOnPty pty(25, 80);
    Screen screen;
    screen.move_cursor(12, 7);
    screen.set_cursor_shape(GetParam().shape);
    pty.present(screen);
    EXPECT_EQ(pty.terminal().cursor_visible(), GetParam().visible);
    EXPECT_EQ(pty.terminal().cursor_row(), 12);
    EXPECT_EQ(pty.terminal().cursor_column(), 7);
    if (GetParam().visible) {
        EXPECT_EQ(pty.terminal().cursor_shape(), GetParam().vterm_shape);
    }

    // At the pending wrap the cursor shows in column 80, not past the screen.
    screen.move_cursor(3, 80);
    screen.write_character('x');
    pty.present(screen);
    EXPECT_EQ(pty.terminal().cursor_row(), 3);
    EXPECT_EQ(pty.terminal().cursor_column(), 80);
}

// The half block is expected as the emulator's full block shape, so only the underline and the
// hidden cursor are told apart from it here.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CursorShapes,
    ::testing::Values(CursorCase{CursorShape::hidden, false, 0},
                      CursorCase{CursorShape::underline, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
                      CursorCase{CursorShape::half_block, true, VTERM_PROP_CURSORSHAPE_BLOCK}));

TEST(NcursesDisplay, LargerTerminalCentresTheScreenInTheBorderColour)
{
    DisplayOnPty pty(31, 100);
    Screen screen;
    screen.set_background(4);
    screen.clear();
    screen.print_item("Brimtone", LineEnd::no);
    screen.set_border(1);
    pty.present(screen);
    EmulatedTerminal& terminal = pty.terminal();
    // The spare 6 rows and 20 columns are halved, 3 above and 10 to the left, so the screen covers
    // rows 4 to 28 and columns 11 to 90. Columns 10 and 91 in the list below are the surround's
    // nearest cells.
    EXPECT_EQ(terminal.text(4, 11, 8), "Brimtone");
    EXPECT_EQ(terminal.background(4, 11), 4);
    EXPECT_EQ(terminal.background(28, 90), 4);
    for (auto [row, column] : {std::pair{1, 1}, {3, 50}, {29, 50}, {31, 100}, {15, 10}, {15, 91}})
        EXPECT_EQ(terminal.background(row, column), 1) << row << "," << column;

    // A new border recolours only the surround.
    screen.set_border(12);
    pty.present(screen);
    EXPECT_EQ(terminal.background(1, 1), 12);
    EXPECT_EQ(terminal.background(15, 91), 12);
    EXPECT_EQ(terminal.background(4, 11), 4);
    // This position counts from 0. After eight letters the cursor is in screen row 1, column 9,
    // which is terminal row 4, column 19 counted from 1.
    EXPECT_EQ(pty.display().end_position().row, 3);
    EXPECT_EQ(pty.display().end_position().column, 18);
}

TEST(NcursesDisplay, SmallTerminalShowsANoticeInsteadOfTheScreen)
{
    DisplayOnPty pty(20, 60);
    Screen screen;
    screen.print_item("Brimtone", LineEnd::no);
    pty.present(screen);
    // This piece is 56 characters long, and a space and "60x20." would make it 63, more than the
    // 60 columns, so the size is looked for on its own.
    EXPECT_TRUE(pty.terminal().shows("Brimtone needs a terminal of at least 80x25; this one is"));
    EXPECT_TRUE(pty.terminal().shows("60x20."));
    EXPECT_TRUE(pty.terminal().shows("Enlarge it to go on, or press Ctrl+C to leave;"));
    EXPECT_FALSE(pty.terminal().cursor_visible());
    EXPECT_FALSE(pty.gate().open()) << "keys reach a program that cannot be seen";
}

// The display learns of a resize from the signals it was handed, then draws for the new size.
TEST(NcursesDisplay, FollowsAResizeItsSignalsRecord)
{
    DisplayOnPty pty(25, 80);
    Screen screen;
    screen.print_item("Brimtone", LineEnd::no);
    pty.present(screen);
    ASSERT_TRUE(pty.terminal().shows("Brimtone"));
    EXPECT_TRUE(pty.gate().open());

    pty.resize(20, 60);
    // Changes the screen so that the next frame has something to draw while the display still goes
    // by the old size.
    screen.print_item("!", LineEnd::no);
    pty.present(screen);
    EXPECT_FALSE(pty.terminal().shows("60x20.")) << "no resize was recorded yet";

    // raise() returns only after the handler has run, so the handler can be removed at once; the
    // next present() still finds the resize recorded.
    pty.signals().install();
    raise(SIGWINCH);
    pty.signals().remove();
    pty.present(screen);
    EXPECT_TRUE(pty.terminal().shows("Brimtone needs a terminal of at least 80x25; this one is"));
    EXPECT_TRUE(pty.terminal().shows("60x20."));
    EXPECT_FALSE(pty.gate().open());
}

} // namespace
} // namespace brimtone::testing
