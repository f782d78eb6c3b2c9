// pulse_load_bench: short tones through a real sound server on a loaded machine. For each server
// (the PulseAudio daemon and PipeWire's PulseAudio server, or the one --server names) it starts one
// of its own with a null sink whose monitor it records, one busy process per core (unless
// --no-load), and then:
//  - plays tones of 1 and 3 fast ticks back to back for the run's length through the console's
//    Speaker and the program's real output for the server in this process (its PulseAudio protocol
//    output, or PipeWire's own stream for PipeWire), and counts the gaps and clicks the sink
//    played, telling the gaps that the program's own schedule holds (the program thread came back
//    after the queue had run dry) from those the output or the server made;
//  - starts the built program in a pseudo-terminal and presses the menu's buzz key, timing each
//    press to the buzz's first sample at the sink, with the stream playing and after it rested,
//    and then takes its share of a core at the menu with nothing sounding;
//  - prints what the server says of the stream: its sink's drift against the monotonic clock, how
//    deep it keeps the stream's buffer, and the buffer and quantum it gave the stream.
// Usage: pulse_load_bench [--seconds N (default 600)] [--no-load] [--plain-server] [--presses N]
//                         [--server pulseaudio|pipewire]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "console/sound.h"
#include "platform/audio/band_limited_synth.h"
#include "platform/audio/pipewire_tone_output.h"
#include "platform/audio/pulse_tone_output.h"
#include "platform/time/monotonic_clock.h"
#include "platform/time/punctual_thread.h"
#include "support/bench_figures.h"
#include "support/process_threads.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"

namespace {

using namespace brimtone;
using namespace brimtone::testing;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr double kMsPerClock = 1000.0 / static_cast<double>(kTimerHz);
constexpr float kQuietLevel = 0.01f;
constexpr float kOnsetLevel = 0.05f;
// A band-limited edge passes through silence within a sample or two; a run this long is a gap.
constexpr std::size_t kGapSamples = 8;
constexpr int kLowestHz = 100;
constexpr int kHighestHz = 4000;

struct Options {
    double seconds = 600.0;
    bool load = true;
    ServerPriority server = ServerPriority::desktop;
    int presses = 100;
    std::vector<ServerKind> kinds{ServerKind::pulseaudio, ServerKind::pipewire};
};

TimerClocks clocks_of(SteadyClock::time_point moment)
{
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
    return static_cast<TimerClocks>(static_cast<__int128>(nanos) * kTimerHz / 1'000'000'000);
}

// The callbacks' moments, for how late the audio thread ran; preallocated, audio thread only.
class CallbackTimes final : public BlockTap {
public:
    explicit CallbackTimes(std::size_t capacity) : clocks_(capacity) {}
    void on_block(std::span<const float>, TimerClocks callback_clocks, const StreamFigures&) override
    {
        const std::size_t count = count_.load(std::memory_order_relaxed);
        if (count < clocks_.size()) {
            clocks_[count] = callback_clocks;
            count_.store(count + 1, std::memory_order_release);
        }
    }
    std::vector<TimerClocks> clocks() const
    {
        return {clocks_.begin(),
                clocks_.begin() + static_cast<std::ptrdiff_t>(count_.load(std::memory_order_acquire))};
    }

private:
    std::vector<TimerClocks> clocks_;
    std::atomic<std::size_t> count_{0};
};

struct SinkGap {
    std::size_t first = 0;
    std::size_t length = 0;
};

void print_gap_lengths(const char* what, const std::vector<double>& lengths_ms)
{
    if (lengths_ms.empty())
        return;
    std::printf("    %s: %zu, %.2f to %.2f ms long (median %.2f ms)\n", what, lengths_ms.size(),
                *std::min_element(lengths_ms.begin(), lengths_ms.end()),
                *std::max_element(lengths_ms.begin(), lengths_ms.end()), percentile(lengths_ms, 0.5));
}

// Processor time that a virtual machine's host gave to something else while the guest had a thread
// to run ("steal" in /proc/stat), in seconds over all processors; none on a machine of its own.
// A thread on such a processor waits, whatever its priority.
double stolen_cpu_seconds()
{
    std::ifstream stat("/proc/stat");
    std::string name;
    stat >> name;
    // user, nice, system, idle, iowait, irq, softirq, steal
    double ticks = 0.0;
    for (int field = 1; field <= 8 && stat >> ticks; ++field) {
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Tones of 1 and 3 fast ticks back to back, in sweeps up and down, as the effect screens play them.
void run_short_tones(const PulseServer& server, double seconds)
{
    SinkRecording recording(server.server(), server.monitor());
    // As the program does for its thread.
    make_thread_punctual();
    MonotonicClock clock;
    CallbackTimes callbacks(
        static_cast<std::size_t>(seconds * 1.2 * kSampleRateHz / DeviceToneOutput::kBlockFrames) + 1000);
    std::string why;
    std::unique_ptr<DeviceToneOutput> output;
    if (server.kind() == ServerKind::pipewire)
        output = PipeWireToneOutput::open(clock, why, &callbacks);
    else
        output = PulseToneOutput::open(clock, why, &callbacks);
    if (!output) {
        std::printf("  the output did not open: %s\n", why.c_str());
        return;
    }
    Speaker speaker(clock, *output);
    std::minstd_rand random(11);
    std::this_thread::sleep_for(100ms);
    std::printf("  this process's threads: %s\n", thread_scheduling(getpid()).c_str());
    // What the server itself says it holds of the stream; PipeWire's says the quantum it gave it.
    std::istringstream listed(server.pactl({"list", "sink-inputs"}).out);
    for (std::string line; std::getline(listed, line);)
        if (line.find("Latency") != std::string::npos || line.find("node.latency") != std::string::npos)
            std::printf("  the server: %s\n", line.substr(line.find_first_not_of(" \t")).c_str());
    // Where the schedule itself has silence: the program thread came back after the queue ended.
    std::vector<std::pair<TimerClocks, TimerClocks>> schedule_gaps;
    std::vector<double> queued_on_return_ms;
    // Made whole and touched before the first tone: growing in the loop would touch fresh pages
    // between two calls, which a virtual machine's host may take milliseconds to provide.
    constexpr double kMostTonesPerSecond = 600.0;
    queued_on_return_ms.assign(static_cast<std::size_t>(seconds * kMostTonesPerSecond), 0.0);
    queued_on_return_ms.clear();
    schedule_gaps.assign(1000, {});
    schedule_gaps.clear();
    std::uint64_t entered_late = 0;
    TimerClocks first_start = 0;
    std::uint64_t tones = 0;
    int freq_hz = kLowestHz;
    int step_hz = 13;
    // Let the stream settle on the clock before the first tone, as it has by the time a program
    // makes a sound.
    clock.sleep_until(clock.now() + kTimerHz / 2);
    const TimerClocks end = clock.now() + static_cast<TimerClocks>(seconds * kTimerHz);
    const double audio_cpu_before = thread_cpu_seconds(getpid(), DeviceToneOutput::kAudioThreadName);
    const double server_cpu_before = process_cpu_seconds(server.pid());
    const double stolen_before = stolen_cpu_seconds();
    while (clock.now() < end) {
        const float duration_ticks = random() % 2 == 0 ? 0.03f : 0.07f;
        const TimerClocks queue_end = speaker.idle_at();
        // Past the queue's end already, the thread was held up between two calls, where Sound
        // cannot tell the host's delay from the program's own.
        if (tones > 0 && clock.now() >= queue_end)
            ++entered_late;
        speaker.sound(static_cast<std::int16_t>(freq_hz), duration_ticks, [] {});
        const TimerClocks start =
            speaker.idle_at() - tone_length_fast_ticks(duration_ticks) * kFastTickClocks;
        if (tones == 0)
            first_start = start;
        else if (start != queue_end)
            schedule_gaps.push_back({queue_end, start});
        else
            queued_on_return_ms.push_back(static_cast<double>(queue_end - clock.now()) * kMsPerClock);
        ++tones;
        if (freq_hz + step_hz > kHighestHz || freq_hz + step_hz < kLowestHz)
            step_hz = -step_hz;
        freq_hz += step_hz;
    }
    const double audio_cpu =
        thread_cpu_seconds(getpid(), DeviceToneOutput::kAudioThreadName) - audio_cpu_before;
    const double server_cpu = process_cpu_seconds(server.pid()) - server_cpu_before;
    const double stolen = stolen_cpu_seconds() - stolen_before;
    const TimerClocks last_end = speaker.idle_at();
    clock.sleep_until(last_end + kTimerHz / 5);
    const StreamFigures figures = output->figures();
    output.reset();
    std::this_thread::sleep_for(100ms);
    const std::vector<float> samples = recording.samples();

    // The sink's sound from the first onset: gaps and clicks.
    const double step_limit = synth_largest_step(kLowestHz, kHighestHz) * 1.01;
    std::size_t onset = 0;
    while (onset < samples.size() && std::fabs(samples[onset]) <= kOnsetLevel)
        ++onset;
    std::size_t last_loud = samples.size();
    while (last_loud > onset && std::fabs(samples[last_loud - 1]) <= kOnsetLevel)
        --last_loud;
    if (onset >= last_loud) {
        std::printf("  nothing was heard at the sink\n");
        return;
    }
    std::vector<SinkGap> gaps;
    std::uint64_t clicks = 0;
    std::size_t quiet = 0;
    for (std::size_t i = onset; i < last_loud; ++i) {
        const float level = std::fabs(samples[i]);
        if (level < kQuietLevel) {
            ++quiet;
        } else {
            if (quiet >= kGapSamples)
                gaps.push_back({i - quiet, quiet});
            quiet = 0;
        }
        if (i > onset && std::fabs(static_cast<double>(samples[i]) - samples[i - 1]) > step_limit)
            ++clicks;
    }

    // The sink plays on the same clock as the schedule, so its samples from the first onset on
    // stand for the schedule's time line from the first tone on. A gap heard is the schedule's
    // when one of the schedule's gaps began there; the offset follows each match, so that a gap
    // the output made, which shifts all that comes after it, does not throw the rest off.
    constexpr TimerClocks kMatchClocks = kTimerHz * 10 / 1000;
    TimerClocks offset = 0;
    std::vector<double> program_gaps_ms;
    std::vector<double> output_gaps_ms;
    auto scheduled = schedule_gaps.begin();
    for (const SinkGap& gap : gaps) {
        const TimerClocks at =
            first_start + offset +
            static_cast<TimerClocks>(static_cast<double>(gap.first - onset) * kTimerHz / kSampleRateHz);
        while (scheduled != schedule_gaps.end() && scheduled->first < at - kMatchClocks)
            ++scheduled;
        const bool matched =
            scheduled != schedule_gaps.end() && std::llabs(scheduled->first - at) <= kMatchClocks;
        if (matched) {
            offset += scheduled->first - at;
            ++scheduled;
        }
        (matched ? program_gaps_ms : output_gaps_ms)
            .push_back(static_cast<double>(gap.length) * 1000.0 / kSampleRateHz);
    }
    const TimerClocks delay = clocks_of(recording.time_of(onset)) - first_start;
    std::vector<double> schedule_gaps_ms;
    for (const auto& [from, to] : schedule_gaps)
        schedule_gaps_ms.push_back(static_cast<double>(to - from) * kMsPerClock);

    std::printf("  %.0f s, %llu tones of 1 and 3 fast ticks, %d to %d Hz, Sound through the program's output "
                "for the server\n",
                seconds, static_cast<unsigned long long>(tones), kLowestHz, kHighestHz);
    std::printf("  heard at the sink: %zu gaps, %llu clicks (steps beyond the wave's own %.4f)\n",
                gaps.size(), static_cast<unsigned long long>(clicks), step_limit / 1.01);
    print_gap_lengths("gaps of the output or the server", output_gaps_ms);
    print_gap_lengths("gaps in the program's schedule heard", program_gaps_ms);
    print_gap_lengths("the player ran dry (the program thread came back late)", schedule_gaps_ms);
    if (!schedule_gaps_ms.empty())
        std::printf("    of those, Sound was called after the queue had ended: %llu\n",
                    static_cast<unsigned long long>(entered_late));
    if (program_gaps_ms.size() != schedule_gaps_ms.size())
        std::printf("    (%zu of the schedule's gaps were not found at the sink where they belong)\n",
                    schedule_gaps_ms.size() - std::min(schedule_gaps_ms.size(), program_gaps_ms.size()));
    if (!queued_on_return_ms.empty())
        std::printf(
            "  queued when the program thread came back from Sound: median %.2f ms, 1st percentile %.2f "
            "ms, least %.2f ms\n",
            percentile(queued_on_return_ms, 0.5), percentile(queued_on_return_ms, 0.01),
            *std::min_element(queued_on_return_ms.begin(), queued_on_return_ms.end()));
    std::printf("  underruns: blocks with a change that came late %llu, stream jumps while sounding %llu\n",
                static_cast<unsigned long long>(figures.late_blocks),
                static_cast<unsigned long long>(figures.resyncs));
    std::printf("  the server's account: its sink %+.1f ppm against the monotonic clock; the stream's buffer "
                "to the sink's output lately %.2f ms deep\n",
                figures.drift_ppm, figures.depth_clocks * kMsPerClock);
    std::printf("  while sounding: the audio thread %.2f %% of a core, the server %.2f %%\n",
                100.0 * audio_cpu / seconds, 100.0 * server_cpu / seconds);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("  taken by a virtual machine's host (steal): %.0f ms of the processors' time, %.2f %%\n",
                stolen * 1000.0, 100.0 * stolen / (seconds * cores));
    const std::vector<TimerClocks> times = callbacks.clocks();
    std::vector<double> intervals_ms;
    for (std::size_t i = 1; i < times.size(); ++i)
        intervals_ms.push_back(static_cast<double>(times[i] - times[i - 1]) * kMsPerClock);
    if (!intervals_ms.empty())
        std::printf(
            "  audio callbacks %zu, interval median %.2f ms, 99.9th percentile %.2f ms, longest %.2f ms\n",
            times.size(), percentile(intervals_ms, 0.5), percentile(intervals_ms, 0.999),
            *std::max_element(intervals_ms.begin(), intervals_ms.end()));
    const double lag_ms = static_cast<double>(DeviceToneOutput::kLagClocks) * kMsPerClock;
    const double total_ms = static_cast<double>(delay) * kMsPerClock;
    std::printf(
        "  latency parts: a fast tick before a tone from silence %.2f ms; the renderer's lag with the "
        "synth's %.2f ms; the server's buffer and the sink %.2f ms (scheduled start to the sink %.2f ms)\n",
        static_cast<double>(kFastTickClocks) * kMsPerClock, lag_ms, total_ms - lag_ms, total_ms);
}

// The built program's buzz key at the menu, pressed with the stream playing and after it rested.
void time_key_presses(const PulseServer& server, int presses)
{
    SinkRecording recording(server.server(), server.monitor());
    PtyOptions options;
    options.audio_driver = "pulseaudio";
    options.environment = server.client_environment();
    PtyTerminal terminal(options);
    if (!terminal.wait_for_text("Do you have a color monitor?")) {
        std::printf("  the program did not start\n");
        return;
    }
    terminal.send("n");
    if (!terminal.wait_for_text("[Q]uit - Exit to DOS")) {
        std::printf("  the program did not reach its menu\n");
        return;
    }
    std::minstd_rand random(5);
    std::vector<double> open_ms;
    std::vector<double> rested_ms;
    int unheard = 0;
    terminal.pump_for(1500ms);
    for (int press = 0; press < presses; ++press) {
        // Every other press after the idle rest: the stream must come back for it.
        const bool rested = press % 2 == 0;
        const std::size_t before = recording.samples().size();
        const SteadyClock::time_point pressed = SteadyClock::now();
        terminal.send("z");
        std::optional<std::size_t> first;
        const SteadyClock::time_point give_up = pressed + 1s;
        while (!first && SteadyClock::now() < give_up) {
            terminal.pump_for(5ms);
            const std::vector<float> samples = recording.samples();
            for (std::size_t i = before; i < samples.size() && !first; ++i)
                if (std::fabs(samples[i]) > kOnsetLevel)
                    first = i;
        }
        if (!first) {
            ++unheard;
            continue;
        }
        const double latency_ms =
            std::chrono::duration<double, std::milli>(recording.time_of(*first) - pressed).count();
        (rested ? rested_ms : open_ms).push_back(latency_ms);
        // The buzz lasts 113 ms; the next press comes while the stream is still open, or after the
        // idle rest.
        const auto pause = rested ? std::chrono::milliseconds(200 + random() % 300)
                                  : std::chrono::milliseconds(1300 + random() % 500);
        terminal.pump_for(pause);
    }
    // At the menu with nothing sounding: the stream rests after a second, and the process should
    // cost next to nothing through the server.
    terminal.pump_for(1500ms);
    const double cpu_before = process_cpu_seconds(terminal.pid());
    const long switches_before = context_switches(terminal.pid());
    constexpr auto kIdleSpan = 60s;
    terminal.pump_for(kIdleSpan);
    const double idle_seconds = std::chrono::duration<double>(kIdleSpan).count();
    const double idle_share = (process_cpu_seconds(terminal.pid()) - cpu_before) / idle_seconds;
    const double idle_wakeups =
        static_cast<double>(context_switches(terminal.pid()) - switches_before) / idle_seconds;
    terminal.send("q");
    terminal.wait_exit();
    auto print = [](const char* what, std::vector<double> values) {
        if (values.empty())
            return;
        std::printf("  key press to the first sample at the sink, %s: %zu presses, median %.2f ms, 99th "
                    "percentile %.2f ms, longest %.2f ms\n",
                    what, values.size(), percentile(values, 0.5), percentile(values, 0.99),
                    *std::max_element(values.begin(), values.end()));
    };
    std::printf("  the built program in a pseudo-terminal, the menu's buzz key\n");
    print("stream open", open_ms);
    print("stream rested by the idle second", rested_ms);
    std::vector<double> all = open_ms;
    all.insert(all.end(), rested_ms.begin(), rested_ms.end());
    print("all", all);
    if (unheard > 0)
        std::printf("  %d presses were not heard within a second\n", unheard);
    std::printf("  at the menu, a second and more after the last tone, over %.0f s: the program %.3f %% of a "
                "core, %.2f wake-ups a second\n",
                idle_seconds, 100.0 * idle_share, idle_wakeups);
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            options.seconds = std::atof(argv[++i]);
            if (!(options.seconds > 0.0 && options.seconds <= 24 * 3600.0))
                return false;
        } else if (arg == "--presses" && i + 1 < argc) {
            options.presses = std::atoi(argv[++i]);
            if (options.presses < 0)
                return false;
        } else if (arg == "--no-load") {
            options.load = false;
        } else if (arg == "--plain-server") {
            options.server = ServerPriority::plain;
        } else if (arg == "--server" && i + 1 < argc) {
            const std::string kind = argv[++i];
            if (kind != "pulseaudio" && kind != "pipewire")
                return false;
            options.kinds = {kind == "pipewire" ? ServerKind::pipewire : ServerKind::pulseaudio};
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: pulse_load_bench [--seconds N] [--no-load] [--plain-server] [--presses N] "
                     "[--server pulseaudio|pipewire]\n");
        return 2;
    }
    for (ServerKind kind : options.kinds) {
        PulseServer server(kind, options.server);
        if (!server.running()) {
            std::printf("no %s server could start here: %s\n", server_name(kind), server.why_not().c_str());
            continue;
        }
        for (const auto& [name, value] : server.client_environment())
            setenv(name.c_str(), value.c_str(), 1);
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const bool plain = kind == ServerKind::pulseaudio && options.server == ServerPriority::plain;
        std::printf("A private %s server (%s), its threads %s\n", server_name(kind),
                    plain ? "plain" : "as a desktop runs it", thread_scheduling(server.pid()).c_str());
        if (kind == ServerKind::pipewire)
            std::printf("Load: %u busy processes on %u cores; PipeWire's own stream, quantum asked %d/%d\n",
                        options.load ? cores : 0, cores, PipeWireToneOutput::kQuantumFrames, kSampleRateHz);
        else
            std::printf("Load: %u busy processes on %u cores; server buffer %d ms\n",
                        options.load ? cores : 0, cores, DeviceToneOutput::kServerBufferMs);
        std::fflush(stdout);
        BusyLoad load(options.load ? cores : 0);
        run_short_tones(server, options.seconds);
        std::fflush(stdout);
        if (options.presses > 0)
            time_key_presses(server, options.presses);
        std::fflush(stdout);
    }
    return 0;
}
