// The built program with --speaker and a stand-in device (a regular file named as the device) in
// a pseudo-terminal: the buzz, a Rising sweep and a Timed wait group read back from the events it
// wrote, silence after every kind of end and around a stop, and a device it cannot use named in
// one line at the end while the run goes on with the sound card.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/timer_clock.h"
#include "support/program_screens.h"
#include "support/pty_terminal.h"
#include "support/speaker_events.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMenuLine = "[Q]uit - Exit to DOS";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr std::string_view kRefusedLine = "brimtone: the PC speaker was not used: ";
constexpr std::int64_t kFastTickNs = kFastTickClocks * 1'000'000'000 / kTimerHz;

PtyOptions speaker_options(const std::string& device, Launch launch = Launch::session_leader)
{
    PtyOptions options;
    options.arguments = {"--speaker", device};
    options.launch = launch;
    return options;
}

void reach_menu(PtyTerminal& terminal)
{
    ASSERT_TRUE(terminal.wait_for_text("Do you have a color monitor?"));
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text(kMenuLine));
}

void quit(PtyTerminal& terminal)
{
    terminal.send("q");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

void start_rising(PtyTerminal& terminal, int lowest_hz, int highest_hz)
{
    terminal.send("r");
    ASSERT_TRUE(terminal.wait_for_text("Start Range [37+]?"));
    terminal.send(std::to_string(lowest_hz) + "\r");
    ASSERT_TRUE(terminal.wait_for_text("Ending Range [32767]?"));
    terminal.send(std::to_string(highest_hz) + "\r");
}

std::vector<std::int32_t> sweep_hz(int lowest_hz, int highest_hz, int step_hz = 1)
{
    std::vector<std::int32_t> hz;
    for (int freq_hz = lowest_hz; freq_hz <= highest_hz; freq_hz += step_hz)
        hz.push_back(event_hz_for_frequency(freq_hz));
    return hz;
}

std::vector<SpeakerEvent> tones_of(const std::vector<SpeakerEvent>& events)
{
    std::vector<SpeakerEvent> tones;
    std::copy_if(events.begin(), events.end(), std::back_inserter(tones),
                 [](const SpeakerEvent& event) { return event.hz != 0; });
    return tones;
}

// The tones that were sounded are the pattern's, from its start, in order: no note is ever left
// out, since each waits for its Sound call.
void expect_pattern(const std::vector<SpeakerEvent>& tones, const std::vector<std::int32_t>& pattern,
                    std::size_t at_least)
{
    ASSERT_GE(tones.size(), at_least);
    for (std::size_t i = 0; i < tones.size(); ++i)
        ASSERT_EQ(tones[i].hz, pattern[i % pattern.size()]) << "tone " << i;
}

// Where tones follow each other with no silence between, they stand `length_ns` apart; each is
// written late by its own wake-up only, so the spacing misses by little, and a run of them does
// not drift. A tone and the start of its run may each be written late by a loaded machine's worst
// wake-up (30 ms has been seen with the suite running on every core), so a drift is one beyond that.
constexpr std::int64_t kDriftNs = 50'000'000;

void expect_spacing(const std::vector<SpeakerEvent>& events, std::int64_t length_ns)
{
    std::vector<std::int64_t> misses;
    std::size_t run_start = 1;
    for (std::size_t i = 1; i < events.size(); ++i) {
        const bool follows = events[i].hz != 0 && events[i - 1].hz != 0;
        if (follows) {
            misses.push_back(std::abs(events[i].written_ns - events[i - 1].written_ns - length_ns));
            const auto run = static_cast<std::int64_t>(i - run_start);
            EXPECT_LT(std::abs(events[i].written_ns - events[run_start].written_ns - run * length_ns),
                      kDriftNs)
                << "tone " << i << " drifted from the start of its run";
        } else {
            run_start = i;
        }
    }
    ASSERT_FALSE(misses.empty());
    std::sort(misses.begin(), misses.end());
    EXPECT_LT(misses[misses.size() / 2], 2'000'000) << "the median spacing misses by more than 2 ms";
}

TEST(SpeakerProgram, TheBuzzOfAKeyThatNamesNoScreen)
{
    SpeakerDeviceFile device;
    PtyTerminal terminal(speaker_options(device.path()));
    reach_menu(terminal);
    terminal.send("z");
    terminal.pump_for(400ms);
    quit(terminal);
    const std::vector<SpeakerEvent> events = device.events();
    const std::vector<SpeakerEvent> tones = tones_of(events);
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].hz, event_hz_for_frequency(50));
    EXPECT_EQ(tones[1].hz, event_hz_for_frequency(150));
    // One clock tick each: 33 fast ticks.
    EXPECT_NEAR(static_cast<double>(tones[1].written_ns - tones[0].written_ns), 33.0 * kFastTickNs, 10e6);
    EXPECT_EQ(events.back().hz, 0);
}

TEST(SpeakerProgram, ARisingSweepNoteByNoteAtItsMoments)
{
    SpeakerDeviceFile device;
    PtyTerminal terminal(speaker_options(device.path()));
    reach_menu(terminal);
    start_rising(terminal, 500, 540);
    terminal.pump_for(700ms);
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_for_text(kMenuLine));
    terminal.pump_for(300ms);
    quit(terminal);
    const std::vector<SpeakerEvent> events = device.events();
    // 41 notes of 3 fast ticks, some 0.21 s a cycle.
    expect_pattern(tones_of(events), sweep_hz(500, 540), 2 * 41);
    expect_spacing(events, 3 * kFastTickNs);
    EXPECT_EQ(events.back().hz, 0);
}

TEST(SpeakerProgram, ATimedWaitGroupThenItsPause)
{
    SpeakerDeviceFile device;
    PtyTerminal terminal(speaker_options(device.path()));
    reach_menu(terminal);
    terminal.send("t");
    ASSERT_TRUE(terminal.wait_for_text("Start Range [37+]?"));
    terminal.send("5700\r");
    ASSERT_TRUE(terminal.wait_for_text("Ending Range [32767]?"));
    terminal.send("15000\r");
    // Twenty sweeps of 7 notes of 16 fast ticks (3.85 s), then the pause of 2 s, which is
    // ended from outside: a key would only be looked at after the next group.
    terminal.pump_for(5000ms);
    terminal.signal(SIGTERM);
    ASSERT_TRUE(terminal.wait_exit());
    const std::vector<SpeakerEvent> events = device.events();
    const std::vector<SpeakerEvent> tones = tones_of(events);
    const std::vector<std::int32_t> sweep = sweep_hz(5700, 15000, 1500);
    ASSERT_EQ(sweep.size(), 7u);
    expect_pattern(tones, sweep, 20 * sweep.size());
    ASSERT_EQ(tones.size(), 20 * sweep.size()) << "a tone sounded in the pause";
    expect_spacing(events, 16 * kFastTickNs);
    // After the group's last note the speaker falls silent for the pause.
    const auto last_of_group = std::find_if(events.begin(), events.end(), [&](const SpeakerEvent& event) {
        return event.written_ns == tones[20 * sweep.size() - 1].written_ns;
    });
    ASSERT_NE(last_of_group + 1, events.end());
    EXPECT_EQ((last_of_group + 1)->hz, 0);
    EXPECT_NEAR(static_cast<double>((last_of_group + 1)->written_ns - last_of_group->written_ns),
                16.0 * kFastTickNs, 10e6);
    EXPECT_EQ(events.back().hz, 0);
}

struct End {
    const char* name;
    std::function<void(PtyTerminal&)> drive;
    std::optional<int> exit_code;
    std::optional<int> killed_by;
};

void sweep_then(PtyTerminal& terminal, int signal_number)
{
    start_rising(terminal, 500, 540);
    terminal.pump_for(300ms);
    terminal.signal(signal_number);
}

void error_stop_while_sounding(PtyTerminal& terminal, std::string_view refused_entry)
{
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text("Frequency Range [37-32767]? "));
    terminal.send("440\r");
    ASSERT_TRUE(terminal.wait_for_text("Duration [to sustain sound]? "));
    terminal.send(refused_entry);
    ASSERT_TRUE(terminal.wait_for_text(kHitAnyKey));
    terminal.pump_for(200ms);
    terminal.send("x");
}

// Ctrl+C once the jingle has waited for room behind an hour for more than a second.
void break_behind_an_hour(PtyTerminal& terminal)
{
    ASSERT_TRUE(queue_the_jingle_behind_an_hour(terminal));
    terminal.pump_for(1500ms);
    terminal.send("\x03");
    ASSERT_TRUE(terminal.wait_for_text("*Break*"));
    ASSERT_TRUE(terminal.wait_for_text(kHitAnyKey));
    terminal.pump_for(200ms);
    terminal.send("x");
}

const End kEnds[] = {
    {"quit_while_a_sweep_sounds",
     [](PtyTerminal& terminal) {
         start_rising(terminal, 500, 540);
         terminal.pump_for(300ms);
         terminal.send("x");
         ASSERT_TRUE(terminal.wait_for_text(kMenuLine));
         terminal.send("q");
     },
     0, std::nullopt},
    {"error_stop", [](PtyTerminal& terminal) { error_stop_while_sounding(terminal, "-1\r"); }, 0,
     std::nullopt},
    {"break", [](PtyTerminal& terminal) { error_stop_while_sounding(terminal, "12\x03"); }, 0, std::nullopt},
    {"break_behind_an_hour_long_tone", [](PtyTerminal& terminal) { break_behind_an_hour(terminal); }, 0,
     std::nullopt},
    {"sigterm_during_a_sweep", [](PtyTerminal& terminal) { sweep_then(terminal, SIGTERM); }, 128 + SIGTERM,
     std::nullopt},
    {"sighup_during_a_sweep", [](PtyTerminal& terminal) { sweep_then(terminal, SIGHUP); }, 128 + SIGHUP,
     std::nullopt},
    {"sigsegv_during_a_sweep", [](PtyTerminal& terminal) { sweep_then(terminal, SIGSEGV); }, std::nullopt,
     SIGSEGV},
    {"sigabrt_during_a_sweep", [](PtyTerminal& terminal) { sweep_then(terminal, SIGABRT); }, std::nullopt,
     SIGABRT},
};

void PrintTo(const End& end, std::ostream* os) { *os << end.name; }

class SpeakerEveryEnd : public ::testing::TestWithParam<End> {};

TEST_P(SpeakerEveryEnd, LeavesTheSpeakerSilent)
{
    const End& end = GetParam();
    SpeakerDeviceFile device;
    PtyTerminal terminal(speaker_options(device.path()));
    reach_menu(terminal);
    // The buzz starts a fast tick after its call; a screen that starts before would cut it off.
    terminal.send("z");
    terminal.pump_for(30ms);
    end.drive(terminal);
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(status->code, end.exit_code);
    EXPECT_EQ(status->signal, end.killed_by);
    const std::vector<SpeakerEvent> events = device.events();
    ASSERT_FALSE(tones_of(events).empty()) << "nothing sounded before the end";
    EXPECT_EQ(events.back().hz, 0) << "the speaker was left sounding";
}

INSTANTIATE_TEST_SUITE_P(Ends, SpeakerEveryEnd, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<End>& end) {
                             return std::string(end.param.name);
                         });

TEST(SpeakerProgram, SilentWhileStoppedAndSoundingAgainAfterContinue)
{
    SpeakerDeviceFile device;
    PtyTerminal terminal(speaker_options(device.path(), Launch::shell_job));
    reach_menu(terminal);
    start_rising(terminal, 500, 540);
    terminal.pump_for(300ms);
    terminal.signal(SIGTSTP);
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.stopped(); })) << "the program did not stop";
    const std::vector<SpeakerEvent> at_stop = device.events();
    ASSERT_FALSE(at_stop.empty());
    EXPECT_EQ(at_stop.back().hz, 0) << "the speaker sounds while the program is stopped";
    terminal.pump_for(300ms);
    EXPECT_EQ(device.events().size(), at_stop.size()) << "the speaker changed while the program was stopped";

    terminal.signal(SIGCONT);
    EXPECT_TRUE(terminal.wait_until(
        [&] { return tones_of(device.events()).size() > tones_of(at_stop).size(); }, 3000ms))
        << "the sweep did not sound again";
    terminal.pump_for(200ms);
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_for_text(kMenuLine));
    quit(terminal);
    const std::vector<SpeakerEvent> events = device.events();
    // The sweep goes on where its timeline has reached: notes whose moment fell in the stop are
    // not heard, the others follow in order.
    const std::vector<std::int32_t> pattern = sweep_hz(500, 540);
    const std::vector<SpeakerEvent> before = tones_of(at_stop);
    expect_pattern(before, pattern, 1);
    const std::vector<SpeakerEvent> all = tones_of(events);
    const std::vector<SpeakerEvent> after(all.begin() + static_cast<std::ptrdiff_t>(before.size()),
                                          all.end());
    ASSERT_FALSE(after.empty());
    const auto resumed_at = std::find(pattern.begin(), pattern.end(), after.front().hz);
    ASSERT_NE(resumed_at, pattern.end());
    const auto offset = static_cast<std::size_t>(resumed_at - pattern.begin());
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i].hz, pattern[(offset + i) % pattern.size()]) << "tone " << i << " after the stop";
    EXPECT_EQ(events.back().hz, 0);
}

struct Refusal {
    const char* name;
    // Makes the device and returns its path.
    std::function<std::string(const std::string& scratch)> make;
    std::string_view says;
};

const Refusal kRefusals[] = {
    {"missing", [](const std::string& scratch) { return scratch + "/no-such-speaker"; }, "does not exist"},
    {"read_only",
     [](const std::string& scratch) {
         const std::string path = scratch + "/speaker";
         close(::open(path.c_str(), O_CREAT | O_WRONLY, 0444));
         return path;
     },
     "cannot be written (Permission denied); joining its group"},
    {"pipe_without_reader",
     [](const std::string& scratch) {
         const std::string path = scratch + "/speaker";
         mkfifo(path.c_str(), 0600);
         return path;
     },
     "is a pipe that no one reads"},
    {"no_speaker", [](const std::string&) { return std::string("/dev/zero"); },
     "/dev/zero is neither an input device with a tone nor a virtual console"},
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class SpeakerRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(SpeakerRefused, IsNamedInOneLineAtTheEndAndTheRunGoesOn)
{
    const Refusal& refusal = GetParam();
    if (std::string_view(refusal.name) == "read_only" && geteuid() == 0)
        GTEST_SKIP() << "the superuser may write a read-only file";
    char scratch[] = "/tmp/brimtone-speaker-dir-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::string path = refusal.make(scratch);
    PtyTerminal terminal(speaker_options(path));
    reach_menu(terminal);
    terminal.send("z");
    terminal.pump_for(200ms);
    quit(terminal);
    const std::string line = std::string(kRefusedLine) + path;
    const std::size_t at = terminal.output().find(line);
    ASSERT_NE(at, std::string::npos) << "no line naming " << path << "; the run ended with:\n"
                                     << terminal.output().substr(
                                            terminal.output().size() -
                                            std::min<std::size_t>(terminal.output().size(), 300));
    EXPECT_NE(terminal.output().find(refusal.says, at), std::string::npos) << refusal.says;
    // Said at once too, before the screen starts.
    const std::string at_once = "brimtone: the PC speaker cannot be used: " + path;
    EXPECT_LT(terminal.output().find(at_once), terminal.output().find("Do you have a color monitor?"))
        << "not said before the screen started";
    EXPECT_EQ(terminal.output().find("no sound device could be opened"), std::string::npos)
        << "the run did not go on with the sound card";
    EXPECT_FALSE(audio_is_silent(terminal.audio())) << "the buzz did not reach the sound card";
    // Only what the test made in its own directory is removed.
    if (path.starts_with(scratch))
        unlink(path.c_str());
    rmdir(scratch);
}

INSTANTIATE_TEST_SUITE_P(Devices, SpeakerRefused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& refusal) {
                             return std::string(refusal.param.name);
                         });

// A device lost during the run: the run goes on silently and ends as it would, with one line that
// names the device and what became of it.
struct Loss {
    const char* name;
    // Makes the device in `scratch`, and returns its path and a descriptor the test keeps (or -1).
    std::function<std::pair<std::string, int>(const std::string& scratch)> make;
    // Loses the device while the run goes on.
    std::function<void(PtyTerminal&, int& kept_fd)> lose;
    std::string_view says;
};

// A reader that is there when the program opens the pipe, and reads nothing.
std::pair<std::string, int> pipe_with_reader(const std::string& scratch)
{
    const std::string path = scratch + "/speaker";
    mkfifo(path.c_str(), 0600);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The smallest pipe fills within a second of a sweep.
    fcntl(reader, F_SETPIPE_SZ, 4096);
    return {path, reader};
}

void sweep_a_while(PtyTerminal& terminal)
{
    start_rising(terminal, 500, 540);
    terminal.pump_for(1500ms);
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_for_text(kMenuLine));
}

const Loss kLosses[] = {
    // With the speaker silent at the menu, only the last silence at the end finds the pipe closed.
    {"reader_gone", pipe_with_reader,
     [](PtyTerminal& terminal, int& kept_fd) {
         terminal.send("z");
         terminal.pump_for(300ms);
         close(std::exchange(kept_fd, -1));
     },
     "is a pipe that no one reads any more"},
    {"pipe_full", pipe_with_reader, [](PtyTerminal& terminal, int&) { sweep_a_while(terminal); },
     "stayed full"},
    // A file system of one page, in a mount namespace of this test's own.
    {"disk_full",
     [](const std::string& scratch) -> std::pair<std::string, int> {
         if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount("tmpfs", scratch.c_str(), "tmpfs", 0, "size=4k") != 0)
             return {"", -1};
         const std::string path = scratch + "/speaker";
         close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
         return {path, -1};
     },
     [](PtyTerminal& terminal, int&) { sweep_a_while(terminal); },
     "cannot be written (No space left on device)"},
};

void PrintTo(const Loss& loss, std::ostream* os) { *os << loss.name; }

class SpeakerLost : public ::testing::TestWithParam<Loss> {};

TEST_P(SpeakerLost, EndsTheRunAsUsualWithALineThatSaysSo)
{
    const Loss& loss = GetParam();
    char scratch[] = "/tmp/brimtone-speaker-dir-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    auto [path, kept_fd] = loss.make(scratch);
    if (path.empty()) {
        rmdir(scratch);
        GTEST_SKIP() << "no file system of its own can be mounted here (it needs root)";
    }
    {
        PtyTerminal terminal(speaker_options(path));
        reach_menu(terminal);
        loss.lose(terminal, kept_fd);
        quit(terminal);
        const std::string line = "brimtone: the PC speaker was lost during the run: " + path + " " +
                                 std::string(loss.says) + "; later tones were silent.";
        EXPECT_NE(terminal.output().find(line), std::string::npos)
            << "no line \"" << line << "\"; the run ended with:\n"
            << terminal.output().substr(terminal.output().size() -
                                        std::min<std::size_t>(terminal.output().size(), 300));
    }
    if (kept_fd >= 0)
        close(kept_fd);
    unlink(path.c_str());
    umount2(scratch, MNT_DETACH);
    rmdir(scratch);
}

INSTANTIATE_TEST_SUITE_P(Devices, SpeakerLost, ::testing::ValuesIn(kLosses),
                         [](const ::testing::TestParamInfo<Loss>& loss) {
                             return std::string(loss.param.name);
                         });

bool has_event_devices()
{
    DIR* directory = opendir("/dev/input");
    if (directory == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(directory))
        found = found || std::string_view(entry->d_name).starts_with("event");
    closedir(directory);
    return found;
}

TEST(SpeakerProgram, WithoutADeviceNamedAndNoneFoundSaysSoAtTheEnd)
{
    if (has_event_devices())
        GTEST_SKIP() << "this machine has input devices: the search would reach real hardware";
    PtyOptions options;
    options.arguments = {"--speaker"};
    PtyTerminal terminal(options);
    reach_menu(terminal);
    quit(terminal);
    EXPECT_NE(terminal.output().find(std::string(kRefusedLine) + "no PC speaker was found"),
              std::string::npos);
}

} // namespace
} // namespace brimtone::testing
