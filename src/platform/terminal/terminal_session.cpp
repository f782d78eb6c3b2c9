// Takes the terminal for the run and gives it back on every way out: normal end, error stop,
// exception, termination signal (through main), exit, crash and stop (through the handlers).
#define NCURSES_NOMACROS
#include "platform/terminal/terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/terminal/signals.h"

namespace brimtone {
namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;

// The kitty keyboard protocol: its query, and a push and a pop of its first level of flags.
constexpr std::string_view kKeyReportingQuery = "\x1b[?u";
constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
constexpr std::string_view kPushDisambiguated = "\x1b[>1u";
constexpr std::string_view kPopKeyReporting = "\x1b[<u";
// Long enough for a terminal at the far end of a slow link; a terminal that answers nothing
// costs it once at start-up.
constexpr std::chrono::milliseconds kAnswerWait{250};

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

void write_raw(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// The locale says how the terminal encodes characters, so it is taken as it is. Writing UTF-8
// to a terminal that expects another encoding would put several wrong characters in place of
// each glyph and push the rest of the row out of line; the display draws stand-ins instead.
void choose_locale() { std::setlocale(LC_ALL, ""); }

// What a crash or a stop writes on its way out: plain attributes, a visible cursor of the
// terminal's own shape, and a fresh line so the shell's prompt does not land inside the picture.
std::string leave_sequence()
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
            write_raw(kOutputFd, without_padding(leave));
        clearok(curscr, TRUE);
    }
    if (enter != nullptr)
        *enter = '\0';
    if (leave != nullptr)
        *leave = '\0';
}

// A terminal that does not know the kitty keyboard protocol may take its sequences for something
// else, so they go only to one that answers its query. The query is followed by the device
// attributes query, which every terminal answers: an answer to the first ahead of the second says
// yes, the second alone says no. Keys typed while the answers are awaited are lost with them.
KeyReporting negotiate_key_reporting()
{
    write_raw(kOutputFd, std::string(kKeyReportingQuery) + std::string(kDeviceAttributesQuery));
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kAnswerWait;
    std::string answers;
    bool reports_keys = false;
    std::size_t scanned = 0;
    for (;;) {
        // Each answer is ESC [ ? parameters and a final byte.
        for (;;) {
            const std::size_t start = answers.find("\x1b[?", scanned);
            if (start == std::string::npos)
                break;
            std::size_t end = start + 3;
            while (end < answers.size() &&
                   ((answers[end] >= '0' && answers[end] <= '9') || answers[end] == ';'))
                ++end;
            if (end == answers.size())
                break; // not whole yet
            scanned = end + 1;
            if (answers[end] == 'u')
                reports_keys = true;
            if (answers[end] == 'c')
                return reports_keys ? KeyReporting::disambiguated : KeyReporting::legacy;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return KeyReporting::legacy;
        pollfd ready{kInputFd, POLLIN, 0};
        const int result = poll(&ready, 1, static_cast<int>(left.count()) + 1);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0 || (ready.revents & POLLIN) == 0)
            return KeyReporting::legacy;
        std::array<char, 256> buffer{};
        const ssize_t count = read(kInputFd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return KeyReporting::legacy;
        answers.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

} // namespace

void HeldStderr::hold()
{
    if (held_fd_ >= 0 || isatty(STDERR_FILENO) == 0)
        return;
    int file = memfd_create("brimtone-stderr", MFD_CLOEXEC);
    if (file < 0) {
        // Without memory files, an unlinked temporary file does as well.
        char name[] = "/tmp/brimtone-stderr-XXXXXX";
        file = mkostemp(name, O_CLOEXEC);
        if (file >= 0)
            unlink(name);
    }
    if (file < 0)
        return;
    real_fd_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (real_fd_ < 0 || dup2(file, STDERR_FILENO) < 0) {
        close(file);
        if (real_fd_ >= 0)
            close(real_fd_);
        real_fd_ = -1;
        return;
    }
    held_fd_ = file;
}

void HeldStderr::release()
{
    if (held_fd_ < 0)
        return;
    dup2(real_fd_, STDERR_FILENO);
    std::array<char, 4096> buffer{};
    for (off_t offset = 0;;) {
        const ssize_t count = pread(held_fd_, buffer.data(), buffer.size(), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        write_raw(STDERR_FILENO, std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        offset += count;
    }
    close(held_fd_);
    close(real_fd_);
    held_fd_ = -1;
    real_fd_ = -1;
}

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
    std::string leave = leave_sequence();
    del_curterm(cur_term);
    if (!addressable)
        throw TerminalRefused(std::string("the terminal type \"") + term + "\" cannot place the cursor");

    held_stderr_.hold();
    TerminalHandover handover;
    handover.tty_fd = kOutputFd;
    handover.saved_modes = saved_modes_;
    handover.leave_sequence = leave;
    handover.held_stderr_fd = held_stderr_.held_fd();
    handover.real_stderr_fd = held_stderr_.real_fd();
    // Before newterm, so that ncurses leaves the signals to us.
    install_signal_handlers(handover);
    screen_ = newterm(term, stdout, stdin);
    if (screen_ == nullptr) {
        remove_signal_handlers();
        held_stderr_.release();
        throw TerminalRefused(std::string("the terminal type \"") + term + "\" cannot be set up");
    }
    active_ = true;
    try {
        // Raw keys on top of what ncurses set for its output: Ctrl+C, Ctrl+S, Ctrl+Z and Enter
        // reach the keyboard as plain bytes.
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
        write_raw(kOutputFd, capability_bytes("BD"));

        key_reporting_ = negotiate_key_reporting();
        std::string back;
        if (key_reporting_ == KeyReporting::disambiguated) {
            write_raw(kOutputFd, kPushDisambiguated);
            leave.insert(0, kPopKeyReporting);
            back = kPushDisambiguated;
        }
        handover.run_modes = raw_modes;
        handover.run_modes_set = true;
        handover.leave_sequence = leave;
        handover.return_sequence = back;
        update_signal_handover(handover);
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
    // From here a stop only waits, and a continue cannot take the terminal again.
    stop_answering_stops();

    TerminalPosition end{};
    if (display_) {
        end = display_->end_position();
        display_->detach();
    }
    endwin();
    // endwin leaves the cursor at the terminal's bottom; the run ends with it under the text.
    std::string tail;
    if (key_reporting_ == KeyReporting::disambiguated)
        tail += kPopKeyReporting;
    if (const char* address = terminal_capability("cup"))
        tail += without_padding(tiparm(address, end.row, end.column));
    tail += capability_bytes("sgr0") + capability_bytes("cnorm") + capability_bytes("Se");
    write_raw(kOutputFd, tail);
    tcsetattr(kInputFd, TCSADRAIN, &saved_modes_);
    delscreen(screen_);
    screen_ = nullptr;
    remove_signal_handlers();
    held_stderr_.release();
}

} // namespace brimtone
