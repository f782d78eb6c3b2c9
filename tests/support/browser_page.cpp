/*
 * Runs a web server and a headless Chromium as child processes and turns calls into protocol
 * messages over two pipes. The constructor does the whole start: a missing prerequisite leaves a
 * reason in failure_, otherwise the tab it opens is attached and its id kept in session_ for later
 * commands. Evaluating, typing and reading the screen all end in call, which writes one message
 * and reads until the answer with the same id arrives. Events met on the way go to note_event,
 * which gathers the page's errors. The pipe is read only during a call, and pending_ keeps bytes
 * that belong to later messages.
 */
#include "support/browser_page.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kAlt = 1;
constexpr int kCtrl = 2;
constexpr int kShift = 8;

// The first answer of a browser that has just started may take a while on a busy machine.
constexpr auto kFirstAnswer = 30s;
// Limits the wait for each message, not the whole call: an event that arrives starts the wait
// anew. A promise awaited in evaluate is held to it too, as its answer comes only when the promise
// settles.
constexpr auto kAnswer = 20s;

// Asks every 20 ms with WNOHANG, since waitpid has no timeout of its own. ECHILD means there is no
// such child left to wait for, which counts as ended.
void wait_for_exit(pid_t pid, std::chrono::milliseconds patience)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return;
        std::this_thread::sleep_for(20ms);
    }
    // The group is killed for the browser, which leads one with its helper processes. The server
    // leads none, so the second kill is the one that reaches it. The blocking waitpid then reaps
    // the child, which would otherwise stay as a zombie.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Keeps the last 600 bytes, enough for an error message. A file that cannot be opened gives an
// empty string.
std::string tail_of_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.size() > 600)
        text = text.substr(text.size() - 600);
    return text;
}

// Finds the physical key of the US layout that types the character, and sets the Shift bit where
// that key needs it: 'a' gives KeyA with no modifier, 'A' gives KeyA with kShift, '+' gives Equal
// with kShift. No separate press of Shift is made. Enter is '\r', and a character without a key,
// '\n' among them, throws.
BrowserKey character_key(char c)
{
    static const std::map<char, std::pair<std::string, bool>> kPunctuation = {
        {' ', {"Space", false}},        {'.', {"Period", false}},     {',', {"Comma", false}},
        {'-', {"Minus", false}},        {'=', {"Equal", false}},      {'/', {"Slash", false}},
        {';', {"Semicolon", false}},    {'\'', {"Quote", false}},     {'[', {"BracketLeft", false}},
        {']', {"BracketRight", false}}, {'\\', {"Backslash", false}}, {'`', {"Backquote", false}},
        {'+', {"Equal", true}},         {'_', {"Minus", true}},       {'!', {"Digit1", true}},
        {'@', {"Digit2", true}},        {'#', {"Digit3", true}},      {'$', {"Digit4", true}},
        {'%', {"Digit5", true}},        {'^', {"Digit6", true}},      {'&', {"Digit7", true}},
        {'*', {"Digit8", true}},        {'(', {"Digit9", true}},      {')', {"Digit0", true}},
        {'?', {"Slash", true}},         {':', {"Semicolon", true}},   {'"', {"Quote", true}},
        {'<', {"Comma", true}},         {'>', {"Period", true}},
    };
    const std::string text(1, c);
    if (c >= 'a' && c <= 'z')
        return {std::string("Key") + static_cast<char>(c - 'a' + 'A'), text, text, 0};
    if (c >= 'A' && c <= 'Z')
        return {std::string("Key") + c, text, text, kShift};
    if (c >= '0' && c <= '9')
        return {std::string("Digit") + c, text, text, 0};
    if (c == '\r')
        return {"Enter", "Enter", "\r", 0};
    if (auto found = kPunctuation.find(c); found != kPunctuation.end())
        return {found->second.first, text, text, found->second.second ? kShift : 0};
    throw std::invalid_argument(std::string("no key types '") + c + "'");
}

// Tries the table first, then the patterns for function keys, Ctrl and Alt. Text stays empty for
// all but Enter, so that key_down sends these keys without a typed character.
BrowserKey named_browser_key(const std::string& name)
{
    static const std::map<std::string, BrowserKey> kNamed = {
        {"Enter", {"Enter", "Enter", "\r", 0}},
        {"Esc", {"Escape", "Escape", "", 0}},
        {"BS", {"Backspace", "Backspace", "", 0}},
        {"Tab", {"Tab", "Tab", "", 0}},
        {"Left", {"ArrowLeft", "ArrowLeft", "", 0}},
        {"Right", {"ArrowRight", "ArrowRight", "", 0}},
        {"Up", {"ArrowUp", "ArrowUp", "", 0}},
        {"Down", {"ArrowDown", "ArrowDown", "", 0}},
        {"Home", {"Home", "Home", "", 0}},
        {"End", {"End", "End", "", 0}},
        {"Ins", {"Insert", "Insert", "", 0}},
        {"Del", {"Delete", "Delete", "", 0}},
        {"Shift", {"ShiftLeft", "Shift", "", kShift}},
        {"^Break", {"Pause", "Cancel", "", kCtrl}},
        {"Pause", {"Pause", "Pause", "", 0}},
        {"^NumLock", {"NumLock", "NumLock", "", kCtrl}},
    };
    if (auto found = kNamed.find(name); found != kNamed.end())
        return found->second;
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F')
        return {name, name, "", 0};
    // The letter must be a capital in the name but is reported small, as Shift is not held: "^C"
    // gives code KeyC, key "c" and kCtrl.
    if (name.size() == 2 && name[0] == '^' && name[1] >= 'A' && name[1] <= 'Z')
        return {std::string("Key") + name[1], std::string(1, static_cast<char>(name[1] - 'A' + 'a')), "",
                kCtrl};
    if (name.size() == 5 && name.starts_with("Alt-") && name[4] >= 'A' && name[4] <= 'Z')
        return {std::string("Key") + name[4], std::string(1, static_cast<char>(name[4] - 'A' + 'a')), "",
                kAlt};
    throw std::invalid_argument("no key is named {" + name + "}");
}

} // namespace

std::filesystem::path built_page_folder() { return BRIMTONE_PAGE_DIR; }

// Reads the whole script before anything is sent, so a wrong name throws before type has pressed a
// key. Braces have no entry of their own: '{' starts a name, and a '}' outside one throws.
std::vector<BrowserKey> browser_keys(std::string_view script)
{
    std::vector<BrowserKey> keys;
    for (std::size_t at = 0; at < script.size(); ++at) {
        if (script[at] != '{') {
            keys.push_back(character_key(script[at]));
            continue;
        }
        const std::size_t close = script.find('}', at);
        if (close == std::string_view::npos)
            throw std::invalid_argument("a key name is not closed: " + std::string(script));
        // In "a{Up}b" the brace is at 1 and close is 4, so the name is the 2 characters from 2.
        // Setting at to 4 lets the loop's increment go on with 'b' at 5.
        keys.push_back(named_browser_key(std::string(script.substr(at + 1, close - at - 1))));
        at = close;
    }
    return keys;
}

BrowserPage::BrowserPage(const std::string& address,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const std::string& before_load)
{
    start(address, environment, before_load);
}

// Also serves a start that stopped halfway, where the descriptors and process ids not reached are
// still -1. Both processes are ended here because profile_ is destroyed after this body, and a
// running browser would still write into that folder.
BrowserPage::~BrowserPage()
{
    if (to_browser_ >= 0)
        close(to_browser_);
    if (from_browser_ >= 0)
        close(from_browser_);
    if (browser_ > 0) {
        kill(-browser_, SIGTERM);
        wait_for_exit(browser_, 5s);
    }
    // The test for a real id matters: kill with -1 would signal every process that we may signal.
    if (server_ > 0) {
        kill(server_, SIGTERM);
        wait_for_exit(server_, 5s);
    }
    if (server_output_ >= 0)
        close(server_output_);
}

// Checks what can be checked without a process first, then starts the server, whose port the
// address needs, then the browser. What a test may skip over goes into failure_, while a failed
// pipe or fork throws.
void BrowserPage::start(const std::string& address,
                        const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::string& before_load)
{
    if (!std::filesystem::exists(built_page_folder() / "index.html")) {
        failure_ = "the page is not built in " + built_page_folder().string() +
                   " (scripts/web --build-only builds it)";
        return;
    }
    if (!on_path("chromium")) {
        failure_ = "chromium is not installed (scripts/setup installs it)";
        return;
    }
    if (!start_server())
        return;

    int to[2];
    int from[2];
    // Close-on-exec keeps our ends out of the browser. If it inherited a copy of to[1], closing
    // ours would not show it the end of its commands.
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes for the browser");
    const std::string profile = "--user-data-dir=" + profile_.path().string();
    const std::string log = (profile_ / "stderr").string();
    std::vector<std::string> words = {"chromium",
                                      "--headless=new",
                                      "--no-sandbox",
                                      "--disable-gpu",
                                      "--remote-debugging-pipe",
                                      profile,
                                      "--no-first-run",
                                      "--no-default-browser-check",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-extensions",
                                      "--window-size=1024,768",
                                      "about:blank"};
    // These pointers lead into the strings of words, which must not change until execvp has used
    // them.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    browser_ = fork();
    if (browser_ < 0)
        throw std::runtime_error("fork failed");
    if (browser_ == 0) {
        // A group of its own, so that the destructor's kill(-browser_) also reaches the processes
        // the browser starts.
        setpgid(0, 0);
        // Out of the way of 3 and 4 first, which the pipes' own numbers may be.
        const int commands = fcntl(to[0], F_DUPFD, 10);
        const int answers = fcntl(from[1], F_DUPFD, 10);
        const int in = open("/dev/null", O_RDONLY);
        const int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (commands < 0 || answers < 0 || in < 0 || errors < 0)
            _exit(126);
        // Descriptors 0 to 2 come before 3 and 4, because in and errors may themselves have been
        // given 3 or 4, which the later dup2 calls overwrite. The copies dup2 makes do not have
        // close-on-exec set, so they last into the browser.
        dup2(in, STDIN_FILENO);
        dup2(errors, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        dup2(commands, 3);
        dup2(answers, 4);
        // Set in the child only, so the test's own environment stays as it was. A variable that
        // exists already is replaced.
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        execvp(argv[0], argv.data());
        // Reached only when execvp failed. _exit ends the child without running the test program's
        // exit handlers or flushing its buffered output a second time.
        _exit(127);
    }
    // With our copy of from[1] closed, read reports the end as soon as the browser's side is gone,
    // instead of waiting out the timeout.
    close(to[0]);
    close(from[1]);
    to_browser_ = to[1];
    from_browser_ = from[0];

    try {
        // These two calls go to the browser itself, as there is no session yet. With flatten,
        // messages for the page travel on the same pipe and are told apart by their sessionId.
        const json target = call({{"method", "Target.createTarget"}, {"params", {{"url", "about:blank"}}}});
        const json attached = call({{"method", "Target.attachToTarget"},
                                    {"params", {{"targetId", target["targetId"]}, {"flatten", true}}}});
        session_ = attached["sessionId"];
        // Events are turned on and the script is registered before the navigation, or errors and
        // scripts of the page's first moments would be missed.
        command("Runtime.enable");
        command("Log.enable");
        command("Page.enable");
        if (!before_load.empty())
            command("Page.addScriptToEvaluateOnNewDocument", {{"source", before_load}});
        // The answer does not wait for the page to finish loading, so a test has to wait for what
        // it wants to see, with wait_until or wait_for_text.
        command("Page.navigate", {{"url", "http://127.0.0.1:" + std::to_string(port_) + "/" + address}});
    } catch (const std::runtime_error& error) {
        failure_ =
            std::string("chromium does not answer: ") + error.what() + "; it said: " + tail_of_file(log);
    }
}

// Starts the server and learns its port from the first line it prints. Returns false with failure_
// set when no port could be read within ten seconds.
bool BrowserPage::start_server()
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the server");
    const std::string folder = built_page_folder().string();
    server_ = fork();
    if (server_ < 0)
        throw std::runtime_error("fork failed");
    if (server_ == 0) {
        // Its log of requests goes nowhere.
        const int nothing = open("/dev/null", O_RDWR);
        if (nothing < 0)
            _exit(126);
        dup2(nothing, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
        // Port 0 lets the system choose a free one, so tests running side by side do not collide.
        // Without -u Python would hold the line back in its buffer, since its output is a pipe.
        execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
               folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
    std::string said;
    const auto until = std::chrono::steady_clock::now() + 10s;
    // One read may bring only part of the line, so reading goes on to the newline. The time left
    // is worked out anew each round, which keeps the ten seconds a limit for the whole.
    while (said.find('\n') == std::string::npos) {
        pollfd ready{out[0], POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        char chunk[256];
        const ssize_t count = read(out[0], chunk, sizeof chunk);
        if (count <= 0)
            break;
        said.append(chunk, static_cast<std::size_t>(count));
    }
    // Held open while the server lives: a server whose output is closed ends at its next line.
    server_output_ = out[0];
    // In the line above, " port " begins at 25, so atoi starts at 31, reads 41234 and stops at the
    // blank. When the words are missing port_ stays 0, which counts as failure.
    const std::size_t at = said.find(" port ");
    if (at != std::string::npos)
        port_ = std::atoi(said.c_str() + at + 6);
    if (port_ <= 0)
        failure_ = "Python's http.server did not start: " + said;
    return port_ > 0;
}

// Sends a message under a fresh id and returns the "result" of its answer, or an empty object if
// it has none. Throws when the pipe closes, no message comes in time, or the answer holds an
// error.
json BrowserPage::call(const json& message)
{
    json sent = message;
    const int id = next_id_++;
    sent["id"] = id;
    // The NUL marks the end of the message. It cannot occur within, because JSON text writes
    // control characters as escapes.
    const std::string text = sent.dump() + '\0';
    // A write to a pipe may take only part of the text, so the rest is sent from where it stopped.
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = write(to_browser_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw std::runtime_error("the browser's pipe is closed");
        written += static_cast<std::size_t>(count);
    }
    for (;;) {
        const std::optional<json> answer = read_message(id == 1 ? kFirstAnswer : kAnswer);
        if (!answer)
            throw std::runtime_error("no answer to " + message.value("method", std::string()));
        if (answer->contains("id") && (*answer)["id"] == id) {
            if (answer->contains("error"))
                throw std::runtime_error(message.value("method", std::string()) + ": " +
                                         (*answer)["error"].dump());
            return answer->value("result", json::object());
        }
        // A late answer to an earlier call that timed out ends up here too. It has no method, so
        // note_event drops it.
        note_event(*answer);
    }
}

std::optional<json> BrowserPage::read_message(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looked at before polling, because one read may bring several messages, and poll knows
        // nothing of bytes already taken from the pipe.
        if (const std::size_t end = pending_.find('\0'); end != std::string::npos) {
            json message = json::parse(pending_.substr(0, end));
            pending_.erase(0, end + 1);
            return message;
        }
        pollfd ready{from_browser_, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[65536];
        const ssize_t count = read(from_browser_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        // A closed pipe is reported like a timeout, as no message.
        if (count <= 0)
            return std::nullopt;
        pending_.append(chunk, static_cast<std::size_t>(count));
    }
}

// Turns three kinds of event into lines of errors_: uncaught exceptions, console.error and log
// entries of level error. Others are dropped.
void BrowserPage::note_event(const json& event)
{
    const std::string method = event.value("method", std::string());
    const json& params = event.contains("params") ? event["params"] : json::object();
    if (method == "Runtime.exceptionThrown") {
        const json& details = params["exceptionDetails"];
        std::string text = details.value("text", std::string());
        if (details.contains("exception"))
            text += " " + details["exception"].value("description", std::string());
        errors_.push_back(text);
    } else if (method == "Runtime.consoleAPICalled" && params.value("type", std::string()) == "error") {
        std::string text = "console.error:";
        // Plain values arrive as "value" and are written as JSON, objects only with a description:
        // console.error("bad", 3) becomes console.error: "bad" 3.
        for (const json& argument : params["args"])
            text += " " + (argument.contains("value") ? argument["value"].dump()
                                                      : argument.value("description", std::string()));
        errors_.push_back(text);
    } else if (method == "Log.entryAdded" && params["entry"].value("level", std::string()) == "error") {
        errors_.push_back(params["entry"].value("text", std::string()) + " " +
                          params["entry"].value("url", std::string()));
    }
}

// The sessionId directs the command to the page rather than the browser, so it needs a start that
// got as far as attaching.
json BrowserPage::command(const std::string& method, const json& parameters)
{
    return call({{"method", method}, {"params", parameters}, {"sessionId", session_}});
}

json BrowserPage::evaluate(const std::string& expression)
{
    // returnByValue brings the value itself as JSON instead of a handle to an object in the page.
    const json result = command(
        "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    if (result.contains("exceptionDetails"))
        throw std::runtime_error(expression + ": " + result["exceptionDetails"].dump());
    // An expression that gives undefined has no "value" and comes back as null.
    return result["result"].value("value", json());
}

void BrowserPage::key_down(const BrowserKey& key)
{
    // A keyDown with text also types the character, while rawKeyDown presses the key alone.
    json event = {{"type", key.text.empty() ? "rawKeyDown" : "keyDown"},
                  {"code", key.code},
                  {"key", key.key},
                  {"modifiers", key.modifiers}};
    if (!key.text.empty())
        event["text"] = key.text;
    command("Input.dispatchKeyEvent", event);
}

void BrowserPage::key_up(const BrowserKey& key)
{
    command("Input.dispatchKeyEvent",
            {{"type", "keyUp"}, {"code", key.code}, {"key", key.key}, {"modifiers", key.modifiers}});
}

// Each event is answered before the next is sent, so the keys arrive in the order of the script.
void BrowserPage::type(std::string_view script)
{
    for (const BrowserKey& key : browser_keys(script)) {
        key_down(key);
        key_up(key);
    }
}

// The expression gives null until the page's script has set up its object, and the empty result
// lets callers simply ask again.
std::vector<std::string> BrowserPage::rows()
{
    const json rows = evaluate("window.brimtone ? brimtone.rows() : null");
    if (!rows.is_array())
        return {};
    return rows.get<std::vector<std::string>>();
}

// Each colour is written in hex without padding, so the pairs stay aligned as long as the values
// are below 16: foreground 14 on background 1 gives "e1". Rows and columns count from 1 in the
// page.
std::vector<std::string> BrowserPage::colours()
{
    const json colours = evaluate(R"(window.brimtone && brimtone.rows() ?
        Array.from({length: 25}, (_, row) => Array.from({length: 80}, (_, column) => {
            const cell = brimtone.cell(row + 1, column + 1);
            return cell.foreground.toString(16) + cell.background.toString(16);
        }).join("")) : null)");
    if (!colours.is_array())
        return {};
    return colours.get<std::vector<std::string>>();
}

// Takes red, green and blue of each pixel's four bytes and leaves out alpha. An id that no element
// has raises an exception in the page, which evaluate throws here.
CanvasPixels BrowserPage::canvas(const std::string& id)
{
    // As hex digits, six a pixel: a string crosses the protocol far faster than an array.
    const json read = evaluate("(() => { const canvas = document.getElementById(" + json(id).dump() + R"();
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        const hex = Array.from({length: 256}, (_, byte) => byte.toString(16).padStart(2, "0"));
        const pixels = new Array(canvas.width * canvas.height);
        for (let at = 0; at < pixels.length; ++at)
            pixels[at] = hex[data[4 * at]] + hex[data[4 * at + 1]] + hex[data[4 * at + 2]];
        return {width: canvas.width, height: canvas.height, rgb: pixels.join("")};
    })())");
    CanvasPixels canvas{read["width"].get<int>(), read["height"].get<int>(), {}};
    // A reference into read, which spares a copy of a long string.
    const std::string& digits = read["rgb"].get_ref<const std::string&>();
    canvas.rgb.reserve(digits.size() / 6);
    // Six digits make one pixel: "ff8000" becomes 0xFF8000.
    for (std::size_t at = 0; at + 6 <= digits.size(); at += 6)
        canvas.rgb.push_back(static_cast<std::uint32_t>(std::stoul(digits.substr(at, 6), nullptr, 16)));
    // CanvasPixels::at indexes by width without a check, so the count has to agree with the size.
    if (canvas.rgb.size() != static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height))
        throw std::runtime_error("the canvas " + id + " came back with the wrong number of pixels");
    return canvas;
}

// Asks before it looks at the clock, so ready is called at least once even with a timeout of zero.
// The timeout does not interrupt a call of ready that is under way.
bool BrowserPage::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(30ms);
    }
}

// Finds text only within a single row, not where it runs on into the next.
bool BrowserPage::wait_for_text(std::string_view text, std::chrono::milliseconds timeout)
{
    return wait_until(
        [&] {
            for (const std::string& row : rows())
                if (row.find(text) != std::string::npos)
                    return true;
            return false;
        },
        timeout);
}

std::vector<std::string> BrowserPage::errors()
{
    // Events that came after the last answer are read with the next one.
    evaluate("0");
    // Nothing clears the list, so each call returns the earlier errors again.
    return errors_;
}

} // namespace brimtone::testing
