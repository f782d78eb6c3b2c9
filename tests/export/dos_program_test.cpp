// The DOS program as a user meets it: printed by brimtone-render, assembled by nasm, run in
// DOSBox under Xvfb with its PC speaker recorded from a private PulseAudio daemon's null sink, and
// held against the `tones` schedule: every note's pitch in order and the timeline's length. A
// witness program of the test's own, run between the programs, reads the timer and the speaker
// each one left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/timer_clock.h"
#include "support/command_run.h"
#include "support/pulse_server.h"
#include "support/x_server.h"

namespace brimtone {
namespace {

using namespace std::chrono_literals;
using testing::CommandResult;
using testing::ScratchFolder;

constexpr double kRateHz = testing::kPulseRateHz;

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Tone {
    TimerClocks start = 0;
    TimerClocks length = 0;
    std::uint16_t divisor = 0;
};

struct Effect {
    const char* letter;
    const char* values;
    // Empty: as the renderer prints it, until a key.
    const char* cycles;
};

std::vector<std::string> render_arguments(const Effect& effect, const std::string& format)
{
    std::vector<std::string> arguments{BRIMTONE_RENDER, "--effect", effect.letter, "--values",
                                       effect.values,   "--as",     format};
    if (effect.cycles[0] != '\0')
        arguments.insert(arguments.end(), {"--cycles", effect.cycles});
    return arguments;
}

std::vector<Tone> tones_for(const Effect& effect)
{
    std::vector<std::string> arguments = render_arguments({effect.letter, effect.values, "1"}, "tones");
    arguments.insert(arguments.end(), {"--out", "-"});
    CommandResult run = testing::run_command(arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    std::vector<Tone> tones;
    while (std::getline(lines, line)) {
        long long start = 0;
        long long length = 0;
        unsigned divisor = 0;
        if (std::sscanf(line.c_str(), "%lld,%lld,%u,", &start, &length, &divisor) == 3)
            tones.push_back({start, length, static_cast<std::uint16_t>(divisor)});
    }
    return tones;
}

// How long the notes sound, from the first one's start to the last one's end; 0 for none.
double notes_ms(const std::vector<Tone>& tones)
{
    TimerClocks first = -1;
    TimerClocks end = 0;
    for (const Tone& tone : tones)
        if (tone.divisor != 0) {
            if (first < 0)
                first = tone.start;
            end = tone.start + tone.length;
        }
    return first < 0 ? 0.0 : static_cast<double>(end - first) * 1000.0 / static_cast<double>(kTimerHz);
}

// Prints the effect as NASM source and assembles it to `com`; the failure, or empty.
std::string assemble_effect(const Effect& effect, const std::filesystem::path& com)
{
    const std::filesystem::path source = com.string() + ".asm";
    std::vector<std::string> arguments = render_arguments(effect, "nasm");
    arguments.insert(arguments.end(), {"--out", source.string()});
    CommandResult print = testing::run_command(arguments);
    if (print.status != 0)
        return "brimtone-render: " + print.errors;
    CommandResult build = testing::run_command({"nasm", "-f", "bin", "-o", com.string(), source.string()});
    return build.status == 0 ? "" : "nasm: " + build.out + build.errors;
}

// One DOSBox started with a configuration of the test's own: the PC speaker at the mixer's 48 kHz,
// SDL's sound through the private daemon, C: the test's folder.
class DosBox {
public:
    DosBox(const testing::XServer& x, const testing::PulseServer& pulse, const ScratchFolder& folder,
           const std::vector<std::string>& commands)
    {
        std::filesystem::create_directories(folder / "home");
        std::ofstream conf{folder / "dosbox.conf"};
        // A mixer prebuffer of 100 ms: with 25 ms DOSBox's mixer drops samples to catch up with
        // the server and the timeline came out 0.05-0.12 % short; with 100 ms within 0.01 %.
        conf << "[sdl]\nfullscreen=false\noutput=surface\nwaitonerror=false\n"
                "[mixer]\nrate=48000\nblocksize=2048\nprebuffer=100\n"
                "[speaker]\npcspeaker=true\npcrate=48000\ntandy=off\ndisney=false\n"
                "[sblaster]\nsbtype=none\noplmode=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
                "[cpu]\ncycles=fixed 20000\n[autoexec]\nmount c \""
             << (folder / "c").string() << "\"\nc:\n";
        for (const std::string& command : commands)
            conf << command << "\n";
        conf << "exit\n";
        conf.close();
        log_ = folder / "dosbox.log";
        pid_ = fork();
        if (pid_ == 0) {
            const int log_fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null_fd = ::open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
            dup2(log_fd, STDOUT_FILENO);
            dup2(log_fd, STDERR_FILENO);
            for (const auto& [name, value] : pulse.client_environment())
                setenv(name.c_str(), value.c_str(), 1);
            // SDL 1.2's name for the PulseAudio driver.
            setenv("SDL_AUDIODRIVER", "pulse", 1);
            setenv("HOME", (folder / "home").c_str(), 1);
            setenv("DISPLAY", x.display().c_str(), 1);
            const std::string conf_path = (folder / "dosbox.conf").string();
            execlp("dosbox", "dosbox", "-conf", conf_path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~DosBox()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    DosBox(const DosBox&) = delete;
    DosBox& operator=(const DosBox&) = delete;

    // The exit status once it has ended, or nothing while it runs.
    std::optional<int> ended()
    {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_;
    }
    std::string log() const { return read_file(log_); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path log_;
};

// Where the speaker moves: DOSBox's speaker slews through a few samples at each edge of the
// square wave, and rests at a level of its own while off.
bool is_edge(const std::vector<float>& samples, std::size_t i)
{
    return i > 0 && std::abs(samples[i] - samples[i - 1]) > 0.02f;
}

// A stretch of sound: from its first edge to its last, edges no further apart than 100 ms.
struct Segment {
    std::size_t first = 0;
    std::size_t last = 0;
};

std::vector<Segment> sound_segments(const std::vector<float>& samples, std::size_t from = 0)
{
    std::vector<Segment> segments;
    const auto gap = static_cast<std::size_t>(0.1 * kRateHz);
    for (std::size_t i = std::max<std::size_t>(from, 1); i < samples.size(); ++i) {
        if (!is_edge(samples, i))
            continue;
        if (segments.empty() || i - segments.back().last > gap)
            segments.push_back({i, i});
        segments.back().last = i;
    }
    // DOSBox's speaker falls from its resting level to nothing as DOSBox ends: one edge.
    std::erase_if(segments,
                  [](const Segment& segment) { return segment.last - segment.first < 0.01 * kRateHz; });
    return segments;
}

// Where the wave crosses the middle between its levels in [from, to), at fractions of a sample.
std::vector<double> crossings(const std::vector<float>& samples, double from, double to)
{
    const auto begin = static_cast<std::size_t>(std::max(1.0, std::ceil(from)));
    const auto end = std::min(samples.size(), static_cast<std::size_t>(std::max(0.0, to)));
    std::vector<double> found;
    if (begin >= end)
        return found;
    const auto [low, high] = std::minmax_element(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                                                 samples.begin() + static_cast<std::ptrdiff_t>(end));
    const float middle = (*low + *high) / 2;
    for (std::size_t i = begin; i < end; ++i) {
        const float a = samples[i - 1] - middle;
        const float b = samples[i] - middle;
        if ((a < 0) != (b < 0))
            found.push_back(static_cast<double>(i - 1) + static_cast<double>(a / (a - b)));
    }
    return found;
}

// The pitch in the window: the median of its whole periods, as DOSBox plays an odd short half
// cycle now and then. Nothing where the window holds less than one period.
std::optional<double> pitch_hz_in(const std::vector<float>& samples, double from, double to)
{
    std::vector<double> found = crossings(samples, from, to);
    if (found.size() < 3)
        return std::nullopt;
    std::vector<double> periods;
    for (std::size_t i = 0; i + 2 < found.size(); ++i)
        periods.push_back(found[i + 2] - found[i]);
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2),
                     periods.end());
    return kRateHz / periods[periods.size() / 2];
}

double cents(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

// What is wrong with the segment against the schedule, or empty: the timeline's length within
// 0.1 %, and each note, measured inside its stretch of the timeline stretched to the measured
// length, within `tolerance_cents` of its pitch.
std::string schedule_problem(const std::vector<float>& samples, const Segment& segment,
                             const std::vector<Tone>& tones, double tolerance_cents, double& worst_cents,
                             double& length_error)
{
    std::vector<Tone> notes;
    for (const Tone& tone : tones)
        if (tone.divisor != 0)
            notes.push_back(tone);
    if (notes.empty())
        return "the schedule has no notes";
    const TimerClocks first = notes.front().start;
    const TimerClocks end = notes.back().start + notes.back().length;
    const double expected_samples =
        static_cast<double>(end - first) * kRateHz / static_cast<double>(kTimerHz);
    const double measured_samples = static_cast<double>(segment.last - segment.first);
    length_error = measured_samples / expected_samples - 1;
    char text[200];
    if (std::abs(length_error) > 0.001) {
        std::snprintf(text, sizeof text, "the timeline lasts %.1f ms where the schedule has %.1f ms",
                      measured_samples / kRateHz * 1000, expected_samples / kRateHz * 1000);
        return text;
    }
    const double scale = measured_samples / expected_samples;
    const double margin = 0.5e-3 * kRateHz;
    worst_cents = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        auto at = [&](TimerClocks clocks) {
            return static_cast<double>(segment.first) +
                   static_cast<double>(clocks - first) * kRateHz / static_cast<double>(kTimerHz) * scale;
        };
        const double from = at(notes[i].start) + margin;
        const double to = at(notes[i].start + notes[i].length) - margin;
        const double expected_hz = static_cast<double>(kTimerHz) / notes[i].divisor;
        std::optional<double> hz = pitch_hz_in(samples, from, to);
        if (!hz) {
            std::snprintf(text, sizeof text, "note %zu (%.1f Hz) does not sound", i, expected_hz);
            return text;
        }
        const double off = cents(*hz, expected_hz);
        worst_cents = std::max(worst_cents, std::abs(off));
        if (std::abs(off) > tolerance_cents) {
            std::snprintf(text, sizeof text, "note %zu sounds %.2f Hz where the schedule has %.2f Hz", i, *hz,
                          expected_hz);
            return text;
        }
    }
    return {};
}

std::string skip_reason(const testing::XServer& x, const testing::PulseServer& pulse)
{
    if (!testing::on_path("nasm") || !testing::on_path("dosbox") || !testing::on_path("xdotool"))
        return "nasm, dosbox or xdotool is not installed (Debian nasm, dosbox, xdotool)";
    if (x.failure())
        return *x.failure();
    if (!pulse.running())
        return pulse.why_not();
    return {};
}

TEST(ExportedNasm, PlaysInDosBoxAsTheScheduleAndGivesTheTimerBack)
{
    testing::XServer x;
    testing::PulseServer pulse;
    if (std::string why = skip_reason(x, pulse); !why.empty())
        GTEST_SKIP() << why;

    ScratchFolder folder{"dos_program"};
    std::filesystem::create_directories(folder / "c");
    CommandResult witness =
        testing::run_command({"nasm", "-f", "bin", "-o", (folder / "c" / "WITNESS.COM").string(),
                              std::string(BRIMTONE_EXPORT_DATA) + "/check_timer.asm"});
    ASSERT_EQ(witness.status, 0) << witness.out << witness.errors;

    // Until a key: short cycles, so that the key ends it soon; a sweep that looks at the key after
    // every note, so that the last cycle, the one whose start found the key, is one note long.
    const Effect looping{"P", "2000,4000,.5", ""};
    const Effect played[] = {{"R", "3000,3400", "1"}, {"S", "3000,3200,2", "1"}, {"T", "1000,7000", "1"}};
    const char* const names[] = {"RISING.COM", "SIREN.COM", "TIMED.COM"};
    ASSERT_EQ(assemble_effect(looping, folder / "c" / "LOOP.COM"), "");
    // DOSBox's sound output loses the start of the first sound it makes: a tone before the rest.
    ASSERT_EQ(assemble_effect({"N", "1000,2", "1"}, folder / "c" / "FIRST.COM"), "");
    std::vector<std::string> commands{"FIRST.COM", "WITNESS.COM", "LOOP.COM", "WITNESS.COM"};
    for (std::size_t i = 0; i < std::size(played); ++i) {
        ASSERT_EQ(assemble_effect(played[i], folder / "c" / names[i]), "") << names[i];
        commands.insert(commands.end(), {names[i], "WITNESS.COM"});
    }
    // The timed wait as the renderer's own .COM file, nasm run for it.
    std::vector<std::string> com = render_arguments(played[2], "com");
    com.insert(com.end(), {"--out", (folder / "c" / names[2]).string()});
    CommandResult com_file = testing::run_command(com);
    ASSERT_EQ(com_file.status, 0) << com_file.errors;

    // Lengths of 0 and too short for a fast tick, each known by how long it sounds (S 2000,2003,0:
    // 30.9 ms, 2001 cut and the rest of the rise dropped; 41.2 ms where they play), and one whose
    // notes last less than 20 ms (the click alone) or nothing by hearing nothing.
    const Effect short_lengths[] = {{"S", "2000,2003,0", "1"}, {"S", "2000,2003,.0001", "1"},
                                    {"P", "600,1600,0", "1"},  {"P", "600,1600,.0001", "1"},
                                    {"F", "400,100,0", "1"},   {"F", "400,100,.0001", "1"},
                                    {"N", "440,0", "1"},       {"N", "440,.0001", "1"}};
    std::vector<double> short_heard;
    for (std::size_t i = 0; i < std::size(short_lengths); ++i) {
        const std::string name = "SHORT" + std::to_string(i) + ".COM";
        ASSERT_EQ(assemble_effect(short_lengths[i], folder / "c" / name), "") << name;
        commands.insert(commands.end(), {name, "WITNESS.COM"});
        const double ms = notes_ms(tones_for(short_lengths[i]));
        if (ms >= 20.0)
            short_heard.push_back(ms);
    }
    ASSERT_EQ(short_heard.size(), 2u);

    const std::vector<Tone> loop_tones = tones_for(looping);
    const TimerClocks loop_cycle_clocks =
        loop_tones.back().start + loop_tones.back().length - loop_tones.front().start;

    testing::SinkRecording recording{pulse.server(), pulse.monitor()};
    ASSERT_TRUE(recording.running());
    const std::size_t before = recording.samples().size();
    // What the key's sender did, in seconds into the recording, for a failure to show.
    std::string key_story;
    auto seconds_at = [&](std::size_t sample) {
        return std::to_string(static_cast<double>(sample - before) / kRateHz).substr(0, 6) + " s";
    };
    std::optional<std::size_t> key_sent_at;
    std::string log;
    {
        DosBox dosbox{x, pulse, folder, commands};
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        int keys_sent = 0;
        while (!dosbox.ended() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(20ms);
            // A second into the looping program's sound, a key. Its sound is known by how long
            // it has sounded in all, not by counting sounds: under load DOSBox can lose the first
            // sound or break one up, and a key waited for behind a sound that never came is never
            // sent. Before the key only the first note (110 ms) sounds besides the loop.
            const std::vector<float> so_far = recording.samples();
            const std::vector<Segment> heard = sound_segments(so_far, before);
            double heard_samples = 0;
            for (const Segment& segment : heard)
                heard_samples += static_cast<double>(segment.last - segment.first);
            if (heard.empty() || heard_samples < 1.2 * kRateHz)
                continue;
            const Segment& sounding = heard.back();
            // A key lost on its way (the window not focused) is sent again while the sound it was
            // sent into goes on, unbroken, for 1.5 s past it (the loop ends within a 0.3 s cycle);
            // the loop's check below then tells. The next programs are left alone.
            if (key_sent_at && (sounding.first > *key_sent_at ||
                                static_cast<double>(so_far.size() - *key_sent_at) < 1.5 * kRateHz ||
                                so_far.size() - sounding.last > 0.1 * kRateHz))
                continue;
            if (keys_sent == 5)
                continue;
            std::optional<std::string> window =
                testing::run_x_tool(x.display(), {"xdotool", "search", "--onlyvisible", "--class", "dosbox"});
            if (!window || window->empty()) {
                key_story += "no visible DOSBox window at " + seconds_at(so_far.size()) + "\n";
                continue;
            }
            const std::string id = window->substr(0, window->find('\n'));
            const bool focused = testing::run_x_tool(x.display(), {"xdotool", "windowfocus", id}).has_value();
            const std::optional<std::string> focus =
                testing::run_x_tool(x.display(), {"xdotool", "getwindowfocus"});
            const bool sent = testing::run_x_tool(x.display(), {"xdotool", "key", "space"}).has_value();
            ++keys_sent;
            key_story += "key " + std::string(sent ? "sent" : "NOT sent") + " at " +
                         seconds_at(recording.samples().size()) + " (sound from " +
                         seconds_at(sounding.first) + ") to window " + id +
                         (focused ? ", focused" : ", NOT focused") + ", focus on " +
                         (focus ? focus->substr(0, focus->find('\n')) : "?") + "\n";
            if (sent)
                key_sent_at = recording.samples().size();
        }
        const bool ended = dosbox.ended().has_value();
        log = dosbox.log();
        std::string sounds_heard;
        for (const Segment& segment : sound_segments(recording.samples(), before))
            sounds_heard += " " + seconds_at(segment.first) + "-" + seconds_at(segment.last);
        ASSERT_TRUE(ended) << "DOSBox did not end within a minute\n"
                           << (key_story.empty() ? "no key sent: the looping program never sounded a second\n"
                                                 : key_story)
                           << "sounds heard:" << sounds_heard << "\n"
                           << log;
    }
    std::this_thread::sleep_for(200ms);
    std::vector<float> samples = recording.samples();
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_TRUE(key_sent_at) << "the looping program was never heard:\n" << key_story << log;
    std::printf("%s", key_story.c_str());

    const std::vector<Segment> segments = sound_segments(samples);
    ASSERT_EQ(segments.size(), 2 + std::size(played) + short_heard.size()) << log;

    // The looping program played whole cycles, then the first note of one, and stopped within a
    // cycle of the key (27.5 ms notes, 302 ms cycles).
    const double loop_cycle_samples = static_cast<double>(loop_cycle_clocks) * kRateHz / kTimerHz;
    const double ending_samples = static_cast<double>(loop_tones.front().length) * kRateHz / kTimerHz;
    const double loop_cycles =
        (static_cast<double>(segments[1].last - segments[1].first) - ending_samples) / loop_cycle_samples;
    EXPECT_GE(loop_cycles, 1.9);
    EXPECT_NEAR(loop_cycles * loop_cycle_samples, std::round(loop_cycles) * loop_cycle_samples,
                0.005 * kRateHz)
        << "the loop did not end a note into its last cycle";
    EXPECT_LE(loop_cycles, (1.0 + 0.2) * kRateHz / loop_cycle_samples + 2.0) << "it went on after the key";
    std::printf("until a key: %.4f cycles before the last one's note\n", loop_cycles);

    for (std::size_t i = 0; i < std::size(played); ++i) {
        SCOPED_TRACE(played[i].letter);
        double worst_cents = 0;
        double length_error = 0;
        EXPECT_EQ(
            schedule_problem(samples, segments[i + 2], tones_for(played[i]), 8.0, worst_cents, length_error),
            "");
        std::printf("%s: worst pitch %.2f cents, timeline %+.3f %%\n", played[i].letter, worst_cents,
                    length_error * 100);
    }

    for (std::size_t i = 0; i < short_heard.size(); ++i) {
        const Segment& segment = segments[2 + std::size(played) + i];
        const double ms = static_cast<double>(segment.last - segment.first) / kRateHz * 1000;
        EXPECT_NEAR(ms, short_heard[i], 1.5) << i;
        std::printf("short lengths %zu: %.2f ms heard, %.2f ms scheduled\n", i, ms, short_heard[i]);
    }

    // Every program left INT 8 as it found it, the speaker off, the timer at the BIOS's rate and
    // the BIOS's tick running.
    std::istringstream lines(read_file(folder / "c" / "TIMER.TXT"));
    std::vector<std::string> witnessed;
    for (std::string line; std::getline(lines, line);)
        witnessed.push_back(line.substr(0, line.find('\r')));
    ASSERT_EQ(witnessed.size(), 2 + std::size(played) + std::size(short_lengths));
    for (const std::string& line : witnessed) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.substr(0, 17), witnessed.front().substr(0, 17));
        EXPECT_NE(line.find(" gate 0 "), std::string::npos);
        const unsigned largest = std::stoul(line.substr(line.find("count ") + 6, 4), nullptr, 16);
        EXPECT_GT(largest, 0x8000u);
        EXPECT_NE(line.find(" ticks 5"), std::string::npos);
    }
}

} // namespace
} // namespace brimtone
