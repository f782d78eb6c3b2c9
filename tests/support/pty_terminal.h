// The built program in a pseudo-terminal, its output read back by a real terminal emulator
// (libvterm): for tests and benchmarks that meet the program where a user does.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vterm.h>

namespace brimtone::testing {

// A character as UTF-8, as the texts read back are.
void append_utf8(std::string& out, char32_t code_point);

enum class StandardStream { terminal, null_device };

// How the program is started: as the pseudo-terminal's session leader, or as a job in the
// foreground of a stand-in shell, where a stop signal really stops it (the kernel drops stop
// signals to a process group that no shell waits on).
enum class Launch { session_leader, shell_job };

// Whether the emulated terminal answers the kitty keyboard protocol's query.
enum class KittyKeyboard { unsupported, answered };

struct PtyOptions {
    // The program to start and its arguments; empty: the one in the build tree.
    std::string program;
    std::vector<std::string> arguments;
    int rows = 25;
    int columns = 80;
    std::string term = "xterm-256color"; // empty: TERM is not set
    StandardStream input = StandardStream::terminal;
    StandardStream output = StandardStream::terminal;
    // SDL's audio driver; "disk" writes what would be heard to `audio_file`.
    std::string audio_driver = "disk";
    // Where the disk audio driver writes; the harness makes a temporary file when empty.
    std::string audio_file;
    // LANG and LC_ALL.
    std::string locale = "C.UTF-8";
    Launch launch = Launch::session_leader;
    KittyKeyboard kitty_keyboard = KittyKeyboard::unsupported;
    // False for a terminal that answers no query at all, not even the device attributes.
    bool answers_queries = true;
    // Further environment variables, name and value.
    std::vector<std::pair<std::string, std::string>> environment;
    // Environment variables taken away, after those set.
    std::vector<std::string> unset;
    // What the shell left on the terminal before the program starts, cursor included: fed to the
    // emulator first.
    std::string shell_output;
    // Keys typed before the program starts: waiting in the terminal, echoed as a shell's cooked
    // mode echoes them, when the program first looks.
    std::string typed_ahead;
};

// How the program ended, as waitpid saw it.
struct ExitStatus {
    std::optional<int> code;   // when it exited
    std::optional<int> signal; // when a signal killed it
};

// A colour the terminal holds for a cell, as a PC colour number 0 to 15; std::nullopt for the
// terminal's default colour or any colour outside the sixteen.
using PcColour = std::optional<int>;

inline constexpr std::chrono::milliseconds kPatience{15000};

// A terminal's modes as one line, every flag word and control character in it, in the spirit of
// `stty -g`: two modes are the same when their lines are.
std::string modes_text(const termios& modes);

// A terminal emulator's screen fed with bytes: what a user of a real terminal would see.
class EmulatedTerminal {
public:
    EmulatedTerminal(int rows, int columns);
    ~EmulatedTerminal();
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    void feed(std::string_view bytes);
    // Where the emulator's replies to queries go; -1 drops them.
    void set_reply_fd(int fd) { reply_fd_ = fd; }

    // 1-based, as the program counts. Texts are UTF-8, one glyph per column.
    std::string row_text(int row) const;
    std::string text(int row, int column, int length) const;
    bool shows(std::string_view text) const;
    char32_t glyph(int row, int column) const;
    PcColour foreground(int row, int column) const;
    PcColour background(int row, int column) const;
    bool blink(int row, int column) const;
    bool bold(int row, int column) const;
    int cursor_row() const;
    int cursor_column() const;
    bool cursor_visible() const { return cursor_visible_; }
    // VTERM_PROP_CURSORSHAPE_BLOCK or VTERM_PROP_CURSORSHAPE_UNDERLINE, as last set.
    int cursor_shape() const { return cursor_shape_; }
    bool alternate_screen() const { return alternate_screen_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

protected:
    void resize_screen(int rows, int columns);

private:
    static void answer(const char* bytes, std::size_t length, void* self);
    static int on_property(VTermProp property, VTermValue* value, void* self);

    int rows_ = 25;
    int columns_ = 80;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int reply_fd_ = -1;
    bool cursor_visible_ = true;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool alternate_screen_ = false;
};

// The program running in a pseudo-terminal of its own, seen through the emulator.
class PtyTerminal : public EmulatedTerminal {
public:
    explicit PtyTerminal(PtyOptions options = {});
    ~PtyTerminal();

    void send(std::string_view bytes);
    // Reads the program's output until `holds` is true; false when `timeout` passed first or the
    // program ended with it still false.
    bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds timeout = kPatience);
    // Some row shows `text`.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = kPatience);
    // Reads output for `duration` whatever comes.
    void pump_for(std::chrono::milliseconds duration);

    // Resizes the terminal and tells the program, as a window manager would.
    void resize(int rows, int columns);
    // Sends a signal to the program itself.
    void signal(int signal_number);
    // The program is stopped (by SIGTSTP or SIGSTOP), as /proc shows it.
    bool stopped() const;
    // Closes the terminal under the program, as when its window is closed.
    void hang_up();
    pid_t pid() const { return pid_; }

    // Waits for the program to end, reading what it writes until then; nullopt on a timeout.
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = kPatience);
    // Every byte the program wrote to the terminal.
    const std::string& output() const { return output_; }
    // The terminal's modes as the program's side of the pseudo-terminal has them now, and as
    // they were before it started.
    termios modes() const;
    const termios& initial_modes() const { return initial_modes_; }

    // How many levels of kitty key reporting the program has pushed and not popped.
    int key_reporting_depth() const { return key_reporting_depth_; }

    const std::string& audio_file() const { return audio_file_; }
    std::vector<std::uint8_t> audio() const;

private:
    // Reads what is there, waiting up to `wait` for the first byte; false once the program's
    // side is closed and everything has been read.
    bool pump(std::chrono::milliseconds wait);
    bool reap();
    // Answers and counts the program's kitty key reporting sequences in `bytes`.
    void follow_key_reporting(std::string_view bytes);

    int master_fd_ = -1;
    // The program, and the child waited for: the program itself or the stand-in shell.
    pid_t pid_ = -1;
    pid_t child_pid_ = -1;
    KittyKeyboard kitty_keyboard_ = KittyKeyboard::unsupported;
    int key_reporting_depth_ = 0;
    // The tail of the output not yet looked through for key reporting sequences.
    std::string unscanned_;
    std::optional<ExitStatus> exit_status_;
    bool output_closed_ = false;
    std::string output_;
    termios initial_modes_{};
    std::string audio_file_;
    bool owns_audio_file_ = false;
};

// A byte stream is silent when all its bytes are equal (any sample format's silence is one value).
bool audio_is_silent(const std::vector<std::uint8_t>& bytes);

} // namespace brimtone::testing
