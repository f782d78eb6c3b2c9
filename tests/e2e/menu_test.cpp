// The menu as a user meets it: the built program in a pseudo-terminal, its screen read back cell by
// cell by a terminal emulator, the sound through SDL's disk audio driver.
#include <signal.h>

#include <gtest/gtest.h>

#include "support/program_screens.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

constexpr std::string_view kQuitLine = "[Q]uit - Exit to DOS";

// The last row of the menu box; ncurses draws from the top, so with it the whole menu stands.
std::string menu_bottom()
{
    std::string line = "╚";
    for (int i = 0; i < 33; ++i)
        line += "═";
    return line + "╝";
}

// Answers the title screen with `answer` and waits until the whole menu stands.
void reach_menu(PtyTerminal& terminal, std::string_view answer, int top = 0, int left = 0)
{
    ASSERT_TRUE(terminal.wait_for_text(kQuestion)) << "no title screen";
    terminal.send(answer);
    ASSERT_TRUE(terminal.wait_until([&] {
        return terminal.text(top + 20, left + 25, 35) == menu_bottom() && !terminal.shows(kQuestion);
    })) << "no menu";
}

PtyOptions of_size(int rows, int columns)
{
    PtyOptions options;
    options.rows = rows;
    options.columns = columns;
    return options;
}

void expect_modes_restored(const PtyTerminal& terminal)
{
    EXPECT_EQ(modes_text(terminal.modes()), modes_text(terminal.initial_modes()));
}

struct Colours {
    int foreground;
    int background;
};

struct MenuLook {
    const char* answer;
    Colours title_box;
    Colours menu_box;
    int screen_background;
};

class MenuColours : public ::testing::TestWithParam<MenuLook> {};

TEST_P(MenuColours, BoxesStandAtTheirCellsInTheirColours)
{
    const MenuLook& look = GetParam();
    PtyTerminal terminal;
    reach_menu(terminal, look.answer);

    struct Expected {
        int row;
        int column;
        char32_t glyph;
    };
    const Expected glyphs[] = {
        {3, 25, U'♦'},  {3, 59, U'♦'},  {4, 33, U'Q'},  {5, 38, U'B'},  {7, 25, U'♦'},  {7, 59, U'♦'},
        {8, 25, U'╓'},  {8, 26, U'─'},  {8, 58, U'─'},  {8, 59, U'╖'},  {9, 25, U'║'},  {9, 30, U'['},
        {9, 59, U'║'},  {19, 31, U'Q'}, {19, 59, U'║'}, {20, 25, U'╚'}, {20, 26, U'═'}, {20, 58, U'═'},
        {20, 59, U'╝'}, {8, 24, U' '},  {8, 60, U' '},
    };
    for (const Expected& cell : glyphs)
        EXPECT_EQ(terminal.glyph(cell.row, cell.column), cell.glyph) << cell.row << "," << cell.column;
    EXPECT_EQ(terminal.text(19, 25, 35), "║    [Q]uit - Exit to DOS         ║");
    EXPECT_EQ(terminal.text(11, 25, 35), "║    [R]ising  Efx                ║");
    EXPECT_EQ(terminal.text(4, 25, 35), "♦       Quenbrooke Software       ♦");

    for (auto [row, column] : {std::pair{3, 25}, {5, 40}, {7, 59}}) {
        EXPECT_EQ(terminal.foreground(row, column), look.title_box.foreground) << row << "," << column;
        EXPECT_EQ(terminal.background(row, column), look.title_box.background) << row << "," << column;
    }
    for (auto [row, column] : {std::pair{8, 25}, {14, 40}, {19, 31}, {20, 59}}) {
        EXPECT_EQ(terminal.foreground(row, column), look.menu_box.foreground) << row << "," << column;
        EXPECT_EQ(terminal.background(row, column), look.menu_box.background) << row << "," << column;
    }
    for (auto [row, column] : {std::pair{1, 1}, {10, 24}, {10, 60}, {21, 40}, {25, 80}})
        EXPECT_EQ(terminal.background(row, column), look.screen_background) << row << "," << column;
    EXPECT_FALSE(terminal.blink(9, 31));
    EXPECT_FALSE(terminal.cursor_visible()) << "the cursor shows while the menu waits";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MenuColours,
    ::testing::Values(
        // Yellow on blue, the title box light grey on brown, the menu box black on brown.
        MenuLook{"y", {7, 6}, {0, 6}, 1},
        // Monochrome: no colour is set, so all stays as the title screen left it.
        MenuLook{"n", {15, 0}, {15, 0}, 0}));

TEST(Menu, UnknownKeyBuzzesAndTheMenuStands)
{
    PtyTerminal terminal;
    reach_menu(terminal, "y");
    terminal.pump_for(std::chrono::milliseconds(200));
    const std::vector<std::uint8_t> before = terminal.audio();
    ASSERT_FALSE(before.empty()) << "the disk audio driver wrote nothing: no sound device was opened";
    EXPECT_TRUE(audio_is_silent(before)) << "sound before any key";

    terminal.send("9");
    EXPECT_TRUE(terminal.wait_until([&] { return !audio_is_silent(terminal.audio()); }))
        << "no buzz reached the device";
    EXPECT_EQ(terminal.text(19, 25, 35), "║    [Q]uit - Exit to DOS         ║");
    EXPECT_EQ(terminal.background(1, 1), 1);
    EXPECT_FALSE(terminal.wait_exit(std::chrono::milliseconds(300))) << "an unknown key ended the run";
}

// A flood of keys at the menu (a held key, a paste) buzzes for the few the keyboard holds, not
// for every one: the menu takes a new choice within a few seconds. Each buzz lasts about 0.11 s,
// so a hundred queued ones would hold the menu for eleven.
TEST(Menu, AFloodOfKeysIsWorkedOffInAFewBuzzes)
{
    PtyTerminal terminal;
    reach_menu(terminal, "y");
    terminal.send(std::string(100, 'x'));
    const auto flood_at = std::chrono::steady_clock::now();
    terminal.pump_for(std::chrono::milliseconds(2500));
    // A key that comes while the buffer is still full is lost; it is pressed again, as a person would.
    std::optional<ExitStatus> status;
    while (!status && std::chrono::steady_clock::now() - flood_at < std::chrono::seconds(8)) {
        terminal.send("q");
        status = terminal.wait_exit(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(status) << "the menu still worked off the flood";
    EXPECT_LT(std::chrono::steady_clock::now() - flood_at, std::chrono::seconds(8));
    EXPECT_EQ(status->code, 0);
}

// Ctrl+C, Ctrl+S, Ctrl+\ and Ctrl+Z are keys like any other: none stops, freezes or ends the run.
TEST(Menu, ControlKeysAreOrdinaryKeys)
{
    PtyTerminal terminal;
    reach_menu(terminal, "y");
    terminal.send("\x03\x13\x1c\x1a");
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_for_text("in an envelope and send to:"));
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST(Menu, SilentRunSaysSoBelowTheClosingScreen)
{
    PtyOptions options;
    options.audio_driver = "no-such-driver";
    PtyTerminal terminal(options);
    reach_menu(terminal, "y");
    terminal.send("q");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(terminal.text(11, 1, 20), "Marrowdale, ZX 00000");
    EXPECT_EQ(terminal.text(12, 1, 65), "brimtone: no sound device could be opened; the tones were silent.");
    EXPECT_EQ(terminal.cursor_row(), 13);
    EXPECT_EQ(terminal.cursor_column(), 1);
}

// The error stop of a second entry on the Normal sound screen: its prompt and the line after the
// run land on rows that hold the screen's hints, and neither leaves any of them standing.
TEST(Menu, EndLinesClearTheRowsTheyAreWrittenOver)
{
    PtyOptions options;
    options.audio_driver = "no-such-driver";
    PtyTerminal terminal(options);
    reach_menu(terminal, "n");
    terminal.send("n440\r2\r");
    ASSERT_TRUE(terminal.wait_for_text("Anything else will allow you to enter new ranges."));
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_for_text("Frequency Range [37-32767]? "));
    terminal.send("440\r-1\r");
    ASSERT_TRUE(terminal.wait_for_text("Hit any key to return to system"));
    EXPECT_EQ(trimmed(terminal.row_text(16)), "Hit any key to return to system");
    terminal.pump_for(std::chrono::milliseconds(300));
    terminal.send("x");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(trimmed(terminal.row_text(17)),
              "brimtone: no sound device could be opened; the tones were silent.");
}

// A closed terminal window: the run ends as on SIGHUP instead of writing into nowhere for ever.
TEST(Menu, ClosedTerminalEndsTheRun)
{
    PtyTerminal terminal;
    reach_menu(terminal, "y");
    terminal.hang_up();
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status) << "the program runs on without its terminal";
    EXPECT_EQ(status->code, 128 + SIGHUP);
}

struct TerminalSize {
    int rows;
    int columns;
};

class QuitInTerminalOfSize : public ::testing::TestWithParam<TerminalSize> {};

TEST_P(QuitInTerminalOfSize, ClosingScreenStaysWithTheCursorBelowIt)
{
    const TerminalSize size = GetParam();
    PtyTerminal terminal(of_size(size.rows, size.columns));
    const int top = (size.rows - 25) / 2;
    const int left = (size.columns - 80) / 2;
    reach_menu(terminal, "y", top, left);
    EXPECT_EQ(terminal.glyph(top + 8, left + 25), U'╓');
    if (left > 0) {
        EXPECT_EQ(terminal.background(top + 8, left), 1) << "the surround is not in the border colour";
        EXPECT_EQ(terminal.background(1, 1), 1);
    }

    terminal.send("Q");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(terminal.alternate_screen());
    EXPECT_EQ(terminal.text(top + 5, left + 1, 66),
              "If you find this utility useful and would like to show your thanks");
    EXPECT_EQ(terminal.text(top + 7, left + 1, 27), "in an envelope and send to:");
    EXPECT_EQ(terminal.foreground(top + 5, left + 1), 7);
    EXPECT_EQ(terminal.background(top + 5, left + 1), 0);
    EXPECT_EQ(terminal.background(1, 1), 0);
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_EQ(terminal.cursor_row(), top + 12);
    EXPECT_EQ(terminal.cursor_column(), left + 1);
    expect_modes_restored(terminal);
}

INSTANTIATE_TEST_SUITE_P(Sizes, QuitInTerminalOfSize,
                         ::testing::Values(TerminalSize{25, 80}, TerminalSize{31, 100}));

TEST(Menu, SmallTerminalAsksForMoreRoomAndDrawsOnceEnlarged)
{
    PtyTerminal terminal(of_size(20, 60));
    // The notice's second line may come in a later read than its first: wait for the last.
    ASSERT_TRUE(terminal.wait_for_text("60x20."));
    EXPECT_TRUE(terminal.shows("needs a terminal of at least 80x25"));

    terminal.resize(25, 80);
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.text(12, 27, 28) == kQuestion; }));
    terminal.send("y");
    ASSERT_TRUE(terminal.wait_for_text(kQuitLine));

    terminal.resize(24, 90);
    ASSERT_TRUE(terminal.wait_for_text("this one is 90x24."));
    terminal.resize(27, 82);
    ASSERT_TRUE(terminal.wait_until(
        [&] { return terminal.text(1 + 19, 1 + 25, 35) == "║    [Q]uit - Exit to DOS         ║"; }));
    EXPECT_FALSE(terminal.shows("needs a terminal"));
    EXPECT_EQ(terminal.background(1, 1), 1);
}

struct Refusal {
    const char* what;
    StandardStream input;
    StandardStream output;
    std::string term;
    const char* message;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.what; }

std::string refusal_name(const ::testing::TestParamInfo<Refusal>& refusal) { return refusal.param.what; }

class StartUpRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(StartUpRefusal, SaysWhyAndEndsWithStatusOne)
{
    PtyOptions options;
    options.input = GetParam().input;
    options.output = GetParam().output;
    options.term = GetParam().term;
    PtyTerminal terminal(options);
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
    EXPECT_NE(terminal.output().find(GetParam().message), std::string::npos) << terminal.output();
    EXPECT_NE(terminal.output().find("brimtone: "), std::string::npos);
    EXPECT_EQ(terminal.output().find('\x1b'), std::string::npos) << "a refusal sent a control sequence";
    expect_modes_restored(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StartUpRefusal,
    ::testing::Values(
        Refusal{"input", StandardStream::null_device, StandardStream::terminal, "xterm-256color",
                "standard input is not a terminal"},
        Refusal{"output", StandardStream::terminal, StandardStream::null_device, "xterm-256color",
                "standard output is not a terminal"},
        Refusal{"term", StandardStream::terminal, StandardStream::terminal, "no-such-terminal",
                "\"no-such-terminal\" is not known"},
        Refusal{"no_term", StandardStream::terminal, StandardStream::terminal, "", "TERM is not set"},
        Refusal{"dumb", StandardStream::terminal, StandardStream::terminal, "dumb",
                "the terminal type \"dumb\" cannot place the cursor"},
        Refusal{"term_with_controls", StandardStream::terminal, StandardStream::terminal,
                "\x1b[2J\x1b]0;title\x07x", "the terminal type \"\\x1b[2J\\x1b]0;title\\x07x\" is not known"},
        Refusal{"term_too_long", StandardStream::terminal, StandardStream::terminal, std::string(4096, 'x'),
                "the terminal type in TERM is too long (4096 characters)"}),
    refusal_name);

struct SignalCase {
    int signal;
    std::optional<int> exit_code;
    std::optional<int> killed_by;
};

class EndBySignal : public ::testing::TestWithParam<SignalCase> {};

std::string signal_name(const ::testing::TestParamInfo<SignalCase>& end)
{
    return sigabbrev_np(end.param.signal);
}

TEST_P(EndBySignal, TerminalIsGivenBack)
{
    const SignalCase& end = GetParam();
    PtyTerminal terminal;
    reach_menu(terminal, "y");
    terminal.signal(end.signal);
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(status->code, end.exit_code);
    EXPECT_EQ(status->signal, end.killed_by);
    expect_modes_restored(terminal);
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_FALSE(terminal.alternate_screen());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndBySignal,
                         ::testing::Values(SignalCase{SIGTERM, 128 + SIGTERM, std::nullopt},
                                           SignalCase{SIGINT, 128 + SIGINT, std::nullopt},
                                           SignalCase{SIGHUP, 128 + SIGHUP, std::nullopt},
                                           SignalCase{SIGQUIT, 128 + SIGQUIT, std::nullopt},
                                           SignalCase{SIGSEGV, std::nullopt, SIGSEGV},
                                           SignalCase{SIGABRT, std::nullopt, SIGABRT}),
                         signal_name);

// The title screen draws without pause; a signal there must end the run just the same.
TEST(Title, TerminationSignalWhileScrollingEndsTheRun)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.signal(SIGTERM);
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 128 + SIGTERM);
    expect_modes_restored(terminal);
}

} // namespace
} // namespace brimtone::testing
