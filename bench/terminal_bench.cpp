// Measures what the program costs its terminal: bytes written per menu repaint and for the first
// menu, and the CPU time it takes while the title scrolls and while the menu waits for a key.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/pty_terminal.h"

using brimtone::testing::PtyTerminal;
using namespace std::chrono_literals;

namespace {

// User plus system CPU time of a process so far, in seconds, from /proc/<pid>/stat.
double cpu_seconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold blanks; the fields after it are counted from its closing bracket.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double user = 0;
    double system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stod(field);
        if (index == 15) {
            system = std::stod(field);
            break;
        }
    }
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The share of one core the program used over `duration`, its output read all the while.
double cpu_share(PtyTerminal& terminal, std::chrono::milliseconds duration)
{
    const double before = cpu_seconds(terminal.pid());
    const auto start = std::chrono::steady_clock::now();
    terminal.pump_for(duration);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (cpu_seconds(terminal.pid()) - before) / wall;
}

} // namespace

int main()
{
    PtyTerminal terminal;
    if (!terminal.wait_for_text("Do you have a color monitor?")) {
        std::fprintf(stderr, "the title screen did not appear\n");
        return 1;
    }
    const std::size_t title_start = terminal.output().size();
    const double title_cpu = cpu_share(terminal, 2000ms);
    const double title_bytes_per_second = static_cast<double>(terminal.output().size() - title_start) / 2.0;

    const std::size_t before_menu = terminal.output().size();
    terminal.send("y");
    if (!terminal.wait_for_text("[Q]uit - Exit to DOS")) {
        std::fprintf(stderr, "the menu did not appear\n");
        return 1;
    }
    terminal.pump_for(300ms);
    const std::size_t first_menu_bytes = terminal.output().size() - before_menu;

    // Each unknown key buzzes and repaints the menu from a cleared screen.
    constexpr int kRepaints = 20;
    const std::size_t before_repaints = terminal.output().size();
    for (int i = 0; i < kRepaints; ++i) {
        terminal.send("9");
        terminal.pump_for(150ms);
    }
    const double bytes_per_repaint =
        static_cast<double>(terminal.output().size() - before_repaints) / static_cast<double>(kRepaints);

    terminal.pump_for(500ms);
    const double menu_cpu = cpu_share(terminal, 2000ms);

    terminal.send("q");
    terminal.wait_exit();

    std::printf("title screen scrolling:   %8.0f bytes/s to the terminal, %5.1f %% of a core\n",
                title_bytes_per_second, 100.0 * title_cpu);
    std::printf("first menu after title:   %8zu bytes\n", first_menu_bytes);
    std::printf("menu repaint (unknown key): %6.1f bytes each, over %d repaints\n", bytes_per_repaint,
                kRepaints);
    std::printf("menu waiting for a key:   %8.2f %% of a core (CPU time per second of waiting)\n",
                100.0 * menu_cpu);
    return 0;
}
