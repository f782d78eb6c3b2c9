// Xvfb and the X tools, run as child processes.
#include "x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

// Reads four bytes, highest first, so 00 00 00 64 gives 100. The caller must keep at + 3 inside
// the string. The casts to unsigned char stop a byte of 0x80 or more from being sign-extended
// where char is signed.
std::uint32_t big_endian_32(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// For the child after fork. The pointers in argv borrow from `arguments`, which must stay alive
// until execvp replaces the process.
[[noreturn]] void exec_or_die(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process; run_x_tool turns the 127 into nothing.
    _exit(127);
}

// Needs a non-blocking descriptor: an empty pipe then ends the loop with -1, where a blocking one
// would hold the caller until more came or the writers closed.
void read_available(int fd, std::string& into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return;
        into.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

// Forks Xvfb and waits up to 15 seconds for its display number on a pipe. On failure display_
// stays empty, and a child that did start is still ended by the destructor.
XServer::XServer(const std::string& screen)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        failure_ = "no pipe for Xvfb's display number";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(pipe_fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        // Xvfb picks a free display number itself and writes it to the descriptor. Left to itself
        // it resets when its last client goes, and refuses connections meanwhile: a client that
        // opens the display twice in a row (DOSBox's SDL does) or a tool run just after another
        // was refused now and then.
        exec_or_die({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", screen, "-nolisten",
                     "tcp", "-noreset"});
    }
    // With the parent's write end closed, an Xvfb that dies early shows as end of file, which ends
    // the loop below before its deadline.
    close(pipe_fds[1]);
    std::string number;
    pollfd ready{pipe_fds[0], POLLIN, 0};
    const auto give_up_at = std::chrono::steady_clock::now() + 15s;
    // The newline marks the number as complete: "1" may arrive before "2\n", and stopping early
    // would name the wrong display.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up_at) {
        if (poll(&ready, 1, 100) > 0) {
            char buffer[32];
            const ssize_t count = read(pipe_fds[0], buffer, sizeof buffer);
            if (count <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(count));
        }
    }
    close(pipe_fds[0]);
    if (pid_ < 0 || number.find('\n') == std::string::npos) {
        failure_ = "Xvfb could not be started (is the package xvfb installed?)";
        return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
}

XServer::~XServer() { stop(); }

void XServer::stop()
{
    // A second call, such as the destructor's after a test's own stop(), finds -1 and does
    // nothing. Passing -1 to kill would signal every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

// Collects the output until end of file and only then waits for the exit status, so a tool writing
// more than the pipe holds, as a window dump does, is not left blocked.
std::optional<std::string> run_x_tool(const std::string& display, const std::vector<std::string>& arguments)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDERR_FILENO);
        setenv("DISPLAY", display.c_str(), 1);
        exec_or_die(arguments);
    }
    close(pipe_fds[1]);
    // A tool that waits on the server (xdotool's --sync) can wait for good where no window manager
    // answers; it is given up after this long, and the caller tries again or fails.
    constexpr auto kToolPatience = std::chrono::seconds(10);
    const auto give_up_at = std::chrono::steady_clock::now() + kToolPatience;
    std::string output;
    char buffer[65536];
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up_at - std::chrono::steady_clock::now());
        pollfd ready{pipe_fds[0], POLLIN, 0};
        // The time left is worked out anew each round, so a tool that keeps writing gets no
        // extension. Less than a millisecond is cut to 0 and counts as timed out.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            timed_out = true;
            break;
        }
        const ssize_t count = read(pipe_fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipe_fds[0]);
    if (timed_out && pid > 0)
        kill(pid, SIGKILL);
    int status = 0;
    // The order matters: a failed fork must not reach waitpid, where -1 means any child, and
    // waitpid comes before timed_out so that a killed tool is still reaped.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || timed_out || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

std::optional<Capture> capture_window(const std::string& display, unsigned long window)
{
    const auto xwd = run_x_tool(display, {"xwd", "-silent", "-id", std::to_string(window)});
    constexpr std::size_t kHeaderFields = 25;
    if (!xwd || xwd->size() < kHeaderFields * 4)
        return std::nullopt;
    auto field = [&](std::size_t index) { return big_endian_32(*xwd, index * 4); };
    const std::uint32_t header_bytes = field(0);
    const std::uint32_t bits_per_pixel = field(11);
    const std::uint32_t bytes_per_line = field(12);
    // This order applies to the pixels alone; the header fields are big-endian either way.
    const bool most_significant_first = field(7) != 0;
    const std::uint32_t colours = field(19);
    Capture capture;
    capture.width = static_cast<int>(field(4));
    capture.height = static_cast<int>(field(5));
    // The colour table lies between header and pixels, 12 bytes an entry: a header of 104 bytes
    // and 256 colours put the pixels at 3176.
    const std::size_t pixels_at = header_bytes + colours * 12u;
    if (bits_per_pixel != 32 || pixels_at + std::size_t{bytes_per_line} * capture.height > xwd->size())
        return std::nullopt;
    capture.pixels.resize(static_cast<std::size_t>(capture.width * capture.height));
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            // Rows are bytes_per_line apart, which may include padding beyond width * 4. At 5120
            // bytes a line, pixel (2, 1) is 5128 bytes after pixels_at.
            const std::size_t at = pixels_at + std::size_t{bytes_per_line} * y + 4u * x;
            std::uint32_t value = big_endian_32(*xwd, at);
            // Bytes 33 22 11 00 were read as 0x33221100 and become 0x00112233.
            if (!most_significant_first)
                value = __builtin_bswap32(value);
            capture.pixels[static_cast<std::size_t>(y * capture.width + x)] = value & 0xFFFFFF;
        }
    }
    return capture;
}

// True means the message was sent, not that the window closed; the program may answer later or not
// at all.
bool ask_window_to_close(const std::string& display, unsigned long window)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const bool sent = XSendEvent(connection, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(connection);
    return sent;
}

bool destroy_window(const std::string& display, unsigned long window)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return false;
    XDestroyWindow(connection, window);
    // Closing the connection also flushes the queued destroy request to the server.
    XCloseDisplay(connection);
    return true;
}

// Keeps a reference to `server`, which must outlive this object. Standard output and error share
// one pipe, so output_ holds both.
WindowProgram::WindowProgram(const XServer& server,
                             std::vector<std::pair<std::string, std::string>> environment,
                             std::vector<std::string> arguments)
    : server_(server)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(pipe_fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(pipe_fds[1], STDOUT_FILENO);
        dup2(pipe_fds[1], STDERR_FILENO);
        setenv("DISPLAY", server_.display().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Under the leak checker: SDL unloads the X and D-Bus libraries it loaded before the check
        // runs, so what those keep for the process's life is reported with no frame to suppress.
        // The window's own units are leak-checked in process by their unit tests.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // Set last and with overwriting, so a test can replace the defaults above, DISPLAY
        // included.
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> command{BRIMTONE_BINARY, "--window"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        exec_or_die(command);
    }
    close(pipe_fds[1]);
    output_fd_ = pipe_fds[0];
    // Lets wait_exit empty the pipe while the program is still running.
    fcntl(output_fd_, F_SETFL, O_NONBLOCK);
}

WindowProgram::~WindowProgram()
{
    // After wait_exit has collected the program pid_ is -1, so no signal goes to a process that
    // has since been given the same id.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0)
        close(output_fd_);
}

std::optional<unsigned long> WindowProgram::wait_for_window(std::chrono::milliseconds patience)
{
    const auto give_up_at = std::chrono::steady_clock::now() + patience;
    // The deadline is checked between rounds only, and a tool call can itself take up to ten
    // seconds, so the wait may outlast `patience`.
    while (std::chrono::steady_clock::now() < give_up_at) {
        if (auto found =
                run_x_tool(server_.display(), {"xdotool", "search", "--onlyvisible", "--name", "^Brimtone$"});
            found && !found->empty()) {
            // stoul stops at the first newline, so the first id is taken when several windows
            // match.
            window_ = std::stoul(*found);
            if (run_x_tool(server_.display(), {"xdotool", "windowfocus", "--sync", std::to_string(*window_)}))
                return window_;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// Names no window, so the keys go to whatever has the focus: call wait_for_window first. True
// means xdotool exited with 0.
bool WindowProgram::press(const std::string& keys)
{
    return run_x_tool(server_.display(), {"xdotool", "key", "--delay", "40", keys}).has_value();
}

bool WindowProgram::type(const std::string& text)
{
    return run_x_tool(server_.display(), {"xdotool", "type", "--delay", "40", text}).has_value();
}

std::optional<int> WindowProgram::wait_exit(std::chrono::milliseconds patience)
{
    const auto give_up_at = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < give_up_at) {
        // Emptied every round, since a program blocked on a full pipe would never exit.
        read_available(output_fd_, output_);
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // Picks up what was written between the last read and the exit.
            read_available(output_fd_, output_);
            // A death by signal is reported as shells do: SIGKILL, 9, gives 137.
            return WIFEXITED(status) ? std::optional(WEXITSTATUS(status))
                                     : std::optional(128 + WTERMSIG(status));
        }
        std::this_thread::sleep_for(20ms);
    }
    // The program is still running here; a later call can go on waiting, and the destructor kills
    // it.
    return std::nullopt;
}

} // namespace brimtone::testing
