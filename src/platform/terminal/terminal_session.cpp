// Takes the terminal for the run and gives it back on every way out: normal end, error stop,
// exception, termination signal (through main), exit, crash and stop (through the handlers).
#define NCURSES_NOMACROS
#include "platform/terminal/terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/write_all.h"
#include "platform/terminal/terminfo.h"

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
constexpr TimerClocks kAnswerWaitClocks = kTimerHz * 250 / 1000;

// The session that exit() must still restore; there is only ever one.
TerminalSession* active_session = nullptr;

void restore_at_exit()
{
    if (active_session != nullptr)
        active_session->restore();
}

// The locale says how the terminal encodes characters, so it is taken as it is. Writing UTF-8
// to a terminal that expects another encoding would put several wrong characters in place of
// each glyph and push the rest of the row out of line; the display draws stand-ins instead.
void choose_locale() { std::setlocale(LC_ALL, ""); }

// The cursor's shape back to the one the terminal is set to show. The description's reset (Se)
// names one fixed shape, a steady block for xterm, whatever the user chose; shape 0 of the same
// sequence is the terminal's own.
std::string cursor_shape_back()
{
    if (const char* set_shape = terminal_capability("Ss"))
        return without_padding(tiparm(set_shape, 0));
    return capability_bytes("Se");
}

// What a crash or a stop writes on its way out: plain attributes, a visible cursor of the
// terminal's own shape, and a fresh line so the shell's prompt does not land inside the picture.
std::string leave_sequence()
{
    return capability_bytes("sgr0") + capability_bytes("cnorm") + cursor_shape_back() + "\r\n";
}

// The screen must outlive the run, so the terminal's alternate screen is never kept. ncurses
// switches to it as it starts; switch straight back and empty the two strings so that neither
// its later updates nor its end switch again. Switching back puts the cursor where the shell left
// it, while ncurses believes it at the top left, where its update left it: a terminal without
// back-colour erase has its first clear drawn as blanks placed from there, so the cursor goes
// where ncurses believes it.
void stay_on_normal_screen()
{
    const char* enter = terminal_capability("smcup");
    if (enter != nullptr && *enter != '\0') {
        doupdate(); // sends what ncurses prepared, the switch among it
        std::string back = capability_bytes("rmcup");
        if (const char* address = terminal_capability("cup"))
            back += without_padding(tiparm(address, getcury(curscr), getcurx(curscr)));
        write_all(kOutputFd, back);
        clearok(curscr, TRUE);
    }
    blank_capability("smcup");
    blank_capability("rmcup");
}

// An environment variable set for as long as the object lives, then put back as it was.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentValue()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The size the loaded description names; the Linux console's and a few others name none, and
// ncurses' own guess stands in.
TerminalSize description_size()
{
    const int height = tigetnum("lines");
    const int width = tigetnum("cols");
    return {height > 0 ? height : 24, width > 0 ? width : 80};
}

// ncurses takes its first size from LINES and COLUMNS, where they are set, over the driver's:
// they hold the display's size for newterm alone, so that neither a description without a size
// nor a huge claim of the terminal or of the environment decides it.
::screen* new_screen(const char* term, TerminalSize size)
{
    const EnvironmentValue env_lines("LINES", std::to_string(size.height));
    const EnvironmentValue env_columns("COLUMNS", std::to_string(size.width));
    use_env(TRUE);
    use_tioctl(FALSE);
    return newterm(term, stdout, stdin);
}

// The longest name a terminal description's file can have.
constexpr std::size_t kMaxTermLength = NAME_MAX;

// TERM comes from outside and lands in a message on the terminal: a byte that is not printable
// ASCII is shown as an escape, never sent as it is.
std::string shown_term(std::string_view term)
{
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string shown;
    for (const char c : term) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\' || byte == '"') {
            shown += '\\';
            shown += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

// Of the replies the start-up's queries bring.
bool is_key_reporting_reply(const TerminalReply& reply)
{
    return reply.marker == '?' && reply.final_byte == 'u';
}
bool is_device_attributes_reply(const TerminalReply& reply)
{
    return reply.marker == '?' && reply.final_byte == 'c';
}

} // namespace

// A terminal that does not know the kitty keyboard protocol may take its sequences for something
// else, so they go only to one that answers its query. The query is followed by the device
// attributes query, which every terminal answers: an answer to the first ahead of the second says
// yes, the second alone says no. The answers come through the keyboard among any keys typed
// before or meanwhile, which stay in the keyboard for the program.
KeyReporting TerminalSession::negotiate_key_reporting()
{
    write_all(kOutputFd, std::string(kKeyReportingQuery) + std::string(kDeviceAttributesQuery));
    const TimerClocks deadline = clock_.now() + kAnswerWaitClocks;
    std::vector<TerminalReply> replies;
    bool reports_keys = false;
    // A hang-up or a termination signal ends the wait: the run ends before it would matter.
    while (keyboard_.termination_signal() == 0) {
        keyboard_.read_replies(replies);
        for (const TerminalReply& reply : replies) {
            reports_keys = reports_keys || is_key_reporting_reply(reply);
            if (is_device_attributes_reply(reply))
                return reports_keys ? KeyReporting::disambiguated : KeyReporting::legacy;
        }
        replies.clear();
        if (clock_.now() >= deadline)
            break;
        keyboard_.wait_for_replies(deadline);
    }
    return KeyReporting::legacy;
}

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
        write_all(STDERR_FILENO, std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        offset += count;
    }
    close(held_fd_);
    close(real_fd_);
    held_fd_ = -1;
    real_fd_ = -1;
}

TerminalSession::TerminalSession(Signals& signals, Clock& clock)
    : signals_(signals), clock_(clock), keyboard_(clock, signals, kInputFd, key_gate_)
{
    if (isatty(kInputFd) == 0)
        throw TerminalRefused("standard input is not a terminal");
    if (isatty(kOutputFd) == 0)
        throw TerminalRefused("standard output is not a terminal");
    choose_locale();
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0')
        throw TerminalRefused("TERM is not set, so the kind of terminal is unknown");
    const std::size_t term_length = std::strlen(term);
    if (term_length > kMaxTermLength)
        throw TerminalRefused("the terminal type in TERM is too long (" + std::to_string(term_length) +
                              " characters) to name a terminal description");
    const std::string type = "the terminal type \"" + shown_term(term) + "\"";
    if (tcgetattr(kInputFd, &saved_modes_) != 0)
        throw TerminalRefused(std::string("the terminal's modes cannot be read: ") + std::strerror(errno));

    // A trial load first: newterm itself would give no reason for refusing.
    int error = 0;
    if (setupterm(term, kOutputFd, &error) != OK) {
        if (error == -1)
            throw TerminalRefused("no terminal descriptions (terminfo) were found");
        throw TerminalRefused(type + " is not known");
    }
    const bool addressable = terminal_capability("cup") != nullptr;
    const TerminalSize start_size = bounded_terminal_size(kOutputFd, description_size());
    std::string leave = leave_sequence();
    clear_line_end_ = capability_bytes("el");
    del_curterm(cur_term);
    if (!addressable)
        throw TerminalRefused(type + " cannot place the cursor");

    held_stderr_.hold();
    handback_.set_terminal(kOutputFd, saved_modes_);
    handback_.set_sequences(leave, {});
    handback_.set_held_stderr(held_stderr_.held_fd(), held_stderr_.real_fd());
    // Before newterm, so that ncurses leaves the signals to us.
    signals_.install();
    signals_.hold(handback_.holding());
    screen_ = new_screen(term, start_size);
    if (screen_ == nullptr) {
        signals_.remove();
        held_stderr_.release();
        throw TerminalRefused(type + " cannot be set up");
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
        // From here a stop must come back to these modes, the wait for the terminal's answers
        // included.
        handback_.set_run_modes(raw_modes);
        def_prog_mode();
        // The keyboard reads the terminal itself; ncurses must not cut a frame short on typeahead.
        typeahead(-1);
        stay_on_normal_screen();
        write_all(kOutputFd, capability_bytes("BD"));

        key_reporting_ = negotiate_key_reporting();
        std::string back;
        if (key_reporting_ == KeyReporting::disambiguated) {
            write_all(kOutputFd, kPushDisambiguated);
            leave.insert(0, kPopKeyReporting);
            back = kPushDisambiguated;
        }
        handback_.set_sequences(leave, back);
        display_ = std::make_unique<NcursesDisplay>(kOutputFd, signals_, key_gate_);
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
    signals_.stop_answering_stops();

    // A run cut short by a signal may stand anywhere in its picture, or in the middle of a line:
    // the prompt that follows gets a line of its own below everything shown.
    const bool cut_short = keyboard_.termination_signal() != 0;
    TerminalPosition end{};
    std::string title_back;
    if (display_) {
        title_back = display_->give_back_title();
        end = display_->end_position();
        if (cut_short)
            end = {display_->lowest_shown_row(), 0};
        display_->detach();
    }
    endwin();
    // endwin leaves the cursor at the terminal's bottom; the run ends with it under the text.
    std::string tail;
    if (key_reporting_ == KeyReporting::disambiguated)
        tail += kPopKeyReporting;
    // ncurses may leave a scrolling region that spares the bottom row, where a line end would
    // then not scroll; the whole terminal scrolls again.
    winsize size{};
    const char* region = terminal_capability("csr");
    if (region != nullptr && ioctl(kOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
        tail += without_padding(tiparm(region, 0, size.ws_row - 1));
    if (const char* address = terminal_capability("cup"))
        tail += without_padding(tiparm(address, end.row, end.column));
    after_column_ = cut_short && display_ ? 0 : end.column;
    tail += capability_bytes("sgr0");
    if (cut_short && display_)
        tail += "\r\n";
    tail += capability_bytes("cnorm") + cursor_shape_back() + title_back;
    write_all(kOutputFd, tail);
    tcsetattr(kInputFd, TCSADRAIN, &saved_modes_);
    delscreen(screen_);
    screen_ = nullptr;
    signals_.remove();
    held_stderr_.release();
}

void TerminalSession::write_line_after(std::string_view line)
{
    winsize size{};
    const int width = ioctl(kOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    // Columns, not bytes: the continuation bytes of UTF-8 take none.
    const auto shown_columns = static_cast<int>(std::count_if(
        line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    std::string bytes(line);
    // A line that ends at the row's very end leaves nothing there, and the cursor in its last
    // column, whose character the clear would take.
    if ((after_column_ + shown_columns) % width != 0 || shown_columns == 0)
        bytes += clear_line_end_;
    bytes += '\n';
    write_all(kOutputFd, bytes);
    after_column_ = 0;
}

} // namespace brimtone
