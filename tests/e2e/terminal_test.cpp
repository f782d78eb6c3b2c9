// The terminal as the run takes it and leaves it: what the shell left on it, keys typed before the
// start, a terminal too small or absurdly large, the last screen and the cursor at the end, every
// signal, and a TERM that is not to be trusted. The built program in a pseudo-terminal, read back
// by a terminal emulator.
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_threads.h"
#include "support/program_screens.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

struct ShellLeft {
    const char* name;
    std::string term;
    // What stood on the terminal, and where the cursor was, when the program started.
    std::string shell_output;
};

void PrintTo(const ShellLeft& left, std::ostream* os) { *os << left.name; }

// `clear; echo AAAA; brimtone`, and a cursor the shell left in the middle of a line.
const ShellLeft kShellLefts[] = {
    {"xterm_after_echo", "xterm-256color", "\x1b[H\x1b[2JAAAA\r\n"},
    {"screen_after_echo", "screen", "\x1b[H\x1b[2JAAAA\r\n"},
    {"tmux_after_echo", "tmux-256color", "\x1b[H\x1b[2JAAAA\r\n"},
    {"screen_mid_line", "screen", "\x1b[H\x1b[2JAAAA\r\nBBBB\x1b[13;40HCCCC"},
};

class FirstCls : public ::testing::TestWithParam<ShellLeft> {};

TEST_P(FirstCls, BlanksEveryRowWhereverTheShellLeftTheCursor)
{
    PtyOptions options;
    options.term = GetParam().term;
    options.shell_output = GetParam().shell_output;
    PtyTerminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.pump_for(200ms);
    for (const std::string_view left : {"AAAA", "BBBB", "CCCC"})
        EXPECT_FALSE(terminal.shows(left)) << "\"" << left << "\" was not cleared";
    // The title leaves row 1 blank.
    EXPECT_EQ(trimmed(terminal.row_text(1)), "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, FirstCls, ::testing::ValuesIn(kShellLefts),
                         [](const ::testing::TestParamInfo<ShellLeft>& left) {
                             return std::string(left.param.name);
                         });

// `sleep 2; brimtone` with `n` typed during the sleep: the key waits in the terminal and answers the
// colour question after the title's first pass; nothing is typed once the program runs.
TEST(TypedAhead, KeyWaitingAtTheStartAnswersTheColourQuestion)
{
    PtyOptions options;
    options.typed_ahead = "n";
    PtyTerminal terminal(options);
    ASSERT_TRUE(wait_for_menu(terminal)) << "the key typed ahead was lost";
    EXPECT_FALSE(terminal.shows(kQuestion));
    EXPECT_NE(terminal.background(1, 1), 1) << "the colour menu, for a key that said no";
    EXPECT_EQ(trimmed(terminal.row_text(25)), "") << "the echoed key still stands";
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_exit());
}

bool raw_keys(const termios& modes) { return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

// A stop that comes while the start-up still waits for a terminal that answers nothing: the run
// must come back in raw mode, and the key typed then must reach it.
TEST(Stop, DuringTheStartUpComesBackInRawMode)
{
    PtyOptions options;
    options.launch = Launch::shell_job;
    options.answers_queries = false;
    PtyTerminal terminal(options);
    ASSERT_TRUE(terminal.wait_until([&] { return raw_keys(terminal.modes()); }, 5000ms));
    terminal.signal(SIGTSTP);
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.stopped(); })) << "the program did not stop";
    terminal.signal(SIGCONT);
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.pump_for(100ms);
    EXPECT_TRUE(raw_keys(terminal.modes()));
    terminal.send("y");
    EXPECT_TRUE(wait_for_menu(terminal)) << "the key did not reach the program";
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_exit());
}

// Started by a shell as a job, where a stop really stops it.
PtyOptions as_shell_job()
{
    PtyOptions options;
    options.launch = Launch::shell_job;
    return options;
}

void reach_colour_menu(PtyTerminal& terminal)
{
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.send("y");
    ASSERT_TRUE(wait_for_menu(terminal));
}

// Keys must still reach the menu, and the run ends as it should.
void quit_with_the_terminal_as_it_was(PtyTerminal& terminal)
{
    terminal.send("q");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status) << "keys no longer reach the menu";
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(modes_text(terminal.modes()), modes_text(terminal.initial_modes()));
}

// Stops and continues back to back: the last word is a continue, so the run goes on. A stop that
// the run answers in the moment a continue arrives may still take effect (a handler cannot stop
// its process and look for a continue in one step); then one continue, as the shell's fg sends,
// must bring it back for good.
TEST(Stop, StormOfStopsAndContinuesEndsRunning)
{
    PtyTerminal terminal(as_shell_job());
    ASSERT_NO_FATAL_FAILURE(reach_colour_menu(terminal));
    for (int i = 0; i < 200; ++i) {
        terminal.signal(SIGTSTP);
        terminal.signal(SIGCONT);
    }
    terminal.pump_for(500ms);
    if (terminal.stopped()) {
        terminal.signal(SIGCONT);
        terminal.pump_for(500ms);
    }
    EXPECT_FALSE(terminal.stopped()) << "the first continue after the storm stopped again";
    EXPECT_TRUE(raw_keys(terminal.modes()));
    quit_with_the_terminal_as_it_was(terminal);
}

// Busy, not asleep: a sleep this short would last as long as the timer's slack.
void spin_for(std::chrono::microseconds pause)
{
    const auto until = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Signals crossing: each thread of the program but its first is sent one, and the program the
// other a moment later, as its last word.
struct Crossing {
    const char* name;
    int to_threads;
    int to_program;
};

void PrintTo(const Crossing& crossing, std::ostream* os) { *os << crossing.name; }

const Crossing kCrossings[] = {
    {"stops_then_continue", SIGTSTP, SIGCONT},
    {"continues_then_stop", SIGCONT, SIGTSTP},
};

class TakenByAnotherThread : public ::testing::TestWithParam<Crossing> {};

// The kernel may hand a stop or a continue to any thread of the program, and the one that waits
// for keys answers it. A stop that another thread took stops the run with the terminal given back,
// as any stop does. A signal sent after one that another thread took has the last word: a stop is
// not answered after the continue that followed it, nor a continue after the stop. Each thread is
// first sent one signal alone and the run left to settle, since a continue that comes between the
// last look for one and the stop itself is lost (see the storm above); in each storm the later
// signal comes a little later, so that some falls while the first is on its way.
TEST_P(TakenByAnotherThread, TheSignalSentAfterItHasTheLastWord)
{
    PtyTerminal terminal(as_shell_job());
    ASSERT_NO_FATAL_FAILURE(reach_colour_menu(terminal));
    const std::vector<pid_t> threads = lasting_other_threads(terminal.pid());
    if (threads.empty())
        GTEST_SKIP() << "the program runs no second thread";
    auto expect_given_back_and_continue = [&] {
        EXPECT_EQ(modes_text(terminal.modes()), modes_text(terminal.initial_modes()))
            << "stopped with the terminal still held";
        terminal.signal(SIGCONT);
        EXPECT_TRUE(terminal.wait_until([&] { return !terminal.stopped() && raw_keys(terminal.modes()); }))
            << (terminal.stopped() ? "still stopped after a continue" : "the terminal was not taken again");
    };
    const auto taker = std::find_if(threads.begin(), threads.end(), [&](pid_t thread) {
        return !holds_off(terminal.pid(), thread, SIGTSTP);
    });
    if (taker == threads.end())
        GTEST_SKIP() << "no other thread of the program takes stops";
    syscall(SYS_tgkill, terminal.pid(), *taker, SIGTSTP);
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.stopped(); }, 5000ms))
        << "a stop that another thread took did not stop the run";
    expect_given_back_and_continue();
    for (const pid_t thread : threads) {
        syscall(SYS_tgkill, terminal.pid(), thread, SIGCONT);
        terminal.pump_for(200ms);
    }

    const bool ends_stopped = GetParam().to_program == SIGTSTP;
    for (const auto pause : {0us, 10us, 20us, 40us, 80us}) {
        for (int i = 0; i < 50; ++i) {
            for (const pid_t thread : threads)
                syscall(SYS_tgkill, terminal.pid(), thread, GetParam().to_threads);
            spin_for(pause);
            terminal.signal(GetParam().to_program);
        }
        terminal.pump_for(300ms);
        ASSERT_EQ(terminal.stopped(), ends_stopped)
            << sigabbrev_np(GetParam().to_program) << " " << pause.count() << " us after the last "
            << sigabbrev_np(GetParam().to_threads) << " to the other threads did not have the last word";
        if (ends_stopped)
            expect_given_back_and_continue();
    }
    quit_with_the_terminal_as_it_was(terminal);
}

INSTANTIATE_TEST_SUITE_P(Stop, TakenByAnotherThread, ::testing::ValuesIn(kCrossings),
                         [](const ::testing::TestParamInfo<Crossing>& crossing) {
                             return std::string(crossing.param.name);
                         });

void expect_given_back(const PtyTerminal& terminal)
{
    EXPECT_EQ(modes_text(terminal.modes()), modes_text(terminal.initial_modes()));
    EXPECT_TRUE(terminal.cursor_visible());
}

struct KillingSignal {
    int number;
    // Nothing for a signal the run goes on after.
    std::optional<int> exit_code;
};

void PrintTo(const KillingSignal& signal, std::ostream* os) { *os << sigabbrev_np(signal.number); }

const KillingSignal kKillingSignals[] = {
    {SIGPIPE, std::nullopt},      {SIGUSR1, 128 + SIGUSR1}, {SIGUSR2, 128 + SIGUSR2},
    {SIGALRM, 128 + SIGALRM},     {SIGXCPU, 128 + SIGXCPU}, {SIGXFSZ, 128 + SIGXFSZ},
    {SIGVTALRM, 128 + SIGVTALRM}, {SIGPROF, 128 + SIGPROF}, {SIGSYS, 128 + SIGSYS},
    {SIGTRAP, 128 + SIGTRAP},     {SIGINT, 128 + SIGINT},
};

class SignalAtTheMenu : public ::testing::TestWithParam<KillingSignal> {};

// The run ends as on SIGTERM, the terminal given back and the cursor on the line below the
// monochrome menu's box; SIGPIPE is no reason to end.
TEST_P(SignalAtTheMenu, EndsWithTheTerminalGivenBackOrIsIgnored)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.send("n");
    ASSERT_TRUE(wait_for_menu(terminal));
    terminal.signal(GetParam().number);
    if (!GetParam().exit_code) {
        terminal.pump_for(200ms);
        terminal.send("q");
    }
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, std::nullopt);
    EXPECT_EQ(status->code, GetParam().exit_code.value_or(0));
    expect_given_back(terminal);
    if (GetParam().exit_code) {
        EXPECT_EQ(terminal.cursor_row(), 21) << "not below the menu box";
        EXPECT_EQ(terminal.cursor_column(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtTheMenu, ::testing::ValuesIn(kKillingSignals),
                         [](const ::testing::TestParamInfo<KillingSignal>& signal) {
                             return std::string(sigabbrev_np(signal.param.number));
                         });

// Cut short behind a line that the cursor ends: the shell's prompt must not join it.
TEST(SignalEnd, LeavesTheCursorOnAFreshLineAfterTheErrorStopsPrompt)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.send("n");
    ASSERT_TRUE(wait_for_menu(terminal));
    terminal.send("n440\r-1\r");
    ASSERT_TRUE(terminal.wait_for_text("Hit any key to return to system"));
    int prompt_row = 1;
    while (terminal.row_text(prompt_row).find("Hit any key") == std::string::npos)
        ++prompt_row;
    terminal.signal(SIGTERM);
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 128 + SIGTERM);
    EXPECT_EQ(terminal.cursor_row(), prompt_row + 1);
    EXPECT_EQ(terminal.cursor_column(), 1);
}

// In the middle of the title, whose cursor stands above its lower banner.
TEST(SignalEnd, LeavesTheCursorBelowTheTitle)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.signal(SIGHUP);
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 128 + SIGHUP);
    EXPECT_EQ(terminal.cursor_row(), 21);
    EXPECT_EQ(terminal.cursor_column(), 1);
}

// The colour menu fills all rows with blue: the picture moves up one row so that the prompt
// stands below it.
TEST(SignalEnd, LeavesTheCursorBelowAFullPicture)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.send("y");
    ASSERT_TRUE(wait_for_menu(terminal));
    terminal.signal(SIGTERM);
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(terminal.cursor_row(), 25);
    EXPECT_EQ(terminal.cursor_column(), 1);
    EXPECT_EQ(terminal.background(25, 1), std::nullopt) << "the new line is not the terminal's own";
    EXPECT_EQ(terminal.glyph(19, 59), U'\u255D') << "the menu did not move up to make room";
}

// Two requests to end before the first is answered: the status names the first.
// Signals pending together are delivered lowest number first, whatever order they were sent in; the
// second is sent once the first has been taken.
bool wait_until_no_signal_pending(pid_t pid)
{
    for (int tries = 0; tries < 400; ++tries) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        bool pending = false;
        for (std::string line; std::getline(status, line);)
            if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
                line.find_first_not_of("0\t ", 7) != std::string::npos)
                pending = true;
        if (!pending)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(SignalEnd, StatusNamesTheFirstOfTwo)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.signal(SIGTERM);
    ASSERT_TRUE(wait_until_no_signal_pending(terminal.pid()));
    terminal.signal(SIGINT);
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 128 + SIGTERM);
    expect_given_back(terminal);
}

// The report of an error stop on the blue effect screen: after the key, every row stays as drawn,
// the last one included, and the cursor stands below the text.
TEST(End, LeavesTheLastRowInItsColours)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text(kQuestion));
    terminal.send("y");
    ASSERT_TRUE(wait_for_menu(terminal));
    terminal.send("n440\r-5\r");
    ASSERT_TRUE(terminal.wait_for_text("Hit any key to return to system"));
    ASSERT_EQ(terminal.background(25, 1), 1);
    terminal.pump_for(300ms);
    terminal.send("x");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(terminal.background(row, 80), 1) << "row " << row << " lost its colour";
    EXPECT_LT(terminal.cursor_row(), 25);
    EXPECT_EQ(terminal.cursor_column(), 1);
}

// The most memory the program has held, from /proc, in MiB; nothing when it cannot be read.
std::optional<long> peak_memory_mib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    return std::nullopt;
}

struct ClaimedSize {
    const char* name;
    int rows;
    int columns;
    // LINES and COLUMNS, or empty.
    std::string environment_size;
};

void PrintTo(const ClaimedSize& size, std::ostream* os) { *os << size.name; }

const ClaimedSize kClaimedSizes[] = {
    {"environment", 25, 80, "10000"},
    {"pty", 600, 2000, ""},
};

class HugeTerminal : public ::testing::TestWithParam<ClaimedSize> {};

// The program draws 80x25 and a border: a huge claimed size must cost neither gigabytes nor a
// spinning core. The bound is several times what the run needs (10 to 16 MiB) and far below what
// the claims cost (the environment's gigabytes; 106 MiB for the pty).
TEST_P(HugeTerminal, CostsNoMoreThanThePictureNeeds)
{
    PtyOptions options;
    options.rows = GetParam().rows;
    options.columns = GetParam().columns;
    if (!GetParam().environment_size.empty())
        options.environment = {{"LINES", GetParam().environment_size},
                               {"COLUMNS", GetParam().environment_size}};
    PtyTerminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(kQuestion, 10s)) << "no title";
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text(kMenuLastChoice, 10s)) << "no menu";
    const std::optional<long> peak = peak_memory_mib(terminal.pid());
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_exit());
    ASSERT_TRUE(peak) << "no /proc to read the memory from";
    EXPECT_LT(*peak, 64) << "MiB at the peak";
}

INSTANTIATE_TEST_SUITE_P(Claims, HugeTerminal, ::testing::ValuesIn(kClaimedSizes),
                         [](const ::testing::TestParamInfo<ClaimedSize>& size) {
                             return std::string(size.param.name);
                         });

enum class Outcome {
    menu,
    // The menu looked for in the bytes written: the emulator cannot follow vt52's cursor addressing.
    menu_in_bytes,
    size_notice,
};

struct TerminalType {
    const char* name;
    // The pseudo-terminal's, never the description's own (where it has one): the size comes
    // from the terminal.
    int rows;
    Outcome outcome;
};

void PrintTo(const TerminalType& type, std::ostream* os) { *os << type.name; }

// Every description of Debian's ncurses-base that can place the cursor ("dumb" cannot); linux,
// hurd and cygwin name no size at all.
const TerminalType kTerminalTypes[] = {
    {"linux", 25, Outcome::menu},
    {"linux", 24, Outcome::size_notice},
    {"hurd", 25, Outcome::menu},
    {"cygwin", 24, Outcome::size_notice},
    {"Eterm", 25, Outcome::menu},
    {"Eterm-color", 25, Outcome::menu},
    {"ansi", 25, Outcome::menu},
    {"cons25", 24, Outcome::size_notice},
    {"cons25-debian", 24, Outcome::size_notice},
    {"mach", 24, Outcome::size_notice},
    {"mach-bold", 24, Outcome::size_notice},
    {"mach-color", 24, Outcome::size_notice},
    {"mach-gnu", 24, Outcome::size_notice},
    {"mach-gnu-color", 24, Outcome::size_notice},
    {"pcansi", 25, Outcome::menu},
    {"rxvt", 25, Outcome::menu},
    {"rxvt-basic", 25, Outcome::menu},
    {"rxvt-m", 25, Outcome::menu},
    {"rxvt-unicode", 25, Outcome::menu},
    {"rxvt-unicode-256color", 25, Outcome::menu},
    {"screen", 25, Outcome::menu},
    {"screen-256color", 25, Outcome::menu},
    {"screen-256color-bce", 25, Outcome::menu},
    {"screen-bce", 25, Outcome::menu},
    {"screen-s", 25, Outcome::menu},
    {"screen-w", 25, Outcome::menu},
    {"screen.xterm-256color", 25, Outcome::menu},
    {"sun", 25, Outcome::menu},
    {"tmux", 25, Outcome::menu},
    {"tmux-256color", 25, Outcome::menu},
    {"vt100", 25, Outcome::menu},
    {"vt102", 25, Outcome::menu},
    {"vt220", 25, Outcome::menu},
    {"vt52", 25, Outcome::menu_in_bytes},
    {"wsvt25", 24, Outcome::size_notice},
    {"wsvt25m", 24, Outcome::size_notice},
    {"xterm", 25, Outcome::menu},
    {"xterm-256color", 25, Outcome::menu},
    {"xterm-color", 25, Outcome::menu},
    {"xterm-debian", 25, Outcome::menu},
    {"xterm-mono", 25, Outcome::menu},
    {"xterm-r5", 25, Outcome::menu},
    {"xterm-r6", 25, Outcome::menu},
    {"xterm-vt220", 25, Outcome::menu},
    {"xterm-xfree86", 25, Outcome::menu},
};

class TerminalTypes : public ::testing::TestWithParam<TerminalType> {};

TEST_P(TerminalTypes, StartAtTheTerminalsOwnSize)
{
    PtyOptions options;
    options.term = GetParam().name;
    options.rows = GetParam().rows;
    PtyTerminal terminal(options);
    const auto written = [&](std::string_view text) {
        return terminal.wait_until([&] { return terminal.output().find(text) != std::string::npos; });
    };
    switch (GetParam().outcome) {
    case Outcome::menu:
        ASSERT_TRUE(terminal.wait_for_text(kQuestion)) << terminal.output();
        terminal.send("n");
        ASSERT_TRUE(wait_for_menu(terminal));
        terminal.send("q");
        break;
    case Outcome::menu_in_bytes:
        ASSERT_TRUE(written(kQuestion)) << terminal.output();
        terminal.send("n");
        ASSERT_TRUE(written(kMenuLastChoice));
        terminal.send("q");
        break;
    case Outcome::size_notice:
        ASSERT_TRUE(terminal.wait_for_text("this one is 80x24.")) << terminal.output();
        terminal.send("\x03");
        break;
    }
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, GetParam().outcome == Outcome::size_notice ? 128 + SIGINT : 0);
    expect_given_back(terminal);
}

INSTANTIATE_TEST_SUITE_P(NcursesBase, TerminalTypes, ::testing::ValuesIn(kTerminalTypes),
                         [](const ::testing::TestParamInfo<TerminalType>& type) {
                             std::string name = type.param.name;
                             for (char& c : name)
                                 if (std::isalnum(static_cast<unsigned char>(c)) == 0)
                                     c = '_';
                             return name + "_" + std::to_string(type.param.rows);
                         });

constexpr std::string_view kClosingLine = "in an envelope and send to:";

// `q` twice at the notice of an 80x24 terminal: nothing happens unseen; once the terminal is
// enlarged the keys reach the program in order, the first answering the title's question and the
// second quitting from the menu, whose closing screen then shows.
TEST(SizeNotice, HoldsKeysBackUntilTheScreenIsWhole)
{
    PtyOptions options;
    options.rows = 24;
    options.term = "screen";
    options.shell_output = "\x1b[H\x1b[2J$ sleep 2; brimtone";
    PtyTerminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text("Enlarge it to go on, or press Ctrl+C to leave;"));
    EXPECT_FALSE(terminal.shows("$ sleep")) << "the command line stands after the notice";
    EXPECT_FALSE(terminal.shows("tmux"));
    terminal.send("qq");
    EXPECT_FALSE(terminal.wait_exit(500ms)) << "keys were acted on behind the notice";
    terminal.resize(25, 80);
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(terminal.shows(kClosingLine)) << "the closing screen never appeared";
}

TEST(SizeNotice, CtrlCLeavesWithoutEnlarging)
{
    PtyOptions options;
    options.rows = 24;
    options.environment = {{"TMUX", "/tmp/tmux-0/default,1,0"}};
    PtyTerminal terminal(options);
    // The notice's last sentence may come in a later read than its first.
    ASSERT_TRUE(terminal.wait_for_text("Enlarge it to go on"));
    EXPECT_TRUE(terminal.wait_for_text("Inside tmux the status line")) << "no word of tmux's status line";
    terminal.send("x\x03");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 128 + SIGINT);
    expect_given_back(terminal);
    EXPECT_TRUE(terminal.shows("Brimtone needs a terminal"));
}

} // namespace
} // namespace brimtone::testing
