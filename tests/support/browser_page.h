// The web page in Debian's chromium, headless, driven through the DevTools protocol over a pipe
// (--remote-debugging-pipe: JSON messages ended by a NUL on descriptors 3 and 4), so that no port,
// websocket or library of the protocol is needed. The page is served on 127.0.0.1 by Python's
// http.server from the web build's page folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/command_run.h"

namespace brimtone::testing {

// Where scripts/web --build-only leaves the page.
std::filesystem::path built_page_folder();

// A key as the protocol sends it: KeyboardEvent.code and .key, the text it types, and the
// protocol's modifier bits (Alt 1, Ctrl 2, Meta 4, Shift 8).
struct BrowserKey {
    std::string code;
    std::string key;
    std::string text;
    int modifiers = 0;
};

// Keys written as text, as on a US keyboard: a character stands for itself, a name in braces for
// another key: {Enter} {Esc} {BS} {Tab} {Left} {Right} {Up} {Down} {Home} {End} {Ins} {Del} {F1}
// ... {F12}, {Shift} (alone), {^C} (Ctrl with a letter), {^Break} (Ctrl+Pause), {Pause},
// {^NumLock}, {Alt-A} (Alt with a letter).
std::vector<BrowserKey> browser_keys(std::string_view script);

// A canvas of the page as it shows now: 0xRRGGBB pixels, row after row.
struct CanvasPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;

    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};

class BrowserPage {
public:
    // Opens `address` (relative to the page folder, e.g. "index.html#R=1000,1010") in a chromium of
    // its own, with `environment` added to ours (the sound server to play into). `before_load` runs
    // in the page before any script of its own (a benchmark's observers).
    explicit BrowserPage(const std::string& address = "index.html",
                         const std::vector<std::pair<std::string, std::string>>& environment = {},
                         const std::string& before_load = {});
    ~BrowserPage();
    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    // Why the page could not be opened (no chromium, no page built, no server): the test skips.
    const std::optional<std::string>& failure() const { return failure_; }

    // The value of a JavaScript expression in the page, promises awaited. Throws on an exception.
    nlohmann::json evaluate(const std::string& expression);
    // A command of the protocol to the page's session; its result.
    nlohmann::json command(const std::string& method,
                           const nlohmann::json& parameters = nlohmann::json::object());

    // Each key down and up again.
    void type(std::string_view script);
    void key_down(const BrowserKey& key);
    void key_up(const BrowserKey& key);

    // The screen's 25 rows (empty before the first frame), and its cells' colours: per row 80
    // pairs of hex digits, foreground then background.
    std::vector<std::string> rows();
    std::vector<std::string> colours();
    // The pixels of the canvas whose element id is `id`, read back from the page.
    CanvasPixels canvas(const std::string& id);
    // Polls `ready` until it holds or `timeout` passes.
    bool wait_until(const std::function<bool()>& ready,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // What the page reported as errors so far: exceptions, console.error, failed loads.
    std::vector<std::string> errors();
    // The browser's process, whose children render the page and play its sound.
    pid_t browser_pid() const { return browser_; }

private:
    void start(const std::string& address,
               const std::vector<std::pair<std::string, std::string>>& environment,
               const std::string& before_load);
    bool start_server();
    nlohmann::json call(const nlohmann::json& message);
    // Reads one message, waiting up to `timeout`; nothing when none came.
    std::optional<nlohmann::json> read_message(std::chrono::milliseconds timeout);
    void note_event(const nlohmann::json& event);

    ScratchFolder profile_{"chromium"};
    std::optional<std::string> failure_;
    pid_t server_ = -1;
    int server_output_ = -1;
    int port_ = 0;
    pid_t browser_ = -1;
    int to_browser_ = -1;
    int from_browser_ = -1;
    std::string pending_;
    int next_id_ = 1;
    std::string session_;
    std::vector<std::string> errors_;
};

} // namespace brimtone::testing
