// The daemon and the recorder are the Debian programs themselves, started as a user would start
// them, with everything they keep pointed into a folder of the test's own.
#include "support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace brimtone::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

void reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Runs `argv` with `environment` added, standard input and output on /dev/null (or output on
// `out_fd` when given); the child's pid.
pid_t spawn(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& environment, int out_fd = -1)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(out_fd >= 0 ? out_fd : null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    for (const auto& [name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

} // namespace

SinkRecording::SinkRecording(const std::string& server, const std::string& monitor)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    // A small fragment, so that each read arrives soon after the sink made its samples.
    pid_ = spawn({"parec", "--server=" + server, "--device=" + monitor, "--raw", "--format=float32le",
                  "--rate=48000", "--channels=1", "--latency-msec=2", "--process-time-msec=1"},
                 {}, fds[1]);
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] { read_all(); });
    // A new server's null sink sleeps through its first long block before the monitor's short
    // latency takes hold; the sink's samples lie on a steady time line only from then on.
    const auto give_up = SteadyClock::now() + std::chrono::seconds(5);
    while (samples().empty() && SteadyClock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

SinkRecording::~SinkRecording()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        reap(pid_);
    }
    if (reader_.joinable())
        reader_.join();
    if (fd_ >= 0)
        close(fd_);
}

void SinkRecording::read_all()
{
    std::vector<char> buffer(4096);
    std::string partial;
    for (;;) {
        const ssize_t count = read(fd_, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        const SteadyClock::time_point arrived = SteadyClock::now();
        partial.append(buffer.data(), static_cast<std::size_t>(count));
        std::lock_guard lock(mutex_);
        const std::size_t whole = partial.size() / sizeof(float);
        const std::size_t before = samples_.size();
        samples_.resize(before + whole);
        std::memcpy(samples_.data() + before, partial.data(), whole * sizeof(float));
        partial.erase(0, whole * sizeof(float));
        reads_.push_back({samples_.size(), arrived});
    }
}

std::vector<float> SinkRecording::samples() const
{
    std::lock_guard lock(mutex_);
    return samples_;
}

SteadyClock::time_point SinkRecording::time_of(std::size_t index) const
{
    auto span_of = [](std::size_t samples) {
        return std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(static_cast<double>(samples) / kPulseRateHz));
    };
    std::lock_guard lock(mutex_);
    auto first =
        std::lower_bound(reads_.begin(), reads_.end(), index + 1,
                         [](const Read& read, std::size_t wanted) { return read.samples_so_far < wanted; });
    std::optional<SteadyClock::time_point> earliest;
    for (auto read = first; read != reads_.end() && read->samples_so_far <= index + kPulseRateHz; ++read) {
        const SteadyClock::time_point made = read->arrived - span_of(read->samples_so_far - index);
        earliest = earliest ? std::min(*earliest, made) : made;
    }
    // A sample after the last read: as far on from the last read as it lies.
    if (!earliest && !reads_.empty())
        earliest = reads_.back().arrived + span_of(index - reads_.back().samples_so_far);
    return earliest.value_or(SteadyClock::now());
}

const char* server_name(ServerKind kind) { return kind == ServerKind::pipewire ? "PipeWire" : "PulseAudio"; }

PulseServer::PulseServer(ServerKind kind, ServerPriority priority) : kind_(kind), priority_(priority)
{
    if (!on_path("parec") || !on_path("pactl")) {
        why_not_ = "parec or pactl is not installed (Debian pulseaudio-utils)";
        return;
    }
    if (kind_ == ServerKind::pulseaudio && !on_path("pulseaudio")) {
        why_not_ = "pulseaudio is not installed (Debian pulseaudio)";
        return;
    }
    if (kind_ == ServerKind::pipewire && (!on_path("pipewire") || !on_path("pipewire-pulse") ||
                                          !on_path("wireplumber") || !on_path("dbus-daemon"))) {
        why_not_ = "pipewire, pipewire-pulse, wireplumber or dbus-daemon is not installed (Debian pipewire, "
                   "pipewire-pulse, wireplumber, dbus)";
        return;
    }
    std::filesystem::create_directories(folder_ / "home" / ".config");
    std::filesystem::create_directories(folder_ / "runtime");
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    if (kind_ == ServerKind::pipewire) {
        // The stock configuration is kept, and reads this drop-in: a mono null sink at the
        // program's own rate, so that nothing is resampled or mixed on the way to the monitor.
        const std::filesystem::path drop_ins = folder_ / "home" / ".config" / "pipewire" / "pipewire.conf.d";
        std::filesystem::create_directories(drop_ins);
        std::ofstream(drop_ins / "brimtone-sink.conf")
            << "context.objects = [\n"
               "  { factory = adapter args = { factory.name = support.null-audio-sink\n"
               "    node.name = brimtone_sink media.class = Audio/Sink audio.position = [ MONO ]\n"
               "    audio.rate = 48000 monitor.channel-volumes = true } }\n"
               "]\n";
    }
    if (!start() && why_not_.empty())
        why_not_ = std::string("the ") + server_name(kind_) + " server did not come up";
}

PulseServer::~PulseServer() { kill(); }

std::string PulseServer::server() const
{
    if (kind_ == ServerKind::pipewire)
        return "unix:" + (folder_ / "runtime" / "pulse" / "native").string();
    return "unix:" + (folder_ / "native").string();
}

std::vector<std::pair<std::string, std::string>> PulseServer::client_environment() const
{
    std::vector<std::pair<std::string, std::string>> environment{
        {"PULSE_SERVER", server()},
        {"SDL_AUDIODRIVER", "pulseaudio"},
        {"HOME", (folder_ / "home").string()},
        {"XDG_CONFIG_HOME", (folder_ / "home" / ".config").string()},
        {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
        {"PULSE_RUNTIME_PATH", (folder_ / "runtime" / "pulse").string()}};
    if (kind_ == ServerKind::pipewire)
        environment.push_back(
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "runtime" / "bus").string()});
    return environment;
}

bool PulseServer::start()
{
    kill();
    return kind_ == ServerKind::pipewire ? start_pipewire() : start_pulseaudio();
}

bool PulseServer::start_pulseaudio()
{
    std::error_code ignored;
    std::filesystem::remove(folder_ / "native", ignored);
    // As root the daemon warns that it is meant for users but runs: a private per-user daemon is
    // what the test wants, not the system-wide one. Where it may not raise its priority it says so
    // and runs as a plain one.
    std::vector<std::pair<std::string, std::string>> environment = client_environment();
    environment.push_back({"PULSE_STATE_PATH", (folder_ / "state").string()});
    const std::string raised = priority_ == ServerPriority::desktop ? "yes" : "no";
    pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                  "--use-pid-file=no", "--realtime=" + raised, "--high-priority=" + raised,
                  "--log-target=stderr", "--log-level=error", "-L",
                  "module-null-sink sink_name=brimtone_sink rate=48000 channels=1 format=float32le", "-L",
                  "module-native-protocol-unix auth-anonymous=1 socket=" + (folder_ / "native").string()},
                 environment);
    return await_sink();
}

bool PulseServer::start_pipewire()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder_ / "runtime" / "pulse", ignored);
    std::filesystem::remove(folder_ / "runtime" / "bus", ignored);
    const auto environment = client_environment();
    // The session bus first (the session manager wants one), then the graph, the session manager
    // that links streams to the sink, and the PulseAudio protocol server, each given a moment to
    // settle before the next looks for it.
    helpers_.push_back(spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                              "--address=unix:path=" + (folder_ / "runtime" / "bus").string()},
                             environment));
    for (const char* program : {"pipewire", "wireplumber"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        helpers_.push_back(spawn({program}, environment));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pid_ = spawn({"pipewire-pulse"}, environment);
    return await_sink();
}

bool PulseServer::await_sink()
{
    const auto give_up = SteadyClock::now() + std::chrono::seconds(10);
    while (SteadyClock::now() < give_up) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            kill();
            why_not_ = std::string("the ") + server_name(kind_) + " server ended as it started";
            return false;
        }
        CommandResult sinks = pactl({"list", "short", "sinks"});
        if (sinks.status == 0 && sinks.out.find("brimtone_sink") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill();
    why_not_ = std::string("the ") + server_name(kind_) + " server did not answer with its sink within 10 s";
    return false;
}

void PulseServer::kill()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(pid_);
        pid_ = -1;
    }
    for (auto helper = helpers_.rbegin(); helper != helpers_.rend(); ++helper) {
        ::kill(*helper, SIGKILL);
        reap(*helper);
    }
    helpers_.clear();
}

CommandResult PulseServer::pactl(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{"pactl", "--server=" + server()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_command(command, client_environment());
}

int PulseServer::playing_sink_inputs() const
{
    CommandResult listed = pactl({"list", "sink-inputs"});
    if (listed.status != 0)
        return -1;
    std::istringstream lines(listed.out);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("Corked: no") != std::string::npos)
            ++count;
    return count;
}

BusyLoad::BusyLoad(unsigned processes)
{
    for (unsigned i = 0; i < processes; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (child > 0)
            pids_.push_back(child);
    }
}

BusyLoad::~BusyLoad()
{
    for (pid_t pid : pids_)
        ::kill(pid, SIGKILL);
    for (pid_t pid : pids_)
        reap(pid);
}

namespace {

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The CPU seconds in a process's or a thread's stat line.
double cpu_seconds_in_stat(const std::string& text)
{
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos)
        return 0.0;
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    // After the name: state is the first field; utime and stime the 12th and 13th.
    double ticks = 0.0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

double process_cpu_seconds(pid_t pid)
{
    return cpu_seconds_in_stat(read_text("/proc/" + std::to_string(pid) + "/stat"));
}

double thread_cpu_seconds(pid_t pid, std::string_view name_prefix)
{
    double seconds = 0.0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name = read_text(task.path() / "comm");
        if (name.starts_with(name_prefix))
            seconds += cpu_seconds_in_stat(read_text(task.path() / "stat"));
    }
    return seconds;
}

std::string thread_scheduling(pid_t pid)
{
    std::string described;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string text = read_text(task.path() / "stat");
        const std::size_t name_begin = text.find('(');
        const std::size_t name_end = text.rfind(')');
        if (name_begin == std::string::npos || name_end == std::string::npos)
            continue;
        std::istringstream fields(text.substr(name_end + 2));
        // After the name: nice is the 17th field, the realtime priority the 38th, the policy the 39th.
        std::vector<std::string> field(40);
        for (std::size_t i = 1; i < field.size() && fields >> field[i]; ++i) {
        }
        const bool realtime = field[39] == "1" || field[39] == "2";
        if (!described.empty())
            described += ", ";
        described += text.substr(name_begin + 1, name_end - name_begin - 1) + ": " +
                     (realtime ? (field[39] == "1" ? "FIFO " : "RR ") + field[38] : "nice " + field[17]);
    }
    return described;
}

} // namespace brimtone::testing
