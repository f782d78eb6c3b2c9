#include "support/process_threads.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace brimtone::testing {
namespace {

std::filesystem::path tasks_of(pid_t pid) { return "/proc/" + std::to_string(pid) + "/task"; }

std::set<pid_t> threads(pid_t pid)
{
    std::set<pid_t> tids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks_of(pid), error))
        tids.insert(std::stoi(task.path().filename().string()));
    return tids;
}

} // namespace

long context_switches(pid_t pid)
{
    long total = 0;
    for (const auto& [tid, switches] : context_switches_by_thread(pid))
        total += switches;
    return total;
}

std::map<pid_t, long> context_switches_by_thread(pid_t pid)
{
    std::map<pid_t, long> by_thread;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks_of(pid), error)) {
        std::ifstream status(task.path() / "status");
        long switches = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:"))
                switches += std::stol(line.substr(line.find(':') + 1));
        }
        by_thread[std::stoi(task.path().filename().string())] = switches;
    }
    return by_thread;
}

pid_t lasting_other_thread(pid_t pid)
{
    const std::set<pid_t> before = threads(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::set<pid_t> after = threads(pid);
    for (auto tid = after.rbegin(); tid != after.rend(); ++tid)
        if (*tid != pid && before.count(*tid) != 0)
            return *tid;
    return 0;
}

} // namespace brimtone::testing
