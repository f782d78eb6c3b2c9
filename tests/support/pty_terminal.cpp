// Runs the program in a pseudo-terminal and keeps a libvterm screen in step with its output.
#include "support/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace brimtone::testing {
namespace {

using Clock = std::chrono::steady_clock;

// ANSI colour number back to the PC colour it shows: the red and blue bits trade places.
constexpr std::array<int, 8> kPcOfAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

PcColour pc_colour(const VTermColor& colour)
{
    // The defaults are tested first because a default colour may carry an index too, and would
    // then pass for one of the sixteen.
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour) ||
        !VTERM_COLOR_IS_INDEXED(&colour))
        return std::nullopt;
    const int index = colour.indexed.idx;
    if (index >= 16)
        return std::nullopt;
    // The low three bits go through the table and the brightness bit, 8, stays: ANSI 9, bright
    // red, is 1 + 8 and becomes 4 + 8 = 12.
    return kPcOfAnsiColour[static_cast<std::size_t>(index & 7)] + (index & 8);
}

// The child's side: everything here runs between fork and exec.
void set_environment(const PtyOptions& options, const std::string& audio_file)
{
    if (options.term.empty())
        unsetenv("TERM");
    else
        setenv("TERM", options.term.c_str(), 1);
    setenv("LANG", options.locale.c_str(), 1);
    setenv("LC_ALL", options.locale.c_str(), 1);
    // ncurses would believe these over the terminal's real size.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    setenv("SDL_AUDIODRIVER", options.audio_driver.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", audio_file.c_str(), 1);
    // These come after the settings above, so a test can override any of them, LANG or the audio
    // driver included.
    for (const auto& [name, value] : options.environment)
        setenv(name.c_str(), value.c_str(), 1);
    for (const std::string& name : options.unset)
        unsetenv(name.c_str());
    // A crash test must not leave core files behind.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

[[noreturn]] void exec_program(const PtyOptions& options)
{
    const int null_fd = open("/dev/null", O_RDWR);
    // Only the stream asked for is replaced; the other stays on the pseudo-terminal that login_tty
    // put there.
    if (options.input == StandardStream::null_device)
        dup2(null_fd, STDIN_FILENO);
    if (options.output == StandardStream::null_device)
        dup2(null_fd, STDOUT_FILENO);
    std::string program = options.program.empty() ? BRIMTONE_BINARY : options.program;
    std::vector<std::string> arguments = options.arguments;
    // execv wants writable, null-terminated strings. The pointers lead into program and arguments,
    // so neither may change once argv is filled.
    std::vector<char*> argv{program.data()};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and stdio buffers that
    // fork copied from the harness, which would otherwise run or be written twice.
    _exit(127);
}

// The signals a shell with job control leaves to its jobs.
constexpr int kJobSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGINT, SIGQUIT};

// A shell's part, cut to the bone: the program runs in a process group of its own in the
// terminal's foreground, the harness learns its pid, and the stand-in ends as the program ended.
[[noreturn]] void run_as_job(const PtyOptions& options, int pid_pipe)
{
    // The program inherits this through fork, and needs it: its tcsetpgrp call comes from a
    // background group, where a SIGTTOU not ignored would stop it. It restores the defaults only
    // afterwards, and must do so before exec, since ignored signals stay ignored across it.
    for (int signal_number : kJobSignals)
        ::signal(signal_number, SIG_IGN);
    const pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        for (int signal_number : kJobSignals)
            ::signal(signal_number, SIG_DFL);
        exec_program(options);
    }
    // Parent and child both set the group, so it exists whichever of them runs first, and surely
    // before the pid is sent to the harness.
    setpgid(program, program);
    if (write(pid_pipe, &program, sizeof program) != static_cast<ssize_t>(sizeof program))
        _exit(127);
    close(pid_pipe);
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

} // namespace

// The code point is cut into groups of six bits, and the lead byte tells how many bytes there are.
// U+255D takes three: 0xE0 | 2, 0x80 | 0x15 and 0x80 | 0x1D, that is E2 95 9D.
void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

EmulatedTerminal::EmulatedTerminal(int rows, int columns) : rows_(rows), columns_(columns)
{
    vterm_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, &EmulatedTerminal::answer, this);
    screen_ = vterm_obtain_screen(vterm_);
    // With the alternate screen on, a program that used it would lose its picture at the end.
    vterm_screen_enable_altscreen(screen_, 1);
    // libvterm keeps the pointer to this table, not a copy, so it must outlive the constructor;
    // one static table serves all the emulators, and `this` tells the callbacks which one is
    // meant.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = &EmulatedTerminal::on_property;
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // A screen must be reset before its first use. With the callbacks already set, on_property
    // also hears the properties the reset sets.
    vterm_screen_reset(screen_, 1);
}

// The screen belongs to vterm_ and is freed with it.
EmulatedTerminal::~EmulatedTerminal() { vterm_free(vterm_); }

// The callbacks run inside this call: when it returns, the cursor and screen flags are up to date
// and replies to queries have been written.
void EmulatedTerminal::feed(std::string_view bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

void EmulatedTerminal::answer(const char* bytes, std::size_t length, void* self)
{
    auto* terminal = static_cast<EmulatedTerminal*>(self);
    // A reply that can't be written is dropped. Nothing is thrown, as the caller is libvterm's C
    // code.
    if (terminal->reply_fd_ >= 0 && write(terminal->reply_fd_, bytes, length) < 0)
        return;
}

int EmulatedTerminal::on_property(VTermProp property, VTermValue* value, void* self)
{
    auto* terminal = static_cast<EmulatedTerminal*>(self);
    if (property == VTERM_PROP_CURSORVISIBLE)
        terminal->cursor_visible_ = value->boolean != 0;
    if (property == VTERM_PROP_CURSORSHAPE)
        terminal->cursor_shape_ = value->number;
    if (property == VTERM_PROP_ALTSCREEN)
        terminal->alternate_screen_ = value->boolean != 0;
    // Nonzero tells libvterm that the property was accepted, also for those not followed here.
    return 1;
}

void EmulatedTerminal::resize_screen(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_, rows, columns);
}

// Whatever the child inherits is made ready before the fork: the audio file's name, the pid pipe,
// and a terminal that already has its size and the keys typed ahead. Only then does the parent
// give up its copies of the child's ends and switch its own side to non-blocking.
PtyTerminal::PtyTerminal(PtyOptions options) : EmulatedTerminal(options.rows, options.columns)
{
    audio_file_ = options.audio_file;
    if (audio_file_.empty()) {
        std::string name = "/tmp/brimtone-audio-XXXXXX";
        // mkstemp fills in the X's in place and creates the file. Only the name is needed
        // afterwards, and the flag makes the destructor delete this file but leave a caller's own
        // alone.
        const int fd = mkstemp(name.data());
        if (fd < 0)
            throw std::runtime_error("no temporary file for the disk audio driver");
        close(fd);
        audio_file_ = name;
        owns_audio_file_ = true;
    }

    kitty_keyboard_ = options.kitty_keyboard;
    std::array<int, 2> pid_pipe{-1, -1};
    if (options.launch == Launch::shell_job && pipe2(pid_pipe.data(), O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    // The modes are read before the child exists: once it runs, it may have changed them.
    int slave_fd = -1;
    if (openpty(&master_fd_, &slave_fd, nullptr, nullptr, &size) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    tcgetattr(master_fd_, &initial_modes_);
    feed(options.shell_output);
    // The slave side is open and still in its initial modes, so the terminal echoes these keys at
    // once; the first pump reads the echo as output.
    if (!options.typed_ahead.empty() &&
        write(master_fd_, options.typed_ahead.data(), options.typed_ahead.size()) !=
            static_cast<ssize_t>(options.typed_ahead.size()))
        throw std::runtime_error(std::string("typing ahead: ") + std::strerror(errno));
    child_pid_ = fork();
    if (child_pid_ < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (child_pid_ == 0) {
        // A copy of the master left in the child would keep the terminal alive after hang_up
        // closes the harness's one, and no hangup would reach the program.
        close(master_fd_);
        // Makes the child a session leader with the slave as its controlling terminal and as its
        // standard input, output and error.
        if (login_tty(slave_fd) != 0)
            _exit(127);
        set_environment(options, audio_file_);
        if (options.launch == Launch::shell_job) {
            close(pid_pipe[0]);
            run_as_job(options, pid_pipe[1]);
        }
        exec_program(options);
    }
    // While the parent held the slave open, reading the master would never fail with EIO, and pump
    // could not tell that the program's side is closed.
    close(slave_fd);
    pid_ = child_pid_;
    if (options.launch == Launch::shell_job) {
        close(pid_pipe[1]);
        pid_t program = -1;
        const ssize_t count = read(pid_pipe[0], &program, sizeof program);
        close(pid_pipe[0]);
        if (count != static_cast<ssize_t>(sizeof program))
            throw std::runtime_error("the stand-in shell did not start the program");
        // Signals go to this pid, but waitpid must keep to child_pid_, since here the program is a
        // grandchild of the harness.
        pid_ = program;
    }
    // pump reads until EAGAIN and send must not block on a full terminal, so both depend on this
    // flag.
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    // Set only after shell_output was fed, so a query in that text gets no reply, which the
    // program would have read as keys.
    if (options.answers_queries)
        set_reply_fd(master_fd_);
}

PtyTerminal::~PtyTerminal()
{
    if (child_pid_ > 0 && !exit_status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(child_pid_, &status, 0);
    }
    if (master_fd_ >= 0)
        close(master_fd_);
    if (owns_audio_file_)
        unlink(audio_file_.c_str());
}

void PtyTerminal::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = write(master_fd_, bytes.data(), bytes.size());
        if (count > 0) {
            // A write may take only part: if 4 of 10 bytes went in, the loop goes on with the
            // other 6.
            bytes.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error(std::string("writing to the terminal: ") + std::strerror(errno));
        // The program is not reading: keep taking its output so that neither side blocks.
        pump(std::chrono::milliseconds(5));
    }
}

// True means that the program's side is still open, not that something arrived: a wait that runs
// out gives true as well.
bool PtyTerminal::pump(std::chrono::milliseconds wait)
{
    if (output_closed_)
        return false;
    pollfd ready{master_fd_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0)
        return true;
    std::array<char, 65536> buffer{};
    // Reads until the terminal is empty, so one call may take in many chunks; each goes to the raw
    // record, the key reporting scan and the emulator, in that order.
    for (;;) {
        const ssize_t count = read(master_fd_, buffer.data(), buffer.size());
        if (count > 0) {
            output_.append(buffer.data(), static_cast<std::size_t>(count));
            // Ahead of the emulator, whose answer to the device attributes query must come second.
            follow_key_reporting(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return true;
        // EIO: every descriptor of the program's side is closed.
        output_closed_ = true;
        return false;
    }
}

bool PtyTerminal::reap()
{
    if (exit_status_)
        return true;
    int status = 0;
    if (waitpid(child_pid_, &status, WNOHANG) != child_pid_)
        return false;
    ExitStatus ended;
    if (WIFEXITED(status))
        ended.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        ended.signal = WTERMSIG(status);
    exit_status_ = ended;
    return true;
}

bool PtyTerminal::wait_until(const std::function<bool()>& holds, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Tested before the clock, so even a timeout of zero gives the condition one chance.
        if (holds())
            return true;
        if (Clock::now() >= deadline)
            return false;
        // With the output closed and the child gone nothing more can come, but that last pump may
        // have fed the final bytes, so the condition is tested once more.
        if (!pump(std::chrono::milliseconds(10)) && reap())
            return holds();
    }
}

bool PtyTerminal::wait_for_text(std::string_view wanted, std::chrono::milliseconds timeout)
{
    return wait_until([&] { return shows(wanted); }, timeout);
}

void PtyTerminal::pump_for(std::chrono::milliseconds duration)
{
    const auto deadline = Clock::now() + duration;
    // Once the output is closed pump returns at once, and the sleep takes the place of its wait so
    // that the loop doesn't spin.
    while (Clock::now() < deadline)
        if (!pump(std::chrono::milliseconds(10)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::optional<ExitStatus> PtyTerminal::wait_exit(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Output is read while waiting, as a program blocked on a full terminal would never get to its
    // end.
    while (!reap()) {
        if (Clock::now() >= deadline)
            return std::nullopt;
        if (!pump(std::chrono::milliseconds(10)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // What the program wrote last may still wait in the terminal.
    while (pump(std::chrono::milliseconds(50))) {
        // pump gives true both after reading and after a wait in vain, so this looks whether
        // anything is left. Without it, a process that outlived the program and held the terminal
        // open would keep the loop going.
        pollfd ready{master_fd_, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0)
            break;
    }
    return exit_status_;
}

std::string EmulatedTerminal::text(int row, int column, int length) const
{
    std::string out;
    // A stretch that runs past the right edge is cut there: 10 columns from column 75 of 80 give
    // the 6 glyphs up to column 80.
    for (int c = column; c < column + length && c <= columns_; ++c)
        append_utf8(out, glyph(row, c));
    return out;
}

std::string EmulatedTerminal::row_text(int row) const { return text(row, 1, columns_); }

// Each row is searched by itself, so a text that wraps onto the next row is not found.
bool EmulatedTerminal::shows(std::string_view wanted) const
{
    for (int row = 1; row <= rows_; ++row)
        if (row_text(row).find(wanted) != std::string::npos)
            return true;
    return false;
}

namespace {

VTermScreenCell cell_at(VTermScreen* screen, int row, int column)
{
    VTermScreenCell cell{};
    // libvterm counts rows and columns from 0, the callers from 1: the top left cell (1, 1) is
    // asked for as (0, 0).
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

} // namespace

// Just the cell's base character; combining marks, which libvterm keeps behind it in the same
// cell, are left out.
char32_t EmulatedTerminal::glyph(int row, int column) const
{
    // A cell never written holds no character; the terminal shows it blank.
    const char32_t code_point = cell_at(screen_, row, column).chars[0];
    return code_point == 0 ? U' ' : code_point;
}

PcColour EmulatedTerminal::foreground(int row, int column) const
{
    return pc_colour(cell_at(screen_, row, column).fg);
}

PcColour EmulatedTerminal::background(int row, int column) const
{
    return pc_colour(cell_at(screen_, row, column).bg);
}

bool EmulatedTerminal::blink(int row, int column) const
{
    return cell_at(screen_, row, column).attrs.blink != 0;
}

bool EmulatedTerminal::bold(int row, int column) const
{
    return cell_at(screen_, row, column).attrs.bold != 0;
}

int EmulatedTerminal::cursor_row() const
{
    VTermPos position{};
    // The cursor belongs to libvterm's state layer, not its screen layer, and also counts from 0.
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

int EmulatedTerminal::cursor_column() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col + 1;
}

void PtyTerminal::resize(int rows, int columns)
{
    // The emulator changes first, so that whatever the program draws in answer to the new size
    // lands on a grid of that size.
    resize_screen(rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The kernel sends SIGWINCH to the program's process group.
    ioctl(master_fd_, TIOCSWINSZ, &size);
}

void PtyTerminal::signal(int signal_number) { kill(pid_, signal_number); }

bool PtyTerminal::stopped() const
{
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which may hold blanks and brackets of its own.
    const std::size_t name_end = line.rfind(')');
    // In "42 (a) b) T 1" the last bracket ends the name and the state stands two places on, here T
    // for stopped. If the process is gone the line is empty and the answer is false.
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'T';
}

// Scans the output for key reporting sequences, which a read may cut anywhere. An unfinished one
// stays in unscanned_ for the next call: "ESC [ > 1" is kept whole, and when "u" follows, the scan
// starts again at its ESC and counts one push.
void PtyTerminal::follow_key_reporting(std::string_view bytes)
{
    unscanned_ += bytes;
    std::size_t keep_from = unscanned_.size();
    for (std::size_t at = 0; at < unscanned_.size(); ++at) {
        if (unscanned_[at] != '\x1b')
            continue;
        // ESC [ then ?, > or <, digits, and u.
        std::size_t end = at + 3;
        // Fewer than three bytes are left from the ESC on, too few to tell what it begins.
        if (end > unscanned_.size()) {
            keep_from = at;
            break;
        }
        const char lead = unscanned_[at + 2];
        if (unscanned_[at + 1] != '[' || (lead != '?' && lead != '>' && lead != '<'))
            continue;
        int number = 0;
        // The cap keeps a long run of digits from overflowing the int: 99999 passes through 999
        // and stays at 1000.
        for (; end < unscanned_.size() && unscanned_[end] >= '0' && unscanned_[end] <= '9'; ++end)
            number = std::min(number * 10 + (unscanned_[end] - '0'), 1000);
        if (end == unscanned_.size()) {
            keep_from = at;
            break;
        }
        if (unscanned_[end] != 'u')
            continue;
        const bool has_number = end > at + 3;
        // Only the bare form is the query. The answer reports that no key reporting flags are on,
        // and is written to the master so that the program reads it as input.
        if (lead == '?' && !has_number && kitty_keyboard_ == KittyKeyboard::answered) {
            const std::string_view answer = "\x1b[?0u";
            if (write(master_fd_, answer.data(), answer.size()) < 0)
                throw std::runtime_error(std::string("answering the key reporting query: ") +
                                         std::strerror(errno));
        }
        // A push adds one level whatever its number, which holds flags. For a pop the number is
        // the count of levels: "<2u" takes off two, "<u" one.
        if (lead == '>')
            ++key_reporting_depth_;
        if (lead == '<')
            key_reporting_depth_ -= has_number ? number : 1;
        // Goes on behind the "u", as the loop's own step passes over it.
        at = end;
    }
    // Drops what has been looked through; with no unfinished sequence keep_from is still the full
    // length, and nothing stays.
    unscanned_.erase(0, keep_from);
}

void PtyTerminal::hang_up()
{
    // The emulator has its own copy of the descriptor number. It is cleared before the close,
    // since the system may give that number to the next file opened.
    set_reply_fd(-1);
    close(master_fd_);
    master_fd_ = -1;
    // Makes pump return false without polling the closed terminal, so the waits go by the child's
    // exit alone.
    output_closed_ = true;
}

termios PtyTerminal::modes() const
{
    // After hang_up there is no terminal to ask, and the modes come back as all zeros.
    termios now{};
    if (master_fd_ >= 0)
        tcgetattr(master_fd_, &now);
    return now;
}

std::vector<std::uint8_t> PtyTerminal::audio() const
{
    // A file that can't be opened gives an empty vector, the same as one with nothing in it.
    std::ifstream file(audio_file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string modes_text(const termios& modes)
{
    std::string text;
    auto add = [&](unsigned long value) {
        // Room enough for a colon, the 16 hexadecimal digits of a 64-bit value and the final null,
        // 18 in all.
        char field[24];
        // Only the first field goes without a colon, so the flag words 500, 5 and bf become
        // "500:5:bf".
        std::snprintf(field, sizeof field, text.empty() ? "%lx" : ":%lx", value);
        text += field;
    };
    add(modes.c_iflag);
    add(modes.c_oflag);
    add(modes.c_cflag);
    add(modes.c_lflag);
    add(cfgetispeed(&modes));
    add(cfgetospeed(&modes));
    for (cc_t character : modes.c_cc)
        add(character);
    return text;
}

// Compares with the first byte: 80 80 80 is silent, 80 80 81 is not. An empty stream counts as
// silent, and front() is never called on it because the loop doesn't run.
bool audio_is_silent(const std::vector<std::uint8_t>& bytes)
{
    for (std::uint8_t byte : bytes)
        if (byte != bytes.front())
            return false;
    return true;
}

} // namespace brimtone::testing
