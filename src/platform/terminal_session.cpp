// Takes the terminal for the run and gives it back on every way out: normal end, error stop,
// exception, termination signal (through main), exit and crash (through the signal handlers).
#define NCURSES_NOMACROS
#include "platform/terminal_session.h"

#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/signals.h"

namespace brimtone {
namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;

// The session that exit() must still restore; there is only ever one.
TerminalSession* active_session = nullptr;

void restore_at_exit()
{
    if (active_session != nullptr)
        active_session->restore();
}

char* writable_capability(const char* name)
{
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1))
        return nullptr;
    return value;
}

void write_raw(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t count = write(kOutputFd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// The glyphs of code page 437 need UTF-8; a locale without it would show them as question marks.
void choose_locale()
{
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

// What a crash writes before it dies: plain attributes, a visible cursor of the terminal's own
// shape, and a fresh line so the shell's prompt does not land inside the picture.
std::string crash_reset_sequence()
{
    return capability_bytes("sgr0") + capability_bytes("cnorm") + capability_bytes("Se") + "\r\n";
}

// The screen must outlive the run, so the terminal's alternate screen is never kept. ncurses
// switches to it as it starts; switch straight back and empty the two strings so that neither
// its later updates nor its end switch again.
void stay_on_normal_screen()
{
    char* enter = writable_capability("smcup");
    char* leave = writable_capability("rmcup");
    if (enter != nullptr && *enter != '\0') {
        doupdate(); // sends what ncurses prepared, the switch among it
        if (leave != nullptr)
            write_raw(without_padding(leave));
        clearok(curscr, TRUE);
    }
    if (enter != nullptr)
        *enter = '\0';
    if (leave != nullptr)
        *leave = '\0';
}

} // namespace

TerminalSession::TerminalSession()
{
    if (isatty(kInputFd) == 0)
        throw TerminalRefused("standard input is not a terminal");
    if (isatty(kOutputFd) == 0)
        throw TerminalRefused("standard output is not a terminal");
    choose_locale();
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0')
        throw TerminalRefused("TERM is not set, so the kind of terminal is unknown");
    if (tcgetattr(kInputFd, &saved_modes_) != 0)
        throw TerminalRefused(std::string("the terminal's modes cannot be read: ") + std::strerror(errno));

    // A trial load first: newterm itself would give no reason for refusing.
    int error = 0;
    if (setupterm(term, kOutputFd, &error) != OK) {
        if (error == -1)
            throw TerminalRefused("no terminal descriptions (terminfo) were found");
        throw TerminalRefused(std::string("the terminal type \"") + term + "\" is not known");
    }
    const bool addressable = terminal_capability("cup") != nullptr;
    const std::string reset = crash_reset_sequence();
    del_curterm(cur_term);
    if (!addressable)
        throw TerminalRefused(std::string("the terminal type \"") + term + "\" cannot place the cursor");

    // Before newterm, so that ncurses leaves the signals to us.
    install_signal_handlers(kOutputFd, saved_modes_, reset);
    screen_ = newterm(term, stdout, stdin);
    if (screen_ == nullptr) {
        remove_signal_handlers();
        throw TerminalRefused(std::string("the terminal type \"") + term + "\" cannot be set up");
    }
    active_ = true;
    try {
        // Raw keys on top of what ncurses set for its output: Ctrl+C, Ctrl+S and Enter reach the
        // keyboard as plain bytes.
        termios raw_modes{};
        if (tcgetattr(kInputFd, &raw_modes) != 0)
            throw TerminalRefused(std::string("the terminal's modes cannot be read: ") +
                                  std::strerror(errno));
        raw_modes.c_iflag &=
            ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw_modes.c_cc[VMIN] = 1;
        raw_modes.c_cc[VTIME] = 0;
        if (tcsetattr(kInputFd, TCSADRAIN, &raw_modes) != 0)
            throw TerminalRefused(std::string("the terminal's modes cannot be set: ") + std::strerror(errno));
        def_prog_mode();
        // The keyboard reads the terminal itself; ncurses must not cut a frame short on typeahead.
        typeahead(-1);
        stay_on_normal_screen();
        write_raw(capability_bytes("BD"));
        display_ = std::make_unique<NcursesDisplay>(kOutputFd);
    } catch (...) {
        restore();
        throw;
    }
    active_session = this;
    static bool restores_at_exit = false;
    if (!restores_at_exit)
        restores_at_exit = std::atexit(restore_at_exit) == 0;
}

TerminalSession::~TerminalSession() { restore(); }

void TerminalSession::restore()
{
    if (!active_)
        return;
    active_ = false;
    if (active_session == this)
        active_session = nullptr;

    TerminalPosition end{};
    if (display_) {
        end = display_->end_position();
        display_->detach();
    }
    endwin();
    // endwin leaves the cursor at the terminal's bottom; the run ends with it under the text.
    std::string tail;
    if (const char* address = terminal_capability("cup"))
        tail += without_padding(tiparm(address, end.row, end.column));
    tail += capability_bytes("sgr0") + capability_bytes("cnorm") + capability_bytes("Se");
    write_raw(tail);
    tcsetattr(kInputFd, TCSADRAIN, &saved_modes_);
    delscreen(screen_);
    screen_ = nullptr;
    remove_signal_handlers();
}

} // namespace brimtone
