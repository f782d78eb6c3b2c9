// The exported programs as a user meets them: printed by brimtone-render, built by the real
// compilers and run, what they play read back and held against the `tones` schedule; the BASIC
// and beep texts against golden files; and the tool's refusals.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/input.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/kernel_tone.h"
#include "console/timer_clock.h"
#include "effects/registry.h"
#include "export/program.h"
#include "headless/schedule.h"
#include "support/command_run.h"
#include "support/pty_terminal.h"
#include "support/tones_csv.h"

namespace brimtone {
namespace {

using testing::CommandResult;
using ::testing::HasSubstr;
using testing::ScratchFolder;

CommandResult render(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), BRIMTONE_RENDER);
    return testing::run_command(arguments);
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The `tones` CSV of an effect, read back.
std::vector<ScheduledTone> tones_for(const std::string& effect, const std::string& values, int cycles)
{
    CommandResult run = render({"--effect", effect, "--values", values, "--cycles", std::to_string(cycles),
                                "--as", "tones", "--out", "-"});
    EXPECT_EQ(run.status, 0) << run.errors;
    return testing::read_tones_csv(run.out);
}

// One cycle of the effect planned as the renderer plans it: its tone counts, a whole cycle's and
// the one's whose start found a key.
Schedule cycle_plan(const std::string& effect, const std::string& values)
{
    const EffectEntry& entry = *find_effect(effect[0]);
    std::vector<std::string> typed;
    std::istringstream list(values);
    for (std::string value; std::getline(list, value, ',');)
        typed.push_back(value);
    return plan_schedule(entry, enter_values_offline(entry, typed).values, 1);
}

// What a run until a key plays that found the key at the start of cycle `cycles` (from 1): the
// cycles before it whole, then what the screen plays of that one. Where that one is shorter, for
// values whose cycles join with no rests, a tone each Sound.
std::vector<ScheduledTone> until_key_tones(const std::string& effect, const std::string& values, int cycles)
{
    std::vector<ScheduledTone> tones = tones_for(effect, values, cycles);
    const Schedule plan = cycle_plan(effect, values);
    if (plan.ending_cycle_tones == plan.cycle_tones)
        return tones;
    EXPECT_EQ(tones.size(), static_cast<std::size_t>(cycles) * plan.cycle_tones) << "rests between the tones";
    tones.resize(static_cast<std::size_t>(cycles - 1) * plan.cycle_tones + plan.ending_cycle_tones);
    return tones;
}

// How many cycles a run until a key started from how many tones it sounded; 0 where no such run
// sounds as many.
int cycles_until_key(const std::string& effect, const std::string& values, std::size_t sounded)
{
    const Schedule plan = cycle_plan(effect, values);
    if (sounded < plan.ending_cycle_tones || (sounded - plan.ending_cycle_tones) % plan.cycle_tones != 0)
        return 0;
    return static_cast<int>((sounded - plan.ending_cycle_tones) / plan.cycle_tones) + 1;
}

double ms_of(TimerClocks clocks)
{
    return static_cast<double>(clocks) * 1000.0 / static_cast<double>(kTimerHz);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Effect {
    const char* letter;
    const char* values;
    int cycles;
};

// Prints the effect in `format` into `folder` as `file`.
void print_program(const Effect& effect, const std::string& format, const std::filesystem::path& file)
{
    CommandResult run = render({"--effect", effect.letter, "--values", effect.values, "--cycles",
                                std::to_string(effect.cycles), "--as", format, "--out", file.string()});
    ASSERT_EQ(run.status, 0) << run.errors;
}

// An exported C program built with every warning an error.
CommandResult build_exported_c(const std::filesystem::path& source, const std::filesystem::path& program)
{
    return testing::run_command(
        {"cc", "-std=c11", "-Wall", "-Wextra", "-Werror", "-o", program.string(), source.string(), "-lm"});
}

// The program, left to play 400 ms in a terminal, ends at a key with success and gives the
// terminal back as it found it, the key not echoed.
void expect_a_key_ends_it(const testing::PtyOptions& options)
{
    testing::PtyTerminal terminal{options};
    terminal.pump_for(std::chrono::milliseconds(400));
    terminal.send("x");
    const std::optional<testing::ExitStatus> status = terminal.wait_exit(std::chrono::seconds(5));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(testing::modes_text(terminal.modes()), testing::modes_text(terminal.initial_modes()));
    EXPECT_EQ(terminal.output(), "") << "the key was echoed";
}

// The events written to a regular file standing in for the speaker's device: (microseconds since
// the first, hertz).
std::vector<std::pair<double, int>> speaker_events(const std::filesystem::path& device)
{
    std::vector<std::pair<double, int>> events;
    const std::string bytes = read_file(device);
    EXPECT_EQ(bytes.size() % sizeof(input_event), 0u);
    for (std::size_t at = 0; at + sizeof(input_event) <= bytes.size(); at += sizeof(input_event)) {
        input_event event{};
        std::memcpy(&event, bytes.data() + at, sizeof event);
        EXPECT_EQ(event.type, EV_SND);
        EXPECT_EQ(event.code, SND_TONE);
        events.emplace_back(static_cast<double>(event.input_event_sec) * 1e6 +
                                static_cast<double>(event.input_event_usec),
                            event.value);
    }
    const double first_us = events.empty() ? 0.0 : events.front().first;
    for (auto& event : events)
        event.first -= first_us;
    return events;
}

// Builds and runs the C program against a regular file standing in for the speaker's device, and
// returns the events it wrote.
// With `own_main`, the program's main is dropped, as a reader who copies the effect drops it, and
// `own_main` put in its place.
std::vector<std::pair<double, int>> run_c_program(const Effect& effect, const ScratchFolder& folder,
                                                  const std::string& own_main = {})
{
    std::vector<std::pair<double, int>> events;
    const std::filesystem::path source = folder / "effect.c";
    print_program(effect, "c", source);
    if (!own_main.empty()) {
        std::string text = read_file(source);
        const std::size_t main_at = text.find("/* ---- Runs the effect");
        EXPECT_NE(main_at, std::string::npos);
        std::ofstream{source, std::ios::trunc} << text.substr(0, main_at) << own_main;
    }
    CommandResult build = build_exported_c(source, folder / "effect");
    EXPECT_EQ(build.status, 0) << build.errors;
    if (build.status != 0)
        return events;
    const std::filesystem::path device = folder / "speaker";
    std::ofstream{device}.close();
    CommandResult run = testing::run_command({(folder / "effect").string(), device.string()});
    EXPECT_EQ(run.status, 0) << run.errors;
    return speaker_events(device);
}

// What the speaker hears of the schedule: each tone's start and each silence's, from the first
// tone on (a rest after a rest, or before any tone, changes nothing), and the silence after the last
// tone; timed from the first tone's start.
std::vector<SpeakerChange> heard_changes(const std::vector<ScheduledTone>& tones)
{
    std::vector<SpeakerChange> changes;
    for (const ScheduledTone& tone : tones)
        if (tone.divisor != 0 || (!changes.empty() && changes.back().divisor != 0))
            changes.push_back({tone.start, tone.divisor});
    if (!changes.empty() && changes.back().divisor != 0)
        changes.push_back({tones.back().start + tones.back().length, 0});
    const TimerClocks origin = changes.empty() ? 0 : changes.front().at;
    for (SpeakerChange& change : changes)
        change.at -= origin;
    return changes;
}

// How late each change came against the schedule (ms), with pitch and order checked on the way.
std::vector<double> lateness_ms(const std::vector<std::pair<double, int>>& events,
                                const std::vector<ScheduledTone>& tones)
{
    std::vector<double> late;
    const std::vector<SpeakerChange> changes = heard_changes(tones);
    EXPECT_EQ(events.size(), changes.size());
    for (std::size_t i = 0; i < std::min(events.size(), changes.size()); ++i) {
        const int hz = events[i].second;
        if (changes[i].divisor == 0)
            EXPECT_EQ(hz, 0) << "silence " << i;
        else
            EXPECT_EQ(hz, static_cast<int>(event_tone(changes[i].divisor).value)) << "tone " << i;
        late.push_back(events[i].first / 1000.0 - ms_of(changes[i].at));
    }
    // The events are timed from the first, which a loaded machine can hold up a few milliseconds
    // after the program read its start, and every later start would then look early by as much.
    // The program waits for each start counted from its own, so its start is taken as the latest
    // moment no tone came before: the first tone is then late like any other, within the same bound.
    if (!late.empty()) {
        const double held_up = std::min(0.0, *std::min_element(late.begin(), late.end()));
        for (double& ms : late)
            ms -= held_up;
    }
    return late;
}

// What is wrong with the starts, or nothing: within 1 ms of the schedule as a rule (the median),
// never later than a loaded machine's worst wake-up (a tone played short shows as the starts before
// it coming late), and over a long run not adding up (the last tenth as close to its moments as the
// first).
std::string timing_problem(const std::vector<double>& late, bool long_run)
{
    if (late.empty())
        return {};
    char text[160];
    const auto [earliest, latest] = std::minmax_element(late.begin(), late.end());
    if (median(late) >= 1.0 || *latest >= 20.0) {
        std::snprintf(text, sizeof text, "starts off the schedule: median %.3f ms, from %.3f to %.3f ms",
                      median(late), *earliest, *latest);
        return text;
    }
    if (long_run) {
        const auto tenth = static_cast<std::ptrdiff_t>(late.size() / 10);
        const double first = median({late.begin(), late.begin() + tenth});
        const double last = median({late.end() - tenth, late.end()});
        if (std::abs(last - first) >= 1.0) {
            std::snprintf(text, sizeof text, "the starts drift: %.3f ms late at first, %.3f ms at the end",
                          first, last);
            return text;
        }
    }
    return {};
}

// Runs the effect's C program up to three times: a shared machine can hold a run's sleeps up, but
// not three runs' in a row. Pitch and order are checked on every run.
void expect_c_plays_on_schedule(const Effect& effect, bool long_run)
{
    const std::vector<ScheduledTone> tones = tones_for(effect.letter, effect.values, effect.cycles);
    std::string problem;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ScratchFolder folder{"exported_c"};
        std::vector<double> late = lateness_ms(run_c_program(effect, folder), tones);
        if (long_run) {
            EXPECT_GT(late.size(), 800u);
        }
        problem = timing_problem(late, long_run);
        if (problem.empty() || ::testing::Test::HasFailure())
            break;
    }
    EXPECT_EQ(problem, "");
}

TEST(ExportedC, PlaysEachEffectsTonesInPitchOrderAndTime)
{
    const Effect effects[] = {
        {"F", "400,100,.03", 2},
        {"G", "37,40", 1},
        {"S", "200,230,3", 1},
        {"W", "523.25,659.26", 1},
        {"N", "440,2", 2},
        {"B", "500,3000", 2},
        // A fall rate so slow that the pause is over before the cycle's last tones are.
        {"F", "4000,4000,18", 2},
    };
    for (const Effect& effect : effects) {
        SCOPED_TRACE(effect.letter);
        expect_c_plays_on_schedule(effect, false);
    }
}

// A length of 0 cuts the sounding tone off and drops the queued ones where the screen's program
// has got to (S: 200, then 201 cut after 3.4 ms, the fall from 10.3 ms); a length too short for a
// fast tick is nothing (P and N fall silent).
const Effect kZeroAndTinyLengths[] = {
    {"S", "200,203,0", 2},      {"S", "200,203,.0001", 2}, {"P", "600,1600,0", 1},
    {"P", "600,1600,.0001", 1}, {"F", "400,100,0", 2},     {"F", "190,37,0", 1},
    {"F", "400,100,.0001", 2},  {"N", "440,0", 2},         {"N", "440,.0001", 2},
};

TEST(ExportedC, PlaysZeroAndTinyLengthsAsTheScreenDoes)
{
    for (const Effect& effect : kZeroAndTinyLengths) {
        SCOPED_TRACE(std::string(effect.letter) + " " + effect.values);
        expect_c_plays_on_schedule(effect, false);
    }
}

TEST(ExportedC, TheEffectPlaysFromAProgramOfOnesOwn)
{
    const std::string own_main = R"(
int main(int argc, char **argv)
{
    if (argc < 2 || speaker_open(argv[1]) != 0)
        return 1;
    warble_pause_effect();
    warble_pause_effect();
    speaker_off();
    return 0;
}
)";
    const std::vector<ScheduledTone> tones = tones_for("W", "523.25,659.26", 2);
    std::string problem;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ScratchFolder folder{"exported_c_own"};
        problem = timing_problem(
            lateness_ms(run_c_program({"W", "523.25,659.26", 1}, folder, own_main), tones), false);
        if (problem.empty() || ::testing::Test::HasFailure())
            break;
    }
    EXPECT_EQ(problem, "");
}

// The processor time the processes of a session have used so far, in seconds.
double session_cpu_seconds(pid_t session)
{
    double seconds = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string text = read_file(entry.path() / "stat");
        const std::size_t after_name = text.rfind(')');
        if (after_name == std::string::npos)
            continue;
        // After the name: state, ppid, pgrp, session, ... utime and stime are the 12th and 13th.
        std::istringstream fields(text.substr(after_name + 2));
        std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
        if (field.size() > 12 && std::stol(field[3]) == session)
            seconds += static_cast<double>(std::stol(field[11]) + std::stol(field[12])) /
                       static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// Until a key, with values for which nothing sounds (every note cut at once): the program waits for
// the key instead of going round and round, and the key ends it with the terminal given back.
void expect_silent_run_waits_for_the_key(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::pair<std::string, std::string>>& environment)
{
    testing::PtyOptions options;
    options.program = program;
    options.arguments = arguments;
    options.environment = environment;
    testing::PtyTerminal terminal{options};
    // The beep script's loops first run ahead of the player by as much as the pipe between them holds.
    terminal.pump_for(std::chrono::milliseconds(1000));
    const double before = session_cpu_seconds(terminal.pid());
    terminal.pump_for(std::chrono::milliseconds(500));
    const double used = session_cpu_seconds(terminal.pid()) - before;
    EXPECT_LT(used, 0.05) << "it went round and round for " << used << " s of processor time";
    terminal.send("x");
    const std::optional<testing::ExitStatus> status = terminal.wait_exit(std::chrono::seconds(5));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(testing::modes_text(terminal.modes()), testing::modes_text(terminal.initial_modes()));
}

TEST(ExportedC, UntilAKeyACycleThatSoundsNothingWaitsForTheKey)
{
    ScratchFolder folder{"exported_c_silent"};
    const std::filesystem::path source = folder / "effect.c";
    print_program({"P", "600,1600,0", 0}, "c", source);
    const std::string program = (folder / "effect").string();
    ASSERT_EQ(build_exported_c(source, program).status, 0);
    const std::filesystem::path device = folder / "speaker";
    std::ofstream{device}.close();
    expect_silent_run_waits_for_the_key(program, {device.string()}, {});
    EXPECT_EQ(read_file(device), "");
}

// A stop signal that lands after the program's last look at its flag and before it blocks waiting
// for the key, put there every time: a shim preloaded into the program raises it at the start of
// each wait that blocks. A wait that lets the signal in only once it blocks ends at once; one that
// checked the flag before it would sleep on until the next key.
TEST(ExportedC, UntilAKeyASignalJustBeforeTheWaitEndsItAtOnce)
{
    ScratchFolder folder{"exported_c_signal_wait"};
    const std::filesystem::path source = folder / "effect.c";
    print_program({"P", "600,1600,0", 0}, "c", source);
    const std::string program = (folder / "effect").string();
    ASSERT_EQ(build_exported_c(source, program).status, 0);
    std::ofstream{folder / "shim.c"} << R"(#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/select.h>

static void raise_stop(void) { raise(atoi(getenv("SHIM_SIGNAL"))); }

int poll(struct pollfd *fds, nfds_t count, int timeout_ms)
{
    int (*real)(struct pollfd *, nfds_t, int) = (int (*)(struct pollfd *, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    if (timeout_ms < 0)
        raise_stop();
    return real(fds, count, timeout_ms);
}

int pselect(int count, fd_set *in, fd_set *out, fd_set *other, const struct timespec *timeout,
            const sigset_t *mask)
{
    int (*real)(int, fd_set *, fd_set *, fd_set *, const struct timespec *, const sigset_t *) =
        (int (*)(int, fd_set *, fd_set *, fd_set *, const struct timespec *, const sigset_t *))dlsym(RTLD_NEXT,
                                                                                                  "pselect");
    if (timeout == NULL)
        raise_stop();
    return real(count, in, out, other, timeout, mask);
}
)";
    const std::string shim = (folder / "shim.so").string();
    CommandResult build =
        testing::run_command({"cc", "-shared", "-fPIC", "-o", shim, (folder / "shim.c").string(), "-ldl"});
    ASSERT_EQ(build.status, 0) << build.errors;
    const std::filesystem::path device = folder / "speaker";
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::ofstream{device, std::ios::trunc}.close();
        testing::PtyOptions options;
        options.program = program;
        options.arguments = {device.string()};
        options.environment = {{"LD_PRELOAD", shim}, {"SHIM_SIGNAL", std::to_string(signal)}};
        testing::PtyTerminal terminal{options};
        const std::optional<testing::ExitStatus> status = terminal.wait_exit(std::chrono::seconds(3));
        ASSERT_TRUE(status.has_value()) << "the signal was left waiting for a key";
        EXPECT_EQ(status->code, 128 + signal);
        EXPECT_EQ(testing::modes_text(terminal.modes()), testing::modes_text(terminal.initial_modes()));
    }
}

// Whole cycles, the one whose start found the key the last: R's whole, P's and B's one note long,
// as the screen plays them.
const Effect kUntilAKey[] = {
    // 24 notes of 5.149 ms a cycle.
    {"R", "37,60", 0},
    // 6 notes of 27.5 ms.
    {"P", "600,1600,.5", 0},
    // 11 notes of 5.149 ms.
    {"B", "600,1600", 0},
};

TEST(ExportedC, PlaysUntilAKeyInTheTerminalAndGivesItBack)
{
    for (const Effect& effect : kUntilAKey) {
        SCOPED_TRACE(effect.letter);
        ScratchFolder folder{"exported_c_key"};
        const std::filesystem::path source = folder / "effect.c";
        print_program(effect, "c", source);
        const std::string program = (folder / "effect").string();
        ASSERT_EQ(build_exported_c(source, program).status, 0);
        const std::filesystem::path device = folder / "speaker";
        std::ofstream{device}.close();
        testing::PtyOptions options;
        options.program = program;
        options.arguments = {device.string()};
        expect_a_key_ends_it(options);
        if (HasFatalFailure())
            return;

        // Two cycles or more in 400 ms, even on a loaded machine; a tone an event, and the silence.
        const std::vector<std::pair<double, int>> events = speaker_events(device);
        ASSERT_FALSE(events.empty());
        const int cycles = cycles_until_key(effect.letter, effect.values, events.size() - 1);
        EXPECT_GE(cycles, 2) << events.size() << " events";
        if (cycles > 0) {
            EXPECT_EQ(timing_problem(
                          lateness_ms(events, until_key_tones(effect.letter, effect.values, cycles)), false),
                      "");
        }
    }
}

TEST(ExportedC, ALongSweepDoesNotDrift)
{
    // 801 notes of 5.149 ms: a program that slept each length from its own late wake-up would be
    // tens of milliseconds behind by the end.
    expect_c_plays_on_schedule({"R", "200,1000", 1}, true);
}

TEST(ExportedC, SoundsEveryFrequencyTheProgramCanSoundAsTheSpeakerDoes)
{
    // The printed program's own arithmetic, its constants and tone_hz cut from the text, run for
    // every frequency Sound takes: each must give the kernel the Hz the machine's speaker gives it.
    ScratchFolder folder{"exported_c"};
    print_program({"R", "37,39", 1}, "c", folder / "effect.c");
    const std::string program = read_file(folder / "effect.c");
    std::string driver = "#include <stdio.h>\n";
    std::istringstream lines{program};
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("#define ") && line.find("_HZ ") != std::string::npos)
            driver += line + "\n";
    const std::size_t begin = program.find("static int tone_hz(int freq_hz)");
    ASSERT_NE(begin, std::string::npos);
    const std::size_t end = program.find("\n}\n", begin);
    ASSERT_NE(end, std::string::npos);
    driver += program.substr(begin, end + 3 - begin);
    driver += "int main(void)\n{\n    for (int hz = 37; hz <= 32767; ++hz)\n        printf(\"%d\\n\", "
              "tone_hz(hz));\n"
              "    return 0;\n}\n";
    std::ofstream{folder / "driver.c"} << driver;
    CommandResult build =
        testing::run_command({"cc", "-std=c11", "-Wall", "-Wextra", "-Werror", "-o",
                              (folder / "driver").string(), (folder / "driver.c").string()});
    ASSERT_EQ(build.status, 0) << build.errors << driver;
    CommandResult run = testing::run_command({(folder / "driver").string()});
    ASSERT_EQ(run.status, 0) << run.errors;

    std::istringstream sent{run.out};
    int freq_hz = 37;
    for (std::int32_t hz = 0; sent >> hz; ++freq_hz) {
        const auto divisor = static_cast<std::uint16_t>(kTimerHz / freq_hz);
        ASSERT_EQ(hz, static_cast<std::int32_t>(event_tone(divisor).value)) << freq_hz << " Hz";
        ASSERT_NE(divisor_of_event_hz(hz), 0) << freq_hz << " Hz is silent";
    }
    EXPECT_EQ(freq_hz, 32768);
}

TEST(ExportedC, ASignalSilencesTheSpeakerBeforeTheProgramEnds)
{
    ScratchFolder folder{"exported_c"};
    const std::filesystem::path source = folder / "effect.c";
    print_program({"R", "200,1000", 1}, "c", source);
    const std::string program = (folder / "effect").string();
    ASSERT_EQ(build_exported_c(source, program).status, 0);
    const std::string device = (folder / "speaker").string();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::ofstream{device, std::ios::trunc}.close();
        pid_t child = fork();
        if (child == 0) {
            execl(program.c_str(), program.c_str(), device.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        const std::string bytes = read_file(device);
        ASSERT_GE(bytes.size(), 2 * sizeof(input_event));
        // Partway through the sweep, and the last event written is the silence.
        EXPECT_LT(bytes.size(), 801 * sizeof(input_event));
        input_event last{};
        std::memcpy(&last, bytes.data() + bytes.size() - sizeof last, sizeof last);
        EXPECT_EQ(last.value, 0) << signal;
    }
}

// Builds the Pascal program in `folder`, against the stand-in Crt and SysUtils when `stand_ins`;
// with `own_program`, its main block replaced by one of the test's own that calls the effect's
// procedure twice, as a reader who copies the procedure would.
// `dos_clock` builds it as for DOS, where the running clock is what Delay has waited.
std::filesystem::path build_pascal(Effect effect, const ScratchFolder& folder, bool stand_ins,
                                   bool own_program, bool dos_clock = false)
{
    // The stand-ins beside the program are the units it finds first.
    if (stand_ins)
        for (const char* unit : {"crt.pas", "sysutils.pas"})
            std::filesystem::copy_file(std::string(BRIMTONE_EXPORT_DATA) + "/" + unit, folder / unit);
    const std::filesystem::path source = folder / "effect.pas";
    print_program(effect, "pascal", source);
    if (own_program) {
        const std::string printed = read_file(source);
        std::smatch procedure;
        EXPECT_TRUE(std::regex_search(
            printed, procedure, std::regex("The effect: one cycle of it. ---- \\}\nprocedure (\\w+);")));
        std::ofstream{source, std::ios::trunc} << printed.substr(0, printed.find("{ ---- Runs the effect"))
                                               << "begin\n  SpeakerOpen;\n  " << procedure[1] << ";\n  "
                                               << procedure[1] << ";\n  SpeakerOff;\nend.\n";
    }
    std::vector<std::string> build_command = {"fpc", "-v0", "-o" + (folder / "effect").string(),
                                              source.string()};
    if (dos_clock)
        build_command.push_back("-uUNIX");
    CommandResult build = testing::run_command(build_command);
    EXPECT_EQ(build.status, 0) << build.out << build.errors;
    return folder / "effect";
}

// The calls the stand-in Crt wrote, (ms, hertz; 0 for NoSound), held against the schedule's changes:
// the same in order, each within 0.5 ms of its moment as the header says (the first tone's moment
// is only known to the millisecond, so within 1 ms of the first tone's).
void expect_calls_as_scheduled(const std::string& calls, const std::vector<ScheduledTone>& tones)
{
    const std::vector<SpeakerChange> changes = heard_changes(tones);
    std::istringstream lines(calls);
    std::vector<std::pair<long, int>> made;
    for (std::string call; lines >> call;) {
        long ms = 0;
        int hz = 0;
        lines >> ms;
        if (call == "sound")
            lines >> hz;
        made.emplace_back(ms, hz);
    }
    ASSERT_EQ(made.size(), changes.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (changes[i].divisor == 0)
            EXPECT_EQ(made[i].second, 0) << i;
        else
            EXPECT_EQ(kTimerHz / made[i].second, changes[i].divisor) << i;
        EXPECT_LE(std::abs(static_cast<double>(made[i].first - made[0].first) - ms_of(changes[i].at)), 1.0)
            << i;
    }
}

// Against the stand-in Crt and SysUtils, on Linux's running clock and on DOS's.
TEST(ExportedPascal, MakesEveryChangeAtItsMomentOnTheRunningClock)
{
    if (!testing::on_path("fpc"))
        GTEST_SKIP() << "Free Pascal (fpc) is not installed";
    std::vector<Effect> effects = {{"F", "4000,100,.03", 2},
                                   {"R", "37,60", 2},
                                   {"W", "523.25,659.26", 1},
                                   {"G", "10920,10925", 1},
                                   // Fall rates so slow that the pause is over before the last tones are.
                                   {"F", "4000,4000,18", 2},
                                   {"F", "4000,4000,37", 2},
                                   {"N", "440,2", 2},
                                   // 112.5 s: longer than one Delay takes.
                                   {"N", "440,65535", 1},
                                   // Until a key, which the stand-in gives at its second poll.
                                   {"W", "523.25,659.26", 0},
                                   {"P", "600,1600,.5", 0},
                                   {"B", "600,1600", 0},
                                   // Its procedure called twice from a program of the test's own.
                                   {"W", "523.25,659.26", -1}};
    effects.insert(effects.end(), std::begin(kZeroAndTinyLengths), std::end(kZeroAndTinyLengths));
    for (Effect effect : effects)
        for (const bool dos_clock : {false, true}) {
            SCOPED_TRACE(std::string(effect.letter) + " " + effect.values +
                         (dos_clock ? ", DOS's clock" : ""));
            const bool own_program = effect.cycles < 0;
            if (own_program)
                effect.cycles = 1;
            ScratchFolder folder{"exported_pascal"};
            const std::filesystem::path program = build_pascal(effect, folder, true, own_program, dos_clock);
            CommandResult run = testing::run_command({program.string()});
            ASSERT_EQ(run.status, 0) << run.errors;
            expect_calls_as_scheduled(
                run.out, effect.cycles == 0
                             ? until_key_tones(effect.letter, effect.values, 2)
                             : tones_for(effect.letter, effect.values, own_program ? 2 : effect.cycles));
        }
}

// The real Crt and SysUtils, their Sound and NoSound read as the KIOCSOUND calls strace sees: each
// on its moment (in the median within the rounding to whole milliseconds and the clock's own
// millisecond steps, each timed from the first, which is as late as any), and the end as close to
// its moments as the start, where what each Delay adds had added up to 35 ms over F's 83 changes.
TEST(ExportedPascal, TheRealCrtSoundsOnTimeWithoutAddingUp)
{
    const std::string strace = "/usr/bin/strace";
    if (!testing::on_path("fpc") || !std::filesystem::exists(strace))
        GTEST_SKIP() << "Free Pascal (fpc) or strace is not installed";
    // Where the system forbids tracing (a container's seccomp profile), strace says why.
    if (CommandResult trial = testing::run_command({strace, "-qq", "-e", "trace=none", "true"});
        trial.status != 0)
        GTEST_SKIP() << "strace cannot trace here: " << trial.errors;
    for (const Effect effect : {Effect{"F", "4000,100,.03", 1}, Effect{"R", "200,1000", 1}}) {
        SCOPED_TRACE(effect.letter);
        const std::vector<SpeakerChange> changes = heard_changes(tones_for(effect.letter, effect.values, 1));
        std::string problem;
        for (int attempt = 0; attempt < 3; ++attempt) {
            ScratchFolder folder{"exported_pascal_crt"};
            const std::filesystem::path program = build_pascal(effect, folder, false, false);
            const std::string log = (folder / "ioctl.log").string();
            // Crt sounds only where standard output is a terminal.
            testing::PtyOptions options;
            options.program = strace;
            options.arguments = {"-qq", "-e", "trace=ioctl", "-ttt", "-o", log, program.string()};
            testing::PtyTerminal terminal{options};
            const std::optional<testing::ExitStatus> status = terminal.wait_exit(std::chrono::seconds(20));
            ASSERT_TRUE(status.has_value());
            ASSERT_EQ(status->code, 0) << terminal.output();
            std::vector<std::pair<double, int>> made;
            std::istringstream lines(read_file(log));
            const std::regex sound_call("^([0-9.]+) ioctl\\(1, KIOCSOUND, ([0-9]+)");
            for (std::string line; std::getline(lines, line);)
                if (std::smatch call; std::regex_search(line, call, sound_call))
                    made.emplace_back(std::stod(call[1]) * 1000.0, std::stoi(call[2]));
            ASSERT_EQ(made.size(), changes.size()) << read_file(log).substr(0, 2000);
            std::vector<double> late;
            for (std::size_t i = 0; i < made.size(); ++i) {
                EXPECT_EQ(made[i].second, changes[i].divisor) << i;
                late.push_back(made[i].first - made[0].first - ms_of(changes[i].at));
            }
            const auto tenth = static_cast<std::ptrdiff_t>(late.size() / 10);
            const double first = median({late.begin(), late.begin() + tenth});
            const double last = median({late.end() - tenth, late.end()});
            const double latest = *std::max_element(late.begin(), late.end());
            std::printf("%s: %zu changes, median %.3f ms late, latest %.3f ms, the last tenth %.3f ms "
                        "against the first\n",
                        effect.letter, late.size(), median(late), latest, last - first);
            problem = std::abs(median(late)) > 2.0 || latest > 20.0 || std::abs(last - first) > 2.0
                          ? "off its moments or adding up"
                          : "";
            if (problem.empty() || ::testing::Test::HasFailure())
                break;
        }
        EXPECT_EQ(problem, "");
    }
}

// What beep is given for the schedule, from the first note it can play: (hertz, ms) for a note,
// (0, ms) for a silence, the notes it cannot play (20000 Hz and up) among the silences; each length
// in whole milliseconds, rounded where it ends counted from the first tone.
std::vector<std::pair<int, long>> beep_plan(const std::vector<ScheduledTone>& tones)
{
    std::vector<std::pair<int, long>> planned;
    const auto first =
        std::find_if(tones.begin(), tones.end(), [](const ScheduledTone& tone) { return tone.divisor != 0; });
    if (first == tones.end())
        return planned;
    const auto ms_from_first = [origin = first->start](TimerClocks at) {
        return static_cast<long>(
            (static_cast<double>(at - origin) * 1000.0 + static_cast<double>(kTimerHz) / 2) /
            static_cast<double>(kTimerHz));
    };
    for (const ScheduledTone& tone : tones) {
        const long ms = ms_from_first(tone.start + tone.length) - ms_from_first(tone.start);
        if (tone.divisor != 0 && kTimerHz / tone.divisor < 20000)
            planned.push_back({static_cast<int>(kTimerHz / tone.divisor), ms});
        else if (!planned.empty() && planned.back().first == 0)
            planned.back().second += ms;
        else if (!planned.empty())
            planned.push_back({0, ms});
    }
    return planned;
}

// The beep calls a stand-in beep logged, a line each: (hertz, ms) for a note, (0, ms) for the
// silence after one; and how many notes the largest call had.
std::vector<std::pair<int, long>> beep_calls(const std::string& log, std::size_t& most_notes)
{
    std::vector<std::pair<int, long>> heard;
    std::istringstream calls(log);
    most_notes = 0;
    for (std::string call; std::getline(calls, call);) {
        std::istringstream words(call);
        std::size_t notes = 0;
        for (std::string word; words >> word;) {
            long value = 0;
            if (word == "-n")
                continue;
            words >> value;
            if (word == "-f") {
                heard.push_back({static_cast<int>(value), 0});
                ++notes;
                EXPECT_TRUE(value >= 1 && value <= 19999) << value;
            } else if (word == "-l") {
                heard.back().second = value;
            } else {
                EXPECT_EQ(word, "-D");
                heard.push_back({0, value});
            }
        }
        most_notes = std::max(most_notes, notes);
    }
    return heard;
}

void expect_beep_plays(const std::vector<std::pair<int, long>>& heard,
                       const std::vector<ScheduledTone>& tones)
{
    const std::vector<std::pair<int, long>> planned = beep_plan(tones);
    ASSERT_EQ(heard.size(), planned.size());
    for (std::size_t i = 0; i < planned.size(); ++i) {
        if (planned[i].first == 0)
            EXPECT_EQ(heard[i].first, 0) << i;
        else
            EXPECT_EQ(kTimerHz / heard[i].first, kTimerHz / planned[i].first) << i;
        EXPECT_EQ(heard[i].second, planned[i].second) << i;
    }
}

// A stand-in beep on PATH that logs its arguments, a call a line.
std::filesystem::path stand_in_beep(const ScratchFolder& folder)
{
    std::filesystem::create_directories(folder / "bin");
    const std::filesystem::path log = folder / "beep.log";
    std::ofstream{folder / "bin" / "beep"} << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\n";
    std::filesystem::permissions(folder / "bin" / "beep", std::filesystem::perms::owner_all);
    return log;
}

// The beep script against the stand-in: every note of the largest sweeps in order, a few hundred
// to a beep, what beep refuses (20000 Hz and up) as silence, and lengths of 0 and too short for a
// fast tick as the screen plays them.
TEST(ExportedBeep, PlaysEveryNoteInCallsTheSystemTakesWithRestsForWhatBeepRefuses)
{
    ScratchFolder folder{"exported_beep"};
    const std::filesystem::path log = stand_in_beep(folder);
    std::vector<Effect> effects = {{"R", "37,32767", 1},      {"S", "37,32767,15", 1},
                                   {"T", "5700,32767", 1},    {"F", "4000,100,.03", 2},
                                   {"F", "4000,4000,18", 2},  {"F", "4000,4000,37", 2},
                                   {"W", "523.25,659.26", 2}, {"N", "440,2", 2}};
    effects.insert(effects.end(), std::begin(kZeroAndTinyLengths), std::end(kZeroAndTinyLengths));
    for (const Effect& effect : effects) {
        SCOPED_TRACE(std::string(effect.letter) + " " + effect.values);
        std::filesystem::remove(log);
        const std::filesystem::path script = folder / "effect.sh";
        print_program(effect, "beep", script);
        const auto started = std::chrono::steady_clock::now();
        CommandResult run = testing::run_command({"sh", script.string()},
                                                 {{"PATH", (folder / "bin").string() + ":/usr/bin:/bin"}});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_EQ(run.status, 0) << run.errors;
        std::size_t most_notes = 0;
        const std::vector<std::pair<int, long>> heard = beep_calls(read_file(log), most_notes);
        EXPECT_LE(most_notes, 500u);
        expect_beep_plays(heard, tones_for(effect.letter, effect.values, effect.cycles));
        std::printf("%s %s: %zu notes and silences in %.2f s of shell work\n", effect.letter, effect.values,
                    heard.size(), seconds);
    }
}

TEST(ExportedBeep, PlaysUntilAKeyInTheTerminalAndGivesItBack)
{
    for (const Effect& effect : kUntilAKey) {
        SCOPED_TRACE(effect.letter);
        ScratchFolder folder{"exported_beep_key"};
        const std::filesystem::path log = stand_in_beep(folder);
        const std::filesystem::path script = folder / "effect.sh";
        print_program(effect, "beep", script);
        testing::PtyOptions options;
        options.program = "/bin/sh";
        options.arguments = {script.string()};
        options.environment = {{"PATH", (folder / "bin").string() + ":/usr/bin:/bin"}};
        expect_a_key_ends_it(options);
        if (HasFatalFailure())
            return;

        // A call a cycle, the one whose start found the key the last.
        const std::string calls = read_file(log);
        const int cycles = static_cast<int>(std::count(calls.begin(), calls.end(), '\n'));
        EXPECT_GE(cycles, 2);
        std::size_t most_notes = 0;
        expect_beep_plays(beep_calls(calls, most_notes),
                          until_key_tones(effect.letter, effect.values, cycles));
        EXPECT_EQ(most_notes, cycle_plan(effect.letter, effect.values).cycle_tones);
    }
}

TEST(ExportedBeep, UntilAKeyACycleThatSoundsNothingWaitsForTheKey)
{
    ScratchFolder folder{"exported_beep_silent"};
    const std::filesystem::path log = stand_in_beep(folder);
    const std::filesystem::path script = folder / "effect.sh";
    print_program({"P", "600,1600,0", 0}, "beep", script);
    expect_silent_run_waits_for_the_key("/bin/sh", {script.string()},
                                        {{"PATH", (folder / "bin").string() + ":/usr/bin:/bin"}});
    EXPECT_FALSE(std::filesystem::exists(log));
}

// The sketch's player is the same in every sketch and proven on its own (tests/avr), so the
// golden sketch holds what a person reads around it: its interface, not its code.
std::string without_player(const std::string& sketch)
{
    const std::size_t from = sketch.find("\n#include <avr/interrupt.h>\n");
    const std::size_t to = sketch.find("// ---- The effect: one cycle of it. ----\n");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return sketch;
    return sketch.substr(0, from + 1) + sketch.substr(to);
}

TEST(ExportedText, BasicBeepAndArduinoReadAsTheGoldenFiles)
{
    struct Golden {
        Effect effect;
        const char* format;
        const char* file;
    };
    const Golden goldens[] = {
        {{"R", "37,39", 3}, "basic", "rising.bas"},
        {{"F", "4000,100,.03", 1}, "basic", "fading.bas"},
        // Until a key, the last cycle one note long.
        {{"P", "600,1600,.5", 0}, "basic", "pulse_until_key.bas"},
        {{"R", "37,39", 3}, "beep", "rising.sh"},
        {{"W", "523.25,659.26", 2}, "beep", "warble_pause.sh"},
        {{"F", "4000,100,.03", 1}, "arduino", "fading.ino"},
    };
    for (const Golden& golden : goldens) {
        CommandResult run =
            render({"--effect", golden.effect.letter, "--values", golden.effect.values, "--cycles",
                    std::to_string(golden.effect.cycles), "--as", golden.format, "--out", "-"});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::string text = std::string(golden.format) == "arduino" ? without_player(run.out) : run.out;
        EXPECT_EQ(text, read_file(std::string(BRIMTONE_EXPORT_DATA) + "/golden/" + golden.file))
            << golden.file;
    }
}

// The names a reader builds and runs: the file as written, whole numbers as typed, a format in
// either case; and what the screen made of a typed frequency, said in the comment and the status.
TEST(ExportedText, SaysWhatItIsWrittenAsAndWhatTheScreenChanged)
{
    ScratchFolder folder{"exported_names"};
    struct Case {
        std::vector<std::string> arguments;
        const char* file;
        std::vector<std::string> in_text;
        std::string status;
    };
    const Case cases[] = {
        {{"--effect", "s", "--values", "400,900,2", "--as", "C"},
         "siren_c.c",
         {" * Build: cc -std=c11 -Wall -Wextra -Werror -o siren_c siren_c.c -lm\n", " * Run:   ./siren_c "},
         ""},
        {{"--effect", "S", "--values", "400,900,2", "--as", "Pascal"},
         "siren.pas",
         {"  Build and run: fpc siren.pas && ./siren\n"},
         ""},
        {{"--effect", "S", "--values", "400,900,2", "--as", "arduino"},
         "mine.ino",
         {"save it as mine/mine.ino"},
         ""},
        {{"--effect", "N", "--values", "440,1000", "--as", "c"},
         "tone.c",
         {"1000 clock ticks as entered", "-o tone tone.c"},
         ""},
        {{"--effect", "R", "--values", "40000,523.25", "--as", "c"},
         "rising.c",
         {"START_HZ = 37, /* 40000 as typed: the screen takes 37 */",
          "ENDING_HZ = 523, /* 523.25 as typed, played as 523 */"},
         "start 40000: the screen takes 37\n"},
        {{"--effect", "R", "--values", "40000,39", "--as", "wav"},
         "rising.wav",
         {},
         "start 40000: the screen takes 37\n"},
        {{"--effect", "W", "--values", "523.25,659.26", "--cycles", "0", "--as", "basic"},
         "warble.bas",
         {"\nDO\n    k$ = INKEY$\n", "\nLOOP WHILE k$ = \"\"\n"},
         "first 523.25: the screen plays 523\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        const std::string path = (folder / c.file).string();
        arguments.insert(arguments.end(), {"--out", path});
        CommandResult run = render(arguments);
        ASSERT_EQ(run.status, 0) << c.file << run.errors;
        const std::string text = read_file(path);
        for (const std::string& wanted : c.in_text)
            EXPECT_THAT(text, HasSubstr(wanted)) << c.file;
        if (c.status.empty())
            EXPECT_EQ(run.out, "") << c.file;
        else
            EXPECT_THAT(run.out, HasSubstr(path + ": " + c.status)) << c.file;
    }
}

// --as com: the bytes nasm itself makes of the --as nasm source, small, and with no nasm a line that
// says what is missing, and no file.
TEST(ExportedText, AComFileIsTheDosProgramAssembledByNasm)
{
    if (!testing::on_path("nasm"))
        GTEST_SKIP() << "nasm is not installed (Debian nasm)";
    ScratchFolder folder{"exported_com"};
    for (const Effect& effect :
         {Effect{"R", "37,39", 1}, Effect{"S", "200,203,0", 0}, Effect{"F", "4000,100,.03", 3}}) {
        SCOPED_TRACE(effect.letter);
        print_program(effect, "com", folder / "effect.com");
        print_program(effect, "nasm", folder / "effect.asm");
        ASSERT_EQ(testing::run_command({"nasm", "-f", "bin", "-o", (folder / "nasm.com").string(),
                                        (folder / "effect.asm").string()})
                      .status,
                  0);
        const std::string bytes = read_file(folder / "effect.com");
        EXPECT_EQ(bytes, read_file(folder / "nasm.com"));
        EXPECT_LT(bytes.size(), 2048u);
    }
    const std::string target = (folder / "none.com").string();
    CommandResult run = testing::run_command(
        {BRIMTONE_RENDER, "--effect", "R", "--values", "37,39", "--as", "com", "--out", target},
        {{"PATH", (folder / "no-such-folder").string()}});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errors, HasSubstr("--as com needs nasm"));
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(target));
}

// The typed text is echoed in each program's opening comment; a value the screen reads as 37 may
// still hold what ends a comment or a quote in one of the languages.
TEST(ExportedText, TypedTextCannotEndTheCommentItIsEchoedIn)
{
    const std::string hostile = "37 */ } ' \" x";
    for (const char* format : {"basic", "pascal", "c", "beep", "arduino"}) {
        CommandResult run =
            render({"--effect", "R", "--values", hostile + ",39", "--as", format, "--out", "-"});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::string heading = run.out.substr(0, run.out.find("\n\n"));
        EXPECT_THAT(heading, HasSubstr("start 37 ?? ? ? ? x")) << format;
        for (const char* closer : {"*/ ", "} ", "' ", "\" "})
            EXPECT_EQ(heading.find(std::string("37 ") + closer), std::string::npos)
                << format << ": " << closer;
    }
    // Built as they come, the C and Pascal texts still compile.
    ScratchFolder folder("hostile");
    print_program({"R", "37 */ int x; /*,39", 1}, "c", folder / "effect.c");
    CommandResult c_build =
        testing::run_command({"cc", "-std=c11", "-Wall", "-Wextra", "-Werror", "-c", "-o",
                              (folder / "effect.o").string(), (folder / "effect.c").string()});
    EXPECT_EQ(c_build.status, 0) << c_build.errors;
    if (testing::on_path("fpc")) {
        print_program({"R", "37 } begin end. {,39", 1}, "pascal", folder / "effect.pas");
        CommandResult pascal_build = testing::run_command(
            {"fpc", "-o" + (folder / "effect").string(), (folder / "effect.pas").string()});
        EXPECT_EQ(pascal_build.status, 0) << pascal_build.out << pascal_build.errors;
    }
}

TEST(ExportedText, BadInputGetsOneLineAndNoFile)
{
    ScratchFolder folder{"exported_refusals"};
    const std::string target = (folder / "effect.c").string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {{"--effect", "R", "--values", "37,39", "--as", "cobol", "--out", target}, 2, "no format 'cobol'"},
        {{"--effect", "X", "--values", "37,39", "--as", "c", "--out", target}, 2, "no effect 'X'"},
        {{"--effect", "R", "--values", "37", "--as", "c", "--out", target}, 2, "takes 2 values"},
        {{"--effect", "R", "--values", "37,39", "--cycles", "0", "--as", "tones", "--out", target},
         2,
         "--cycles must be a whole number from 1"},
        {{"--effect", "R", "--values", "37,39", "--as", "c", "--out", (folder / "no/such/effect.c").string()},
         1,
         "cannot write"},
        {{"--effect", "P", "--values", "600,1600,-1", "--as", "c", "--out", target},
         1,
         "\"Illegal function call\""},
        {{"--effect", "P", "--values", "600,1600,-1", "--as", "arduino", "--out", target},
         1,
         "\"Illegal function call\""},
        {{"--effect", "R", "--values", "\"37\"x,39", "--as", "pascal", "--out", target},
         1,
         "\"Redo from start\""},
    };
    for (const Case& c : cases) {
        CommandResult run = render(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.reason;
        EXPECT_THAT(run.errors, HasSubstr(c.reason));
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    // What stood at the target before a refused render is left as it was, and nothing beside it.
    std::ofstream{target} << "kept\n";
    EXPECT_EQ(render({"--effect", "P", "--values", "600,1600,-1", "--as", "c", "--out", target}).status, 1);
    EXPECT_EQ(read_file(target), "kept\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

} // namespace
} // namespace brimtone
