// A real X server for the window's tests: Xvfb on a display number of its own, the X tools that
// send keys and capture windows, and the built program started in it with --window.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimtone::testing {

class XServer {
public:
    // Starts Xvfb with one screen of `screen` (width x height x depth); failure() says why when it
    // could not.
    explicit XServer(const std::string& screen = "1280x1024x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::optional<std::string>& failure() const { return failure_; }
    // Ends the server now, as a crash of it or the end of the desktop session would.
    void stop();
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::optional<std::string> failure_;
};

// The tool run with DISPLAY set to `display`; its standard output, or nothing when it failed.
std::optional<std::string> run_x_tool(const std::string& display, const std::vector<std::string>& arguments);

// A window's contents as 0xRRGGBB pixels, from xwd.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};
std::optional<Capture> capture_window(const std::string& display, unsigned long window);

// Asks the window to close as a window manager does when its close button is pressed.
bool ask_window_to_close(const std::string& display, unsigned long window);

// Destroys the window from another client, as a program that closes windows by force does.
bool destroy_window(const std::string& display, unsigned long window);

// The built program with --window on the server.
class WindowProgram {
public:
    // Starts the program with --window and `arguments` after it.
    WindowProgram(const XServer& server, std::vector<std::pair<std::string, std::string>> environment = {},
                  std::vector<std::string> arguments = {});
    ~WindowProgram();
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    // The program's window once it is mapped and has the keyboard focus, or nothing.
    std::optional<unsigned long>
    wait_for_window(std::chrono::milliseconds patience = std::chrono::seconds(15));
    // Key names as xdotool knows them ("y", "shift", "ctrl+Num_Lock", "Return").
    bool press(const std::string& keys);
    bool type(const std::string& text);
    // The exit status, or nothing when it did not end in time (it is killed then).
    std::optional<int> wait_exit(std::chrono::milliseconds patience = std::chrono::seconds(10));
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }

private:
    const XServer& server_;
    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::string output_;
    std::optional<unsigned long> window_;
};

} // namespace brimtone::testing
