// The run against what happens to it from outside: stopped and continued, ended every way with
// the terminal's modes and key reporting compared before and after, a locale without the glyphs,
// a sound device lost mid-run, libraries writing to stderr, and the Pause key of a terminal that
// reports it. The built program in a pseudo-terminal, read back by a terminal emulator.
#include <signal.h>
#include <termios.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_screens.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kClosingLine = "in an envelope and send to:";
constexpr std::string_view kFrequencyPrompt = "Frequency Range [37-32767]? ";
constexpr std::string_view kDurationPrompt = "Duration [to sustain sound]? ";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr std::string_view kPauseKey = "\x1b[57362u";
// What a terminal in the kitty protocol's first level sends for Ctrl+C.
constexpr std::string_view kKittyCtrlC = "\x1b[99;5u";

std::string repeated(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::string menu_bottom() { return "╚" + repeated("═", 33) + "╝"; }

// Answers the title screen and waits until the whole menu stands; ncurses draws from the top,
// so with the box's last row the rest is there.
void reach_menu(PtyTerminal& terminal, const std::string& bottom = menu_bottom())
{
    ASSERT_TRUE(terminal.wait_for_text(kQuestion)) << "no title screen";
    terminal.send("y");
    ASSERT_TRUE(terminal.wait_until([&] {
        return terminal.text(20, 25, 35) == bottom && !terminal.shows(kQuestion);
    })) << "no menu";
}

std::vector<std::string> all_rows(const EmulatedTerminal& terminal)
{
    std::vector<std::string> rows;
    for (int row = 1; row <= terminal.rows(); ++row)
        rows.push_back(terminal.row_text(row));
    return rows;
}

bool raw_keys(const termios& modes) { return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

void expect_given_back(const PtyTerminal& terminal)
{
    EXPECT_EQ(modes_text(terminal.modes()), modes_text(terminal.initial_modes()));
    EXPECT_EQ(terminal.key_reporting_depth(), 0) << "key reporting left pushed";
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_FALSE(terminal.alternate_screen());
}

// What a shell prints when its job stops, over the program's picture.
void shell_writes_over_the_screen(PtyTerminal& terminal)
{
    terminal.feed("\x1b[m\x1b[2J\x1b[H[1]+  Stopped                 brimtone\r\n$ ");
}

void quit_and_expect_clean_end(PtyTerminal& terminal)
{
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_for_text(kClosingLine)) << "keys no longer reach the menu";
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    expect_given_back(terminal);
}

TEST(Stop, FromOutsideGivesTheTerminalBackAndContinueRedrawsEverything)
{
    PtyOptions options;
    options.launch = Launch::shell_job;
    options.kitty_keyboard = KittyKeyboard::answered;
    PtyTerminal terminal(options);
    reach_menu(terminal);
    terminal.pump_for(100ms);
    const std::vector<std::string> menu = all_rows(terminal);
    ASSERT_EQ(terminal.key_reporting_depth(), 1);

    terminal.signal(SIGTSTP);
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.stopped(); })) << "the program did not stop";
    terminal.pump_for(100ms);
    EXPECT_EQ(modes_text(terminal.modes()), modes_text(terminal.initial_modes())) << "stopped in raw mode";
    EXPECT_EQ(terminal.key_reporting_depth(), 0);
    EXPECT_TRUE(terminal.cursor_visible());

    shell_writes_over_the_screen(terminal);
    terminal.signal(SIGCONT);
    // The redraw and the modes come in separate writes: wait for the last of them.
    EXPECT_TRUE(terminal.wait_until([&] {
        return all_rows(terminal) == menu && !terminal.cursor_visible() &&
               terminal.key_reporting_depth() == 1;
    })) << "the run did not come back whole";
    EXPECT_EQ(all_rows(terminal), menu);
    EXPECT_FALSE(terminal.stopped());
    EXPECT_TRUE(raw_keys(terminal.modes()));
    EXPECT_EQ(terminal.key_reporting_depth(), 1);
    EXPECT_FALSE(terminal.cursor_visible());
    EXPECT_EQ(terminal.background(1, 1), 1);
    quit_and_expect_clean_end(terminal);
}

// With no shell to continue it, the kernel drops the stop; the run must not stay in cooked mode.
TEST(Stop, DroppedForAnOrphanedRunWhichGoesOnAsBefore)
{
    PtyTerminal terminal;
    reach_menu(terminal);
    terminal.pump_for(100ms);
    const std::vector<std::string> menu = all_rows(terminal);

    shell_writes_over_the_screen(terminal);
    terminal.signal(SIGTSTP);
    EXPECT_TRUE(terminal.wait_until([&] { return all_rows(terminal) == menu; }))
        << "the menu was not redrawn whole";
    EXPECT_TRUE(raw_keys(terminal.modes()));
    quit_and_expect_clean_end(terminal);
}

struct End {
    const char* name;
    // Brings the run from the menu to its end.
    std::function<void(PtyTerminal&)> drive;
    std::optional<int> exit_code;
    std::optional<int> killed_by;
    // A line the terminal must show afterwards; empty for none.
    std::string_view line;
};

void open_normal_sound(PtyTerminal& terminal)
{
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text(kFrequencyPrompt));
}

const End kEnds[] = {
    {"quit", [](PtyTerminal& terminal) { terminal.send("q"); }, 0, std::nullopt, kClosingLine},
    {"error_stop",
     [](PtyTerminal& terminal) {
         open_normal_sound(terminal);
         terminal.send("440\r");
         ASSERT_TRUE(terminal.wait_for_text(kDurationPrompt));
         terminal.send("-1\r");
         ASSERT_TRUE(terminal.wait_for_text(kHitAnyKey));
         terminal.pump_for(300ms);
         terminal.send("x");
     },
     0, std::nullopt, "Illegal function call in module BRIMTONE"},
    {"break",
     [](PtyTerminal& terminal) {
         open_normal_sound(terminal);
         terminal.send("12");
         terminal.send(kKittyCtrlC);
         ASSERT_TRUE(terminal.wait_for_text(kHitAnyKey));
         terminal.pump_for(300ms);
         terminal.send("x");
     },
     0, std::nullopt, "? 12*Break*"},
    {"break_behind_an_hour_long_tone",
     [](PtyTerminal& terminal) {
         ASSERT_TRUE(queue_the_jingle_behind_an_hour(terminal));
         terminal.pump_for(1500ms);
         terminal.send(kKittyCtrlC);
         ASSERT_TRUE(terminal.wait_for_text(kHitAnyKey));
         terminal.pump_for(300ms);
         terminal.send("x");
     },
     0, std::nullopt, "*Break*"},
    {"sigterm", [](PtyTerminal& terminal) { terminal.signal(SIGTERM); }, 128 + SIGTERM, std::nullopt, ""},
    {"sighup", [](PtyTerminal& terminal) { terminal.signal(SIGHUP); }, 128 + SIGHUP, std::nullopt, ""},
    {"sigsegv", [](PtyTerminal& terminal) { terminal.signal(SIGSEGV); }, std::nullopt, SIGSEGV,
     "brimtone: the run broke off: invalid memory access (SIGSEGV)."},
    {"sigabrt", [](PtyTerminal& terminal) { terminal.signal(SIGABRT); }, std::nullopt, SIGABRT,
     "brimtone: the run broke off: aborted (SIGABRT)."},
    {"sigterm_after_stop",
     [](PtyTerminal& terminal) {
         terminal.signal(SIGTSTP);
         ASSERT_TRUE(terminal.wait_until([&] { return terminal.stopped(); }));
         terminal.signal(SIGCONT);
         terminal.pump_for(100ms);
         terminal.signal(SIGTERM);
     },
     128 + SIGTERM, std::nullopt, ""},
};

void PrintTo(const End& end, std::ostream* os) { *os << end.name; }

class EveryEnd : public ::testing::TestWithParam<End> {};

// In a terminal with kitty key reporting, as the most there is to give back.
TEST_P(EveryEnd, GivesTheTerminalBackAsItWas)
{
    const End& end = GetParam();
    PtyOptions options;
    options.launch = Launch::shell_job;
    options.kitty_keyboard = KittyKeyboard::answered;
    PtyTerminal terminal(options);
    reach_menu(terminal);
    ASSERT_EQ(terminal.key_reporting_depth(), 1) << "kitty key reporting was not taken up";

    end.drive(terminal);
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(status->code, end.exit_code);
    EXPECT_EQ(status->signal, end.killed_by);
    expect_given_back(terminal);
    if (!end.line.empty()) {
        EXPECT_TRUE(terminal.shows(end.line)) << "no line \"" << end.line << "\"";
    }
    EXPECT_EQ(terminal.shows("brimtone: the run broke off"), end.killed_by.has_value());
}

INSTANTIATE_TEST_SUITE_P(Ends, EveryEnd, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<End>& end) {
                             return std::string(end.param.name);
                         });

// A terminal that does not answer the kitty query is never sent the protocol's sequences.
TEST(KeyReporting, LegacyTerminalIsNotAskedToChange)
{
    PtyTerminal terminal;
    reach_menu(terminal);
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_exit());
    EXPECT_EQ(terminal.output().find("\x1b[>"), std::string::npos);
    EXPECT_EQ(terminal.output().find("\x1b[<"), std::string::npos);
}

// The Pause key holds line entry; the key that ends the pause is thrown away, and one typed just
// before the pause key is kept.
TEST(KeyReporting, PauseKeyHoldsLineEntryUntilTheNextKey)
{
    PtyOptions options;
    options.kitty_keyboard = KittyKeyboard::answered;
    PtyTerminal terminal(options);
    reach_menu(terminal);
    open_normal_sound(terminal);
    terminal.send("4" + std::string(kPauseKey));
    terminal.pump_for(150ms);
    terminal.send("9");
    terminal.pump_for(150ms);
    terminal.send("40");
    const auto frequency_line_is = [&](std::string_view typed) {
        return terminal.wait_until([&] {
            return terminal.text(10, 15, 40) ==
                   std::string(kFrequencyPrompt) + std::string(typed) + std::string(12 - typed.size(), ' ');
        });
    };
    EXPECT_TRUE(frequency_line_is("440")) << terminal.row_text(10);
    // Esc as the protocol sends it still empties the line.
    terminal.send("\x1b[27u7");
    EXPECT_TRUE(frequency_line_is("7")) << terminal.row_text(10);
    terminal.send("\r");
    EXPECT_TRUE(terminal.wait_for_text(kDurationPrompt));
}

TEST(Locale, WithoutUtf8TheScreensShowAsciiStandIns)
{
    PtyOptions options;
    options.locale = "C";
    PtyTerminal terminal(options);
    reach_menu(terminal, "+" + repeated("=", 33) + "+");
    EXPECT_EQ(terminal.text(8, 25, 35), "+" + repeated("-", 33) + "+");
    EXPECT_EQ(terminal.text(19, 25, 35), "|    [Q]uit - Exit to DOS         |");
    EXPECT_EQ(terminal.text(4, 25, 35), "*       Quenbrooke Software       *");
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_exit());
    for (unsigned char byte : terminal.output())
        ASSERT_LT(byte, 0x80) << "a byte outside ASCII reached a terminal that expects none";
}

// The disk audio driver writing into a full device: the device fails soon after it opened.
TEST(Audio, DeviceLostDuringTheRunIsNamedAfterTheEnd)
{
    PtyOptions options;
    options.audio_file = "/dev/full";
    PtyTerminal terminal(options);
    reach_menu(terminal);
    terminal.send("9");
    terminal.pump_for(300ms);
    EXPECT_EQ(terminal.text(19, 25, 35), "║    [Q]uit - Exit to DOS         ║") << "the menu did not go on";
    terminal.send("q");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(
        terminal.shows("brimtone: the sound device was lost during the run; later tones were silent."));
    EXPECT_FALSE(terminal.shows("could not be opened"));
}

// The dynamic loader reports each function it binds on first use to stderr: a real library
// writing while the screen stands. What it writes must wait until the terminal is given back.
TEST(Stderr, WhatLibrariesWriteDuringTheRunFollowsItsEnd)
{
    PtyOptions options;
    options.environment = {{"LD_DEBUG", "bindings"}};
    PtyTerminal terminal(options);
    reach_menu(terminal);
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_exit());
    const std::string& output = terminal.output();
    const std::size_t first_frame = output.find(std::string(kQuestion));
    const std::size_t session_end = output.find(std::string(kClosingLine));
    ASSERT_NE(session_end, std::string::npos);
    // ncurses' doupdate is first called once the session has taken the terminal.
    const std::size_t screen_update_bound = output.find("`doupdate'");
    if (screen_update_bound == std::string::npos)
        GTEST_SKIP() << "the loader bound nothing lazily (LD_DEBUG unsupported or immediate binding)";
    EXPECT_GT(screen_update_bound, session_end) << "stderr reached the terminal during the run";
    EXPECT_EQ(output.substr(first_frame, session_end - first_frame).find("binding file"), std::string::npos)
        << "stderr reached the screen during the run";
}

} // namespace
} // namespace brimtone::testing
