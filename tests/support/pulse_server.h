// A sound server private to one test or benchmark, spoken to through the PulseAudio protocol: the
// PulseAudio daemon, or PipeWire with its session manager and its PulseAudio protocol server. Each
// has its own runtime folder, socket and state, no system or user configuration, and one null sink
// whose monitor is recorded as the sink plays it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/command_run.h"

namespace brimtone::testing {

inline constexpr int kPulseRateHz = 48000;

// What the sink played, as its monitor gave it: mono float samples, and for each read the moment
// it arrived, so that the sink's samples can be placed on the steady clock. Made, it returns once
// the sink's samples flow (or after a few seconds when they do not).
class SinkRecording {
public:
    SinkRecording(const std::string& server, const std::string& monitor);
    ~SinkRecording();
    SinkRecording(const SinkRecording&) = delete;
    SinkRecording& operator=(const SinkRecording&) = delete;

    bool running() const { return pid_ > 0; }
    std::vector<float> samples() const;
    // The steady-clock moment at which the sink made sample `index`, estimated from the earliest
    // any read arrived after its samples were made, of the reads within a second after it: the
    // sink makes its samples in bursts now and then (as it starts, when its latency changes), and
    // a burst says nothing of the time line far from it.
    std::chrono::steady_clock::time_point time_of(std::size_t index) const;

private:
    void read_all();

    struct Read {
        std::size_t samples_so_far = 0;
        std::chrono::steady_clock::time_point arrived;
    };

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Read> reads_;
};

// How the daemon runs. A desktop's server has its sound thread realtime and itself at a high
// priority (through rtkit, or directly where it may); a plain one competes with every busy process.
enum class ServerPriority { desktop, plain };

enum class ServerKind { pulseaudio, pipewire };

// The server's name as the tests' and the benchmark's figures give it.
const char* server_name(ServerKind kind);

class PulseServer {
public:
    // PipeWire raises its own threads' priority where it may, as on a desktop, whatever `priority`.
    explicit PulseServer(ServerKind kind = ServerKind::pulseaudio,
                         ServerPriority priority = ServerPriority::desktop);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // False with the reason when no daemon could start here.
    bool running() const { return pid_ > 0; }
    const std::string& why_not() const { return why_not_; }
    // Starts the daemon again on the same socket; false when it does not come up.
    bool start();
    // Kills it at once, as a crash would.
    void kill();
    // The environment that has a program play through this server alone.
    std::vector<std::pair<std::string, std::string>> client_environment() const;
    std::string server() const;
    std::string monitor() const { return "brimtone_sink.monitor"; }
    ServerKind kind() const { return kind_; }
    // The process that speaks the PulseAudio protocol.
    pid_t pid() const { return pid_; }
    // `pactl` against this server, its lines.
    CommandResult pactl(const std::vector<std::string>& arguments) const;
    // Streams that play into the sink now (a corked one waits).
    int playing_sink_inputs() const;

private:
    bool start_pulseaudio();
    bool start_pipewire();
    // Waits until the server answers with its sink; false, with the reason, when it does not.
    bool await_sink();

    ScratchFolder folder_{"pulse"};
    ServerKind kind_ = ServerKind::pulseaudio;
    ServerPriority priority_ = ServerPriority::desktop;
    pid_t pid_ = -1;
    // PipeWire's own processes under its PulseAudio protocol server, in the order they start.
    std::vector<pid_t> helpers_;
    std::string why_not_;
};

// One busy process per core while this lives: the load under which the sound must not break.
class BusyLoad {
public:
    explicit BusyLoad(unsigned processes);
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<pid_t> pids_;
};

// CPU seconds the process `pid` has used so far (user and system, all its threads).
double process_cpu_seconds(pid_t pid);
// The same of those threads of process `pid` whose names begin with `name_prefix`.
double thread_cpu_seconds(pid_t pid, std::string_view name_prefix);

// How the threads of process `pid` are scheduled, one "name: policy" each (nice for the ordinary
// policy, the priority for a realtime one), as /proc shows them.
std::string thread_scheduling(pid_t pid);

} // namespace brimtone::testing
