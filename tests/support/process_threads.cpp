/*
 * Reads facts about a process's threads from its /proc task directory, where each entry is named
 * after a thread id. The switch counts come from each thread's status file, and the total is the
 * sum of the per-thread map. Lasting threads are found by comparing two listings taken 300 ms
 * apart. Nothing is kept between calls, so each answer holds for the moment it was read.
 */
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
            // Both kinds are added up: 12 voluntary and 3 nonvoluntary switches give the thread
            // 15.
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:"))
                switches += std::stol(line.substr(line.find(':') + 1));
        }
        by_thread[std::stoi(task.path().filename().string())] = switches;
    }
    return by_thread;
}

std::vector<pid_t> lasting_other_threads(pid_t pid)
{
    const std::set<pid_t> before = threads(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<pid_t> lasting;
    // A thread must be in both listings; the one whose id equals the pid is the first thread.
    for (const pid_t tid : threads(pid))
        if (tid != pid && before.count(tid) != 0)
            lasting.push_back(tid);
    return lasting;
}

pid_t lasting_other_thread(pid_t pid)
{
    const std::vector<pid_t> lasting = lasting_other_threads(pid);
    return lasting.empty() ? 0 : lasting.back();
}

bool holds_off(pid_t pid, pid_t tid, int signal)
{
    std::ifstream status(tasks_of(pid) / std::to_string(tid) / "status");
    // SigBlk is a hexadecimal mask with signal n at bit n - 1: for SIGINT (2), mask 2 shifted
    // right by 1 leaves 1, so it is held off.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigBlk:"))
            return ((std::stoull(line.substr(line.find(':') + 1), nullptr, 16) >> (signal - 1)) & 1) != 0;
    return false;
}

} // namespace brimtone::testing
