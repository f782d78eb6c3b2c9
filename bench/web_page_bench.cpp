// web_page_bench: what the web page costs the browser. Opens the built page (scripts/web
// --build-only) in Debian's chromium, headless, playing into a private PulseAudio daemon, and
// prints the share of a core each kind of chromium's processes took (from /proc of the browser's
// process tree), with their wake-ups a second and the daemon's share beside them:
//  - while the title's banners move, before the sound starts;
//  - at the menu, nothing sounding, once the sound rests;
//  - at a prompt, its cursor blinking;
//  - with a blank page in the same browser instead, which is the browser's own;
// and every long task the page had (PerformanceObserver 'longtask': the page's thread held for
// 50 ms or more) from its start to the prompt, when it began and how long it took.
// Usage: web_page_bench [--seconds N (at the menu, default 30)]
//                       [--phase-seconds N (each other window, default 10)] [--no-server]
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/browser_page.h"
#include "support/process_threads.h"
#include "support/pulse_server.h"

namespace {

using namespace brimtone::testing;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

struct Options {
    double menu_seconds = 30.0;
    double phase_seconds = 10.0;
    bool server = true;
};

// One of chromium's processes as /proc shows it now.
struct ChromiumProcess {
    pid_t pid = 0;
    // Its --type (renderer, gpu-process, utility: its sub-type, zygote), "browser" for the first.
    std::string kind;
    double cpu_seconds = 0.0;
    std::map<pid_t, long> switches_by_thread;
};

std::optional<std::string> read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent of `pid`, from /proc/<pid>/stat; nothing once it has gone.
std::optional<pid_t> parent_of(pid_t pid)
{
    const auto stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
    if (!stat || stat->rfind(')') == std::string::npos)
        return std::nullopt;
    // The command name may hold blanks: the state and the parent follow its closing bracket.
    std::istringstream fields(stat->substr(stat->rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    if (!(fields >> state >> parent))
        return std::nullopt;
    return parent;
}

std::string kind_of(pid_t pid, pid_t browser)
{
    if (pid == browser)
        return "browser";
    const std::string command = read_whole("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    std::string kind = "other";
    std::string sub_type;
    // Chromium rewrites its children's command lines as one, the words apart by blanks.
    std::size_t at = 0;
    while (at < command.size()) {
        const std::size_t end = command.find_first_of(std::string_view("\0 ", 2), at);
        const std::string word = command.substr(at, end - at);
        if (word.starts_with("--type="))
            kind = word.substr(7);
        if (word.starts_with("--utility-sub-type="))
            sub_type = word.substr(19);
        at = end == std::string::npos ? command.size() : end + 1;
    }
    // "audio.mojom.AudioService" reads as "audio".
    if (kind == "utility" && !sub_type.empty())
        kind += " (" + sub_type.substr(0, sub_type.find('.')) + ")";
    return kind;
}

// The browser and every process under it.
std::vector<ChromiumProcess> chromium_processes(pid_t browser)
{
    std::map<pid_t, pid_t> parents;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
            if (pid <= 0)
                continue;
            if (auto parent = parent_of(pid))
                parents[pid] = *parent;
        }
        closedir(proc);
    }
    std::vector<ChromiumProcess> tree;
    for (const auto& [pid, parent] : parents) {
        bool under = false;
        for (pid_t at = pid; at > 1 && parents.contains(at); at = parents[at]) {
            if (at == browser) {
                under = true;
                break;
            }
        }
        if (under)
            tree.push_back(
                {pid, kind_of(pid, browser), process_cpu_seconds(pid), context_switches_by_thread(pid)});
    }
    return tree;
}

// What each kind of process took over a window: the share of a core and its wake-ups a second.
struct KindFigures {
    int processes = 0;
    double core_share = 0.0;
    double wakes_per_second = 0.0;
};

// Wake-ups between two counts of a process's threads: a thread that ended meanwhile is left out,
// one that began counts from nothing.
long wakes_between(const std::map<pid_t, long>& before, const std::map<pid_t, long>& after)
{
    long wakes = 0;
    for (const auto& [tid, switches] : after) {
        const auto then = before.find(tid);
        wakes += switches - (then == before.end() ? 0 : then->second);
    }
    return wakes;
}

// Chromium's figures by kind of process over `seconds`, and the sound server's share of a core
// over the same time when `server` is given.
struct Window {
    std::map<std::string, KindFigures> chromium;
    std::optional<double> server_share;
};

Window measure(pid_t browser, double seconds, std::optional<pid_t> server)
{
    const std::vector<ChromiumProcess> before = chromium_processes(browser);
    const double server_before = server ? process_cpu_seconds(*server) : 0.0;
    const auto start = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::vector<ChromiumProcess> after = chromium_processes(browser);
    const double server_after = server ? process_cpu_seconds(*server) : 0.0;
    const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    Window window;
    for (const ChromiumProcess& now : after) {
        // A process that started within the window counts from nothing.
        ChromiumProcess then{now.pid, now.kind, 0.0, {}};
        for (const ChromiumProcess& earlier : before)
            if (earlier.pid == now.pid)
                then = earlier;
        KindFigures& kind = window.chromium[now.kind];
        ++kind.processes;
        kind.core_share += (now.cpu_seconds - then.cpu_seconds) / wall;
        kind.wakes_per_second +=
            static_cast<double>(wakes_between(then.switches_by_thread, now.switches_by_thread)) / wall;
    }
    if (server)
        window.server_share = (server_after - server_before) / wall;
    return window;
}

void print_window(const std::string& what, double seconds, const Window& window)
{
    std::printf("%s (%.0f s), share of one core:\n", what.c_str(), seconds);
    double total = 0.0;
    for (const auto& [kind, figure] : window.chromium) {
        std::printf("  %-24s %2d  %7.3f %%  %7.1f wake-ups/s\n", kind.c_str(), figure.processes,
                    100.0 * figure.core_share, figure.wakes_per_second);
        total += figure.core_share;
    }
    std::printf("  %-24s     %7.3f %%\n", "all of chromium", 100.0 * total);
    if (window.server_share)
        std::printf("  %-24s     %7.3f %% (not chromium's)\n", "the PulseAudio daemon",
                    100.0 * *window.server_share);
}

// Collects the page's long tasks from its start: the browser keeps none from before an observer.
constexpr const char* kObserveLongTasks = R"(
    window.benchLongTasks = [];
    new PerformanceObserver((list) => {
        for (const task of list.getEntries())
            window.benchLongTasks.push([task.startTime, task.duration, task.attribution.map(
                (where) => where.containerType + " " + (where.containerSrc || where.containerName || "")).join(", ")]);
    }).observe({type: "longtask"});
)";

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--seconds" && i + 1 < argc) {
            options.menu_seconds = std::atof(argv[++i]);
        } else if (word == "--phase-seconds" && i + 1 < argc) {
            options.phase_seconds = std::atof(argv[++i]);
        } else if (word == "--no-server") {
            options.server = false;
        } else {
            return std::nullopt;
        }
    }
    if (options.menu_seconds <= 0 || options.phase_seconds <= 0)
        return std::nullopt;
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: web_page_bench [--seconds N] [--phase-seconds N] [--no-server]\n");
        return 2;
    }
    std::optional<PulseServer> server;
    std::optional<pid_t> server_pid;
    std::vector<std::pair<std::string, std::string>> environment;
    if (options->server) {
        server.emplace(ServerKind::pulseaudio);
        if (!server->running()) {
            std::fprintf(stderr, "no PulseAudio server could start here (%s); --no-server runs without one\n",
                         server->why_not().c_str());
            return 1;
        }
        environment = server->client_environment();
        server_pid = server->pid();
    }
    BrowserPage page("index.html", environment, kObserveLongTasks);
    if (page.failure()) {
        std::fprintf(stderr, "the page could not be opened: %s\n", page.failure()->c_str());
        return 1;
    }
    if (!page.wait_for_text("Do you have a color monitor?", 30s)) {
        std::fprintf(stderr, "the page shows no title screen\n");
        return 1;
    }
    const pid_t browser = page.browser_pid();
    print_window("Title screen, its banners moving, sound not started", options->phase_seconds,
                 measure(browser, options->phase_seconds, server_pid));

    // The answer is the first key, which starts the sound.
    const double key_at_ms = page.evaluate("performance.now()").get<double>();
    page.type("y");
    if (!page.wait_for_text("[Q]uit", 10s)) {
        std::fprintf(stderr, "the menu did not come\n");
        return 1;
    }
    std::string menu = "Menu, nothing sounding, ";
    if (!page.wait_until([&] { return page.evaluate("brimtone.soundRunning()") == true; }, 10s))
        menu +=
            "no sound: " + page.evaluate("document.getElementById('sound').textContent").get<std::string>();
    else if (page.wait_until([&] { return page.evaluate("brimtone.soundResting()") == true; }, 10s))
        menu += "the sound resting";
    else
        menu += "the sound on (it never rested)";
    // The browser's own work at the stream's end is over first: its tab strip (a renderer of its
    // own) shows for some seconds that the page played sound.
    std::this_thread::sleep_for(10s);
    print_window(menu, options->menu_seconds, measure(browser, options->menu_seconds, server_pid));

    // The plain tone's first prompt, its cursor blinking.
    page.type("r");
    page.wait_until([&] { return page.evaluate("brimtone.cursor().shape !== 'hidden'") == true; }, 10s);
    std::this_thread::sleep_for(1s);
    print_window("A prompt, its cursor blinking", options->phase_seconds,
                 measure(browser, options->phase_seconds, server_pid));

    const nlohmann::json tasks = page.evaluate("window.benchLongTasks");
    const double navigation_ms =
        page.evaluate("performance.getEntriesByType('navigation')[0].duration").get<double>();

    // The browser's own cost, for what is left when the page is gone.
    page.command("Page.navigate", {{"url", "about:blank"}});
    std::this_thread::sleep_for(3s);
    print_window("A blank page in the same browser", options->phase_seconds,
                 measure(browser, options->phase_seconds, server_pid));

    std::printf("Long tasks (50 ms or more) from the page's start (its load took %.0f ms, the first key came "
                "at %.0f ms): %zu\n",
                navigation_ms, key_at_ms, tasks.size());
    for (const auto& task : tasks)
        std::printf("  at %8.1f ms: %6.1f ms  %s\n", task[0].get<double>(), task[1].get<double>(),
                    task[2].get<std::string>().c_str());
    return 0;
}
