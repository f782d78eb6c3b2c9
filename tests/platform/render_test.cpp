// The offline renderer as a user runs it: the program with its arguments, the WAV file it writes
// read back, its tones measured from the wave's zero crossings, and its usage errors; and what
// it does to what stands at --out when a write fails or a signal ends it.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "headless/offline_run.h"
#include "platform/audio/band_limited_synth.h"
#include "platform/audio/wav_render.h"
#include "support/tone_analysis.h"
#include "support/tones_csv.h"
#include "support/wav_samples.h"

namespace brimtone {
namespace {

using ::testing::HasSubstr;
using testing::wav_samples;

struct Outcome {
    int status = -1; // the exit status; -1 when a signal ended the program
    int signal = 0;  // the signal that ended it, if one did
    std::string errors;
};

// A renderer started and not yet waited for, its standard error on `errors_fd`.
struct Started {
    pid_t pid = -1;
    int errors_fd = -1;
};

// `in_child` runs in the child before the program starts: limits, signal dispositions, the
// standard output's redirection.
Started start_renderer(
    const std::vector<std::string>& arguments, const std::function<void()>& in_child = [] {})
{
    std::vector<char*> argv;
    std::string program = BRIMTONE_RENDER;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        in_child();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    return {child, pipe_ends[0]};
}

Outcome finish_renderer(Started started)
{
    Outcome run;
    char buffer[512];
    for (ssize_t got; (got = read(started.errors_fd, buffer, sizeof buffer)) > 0;)
        run.errors.append(buffer, static_cast<std::size_t>(got));
    close(started.errors_fd);
    int status = 0;
    waitpid(started.pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

Outcome run_renderer(
    const std::vector<std::string>& arguments, const std::function<void()>& in_child = [] {})
{
    return finish_renderer(start_renderer(arguments, in_child));
}

std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Samples a file holds whose tones sound back to back for `length_fast_ticks` in all: it ends
// where the next cycle would begin.
std::size_t expected_samples(TimerClocks length_fast_ticks)
{
    return static_cast<std::size_t>(sample_at_or_after_clocks(0, length_fast_ticks * kFastTickClocks));
}

// The moment of file sample position `position`, in timer clocks from the first tone's start.
double clocks_of(double position)
{
    return position * static_cast<double>(kClocksPerSampleNum) / static_cast<double>(kClocksPerSampleDen);
}

class Renderer : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string out(const std::string& name) const { return (folder_ / name).string(); }
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void write_text(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }

    std::filesystem::path folder_ = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "render_test.XXXXXX").string();
        return std::filesystem::path(mkdtemp(pattern.data()));
    }();
};

TEST_F(Renderer, RisingSweepRendersTheSameBytesEveryRun)
{
    for (const char* name : {"first.wav", "second.wav"}) {
        Outcome run =
            run_renderer({"--effect", "R", "--values", "37,39", "--cycles", "3", "--out", out(name)});
        ASSERT_EQ(run.status, 0) << run.errors;
    }
    std::string first = read_bytes(out("first.wav"));
    EXPECT_EQ(first, read_bytes(out("second.wav")));
    // Three cycles of 37, 38 and 39 Hz, 3 fast ticks each, back to back.
    EXPECT_EQ(wav_samples(first).size(), expected_samples(27));
}

TEST_F(Renderer, TonesInTheFileHaveTheirPitchesForThreeFastTicksEach)
{
    // The rising sweep 1000 to 1002 Hz: divisors 1193, 1191 and 1190, distinct, and each tone
    // long enough (5.1 ms) to hold several periods.
    ASSERT_EQ(run_renderer({"--effect", "r", "--values", "1000,1002", "--cycles", "2", "--out", out("r.wav")})
                  .status,
              0);
    std::vector<float> samples = wav_samples(read_bytes(out("r.wav")));
    ASSERT_EQ(samples.size(), expected_samples(18));
    std::vector<double> crossings;
    for (double position : testing::zero_crossings(samples))
        crossings.push_back(clocks_of(position));
    ASSERT_FALSE(crossings.empty());

    // The first tone starts high at the file's first sample; its edges fall every 596 or 597
    // clocks from 597 on (those within the analysis window of the file's start are not found).
    const double halves = std::round((crossings.front() - 597.0) / 596.5);
    EXPECT_LE(halves, 3.0);
    EXPECT_NEAR(crossings.front(), 597.0 + halves * 596.5, 0.5);
    // Within each tone's 3 fast ticks, every period between two crossings of the same direction
    // is that tone's divisor.
    constexpr TimerClocks kToneClocks = 3 * kFastTickClocks;
    for (int tone = 0; tone < 6; ++tone) {
        const double begin = static_cast<double>(tone * kToneClocks);
        const double end = begin + static_cast<double>(kToneClocks);
        int periods = 0;
        for (std::size_t i = 2; i < crossings.size(); ++i)
            if (crossings[i - 2] > begin && crossings[i] < end) {
                EXPECT_NEAR(crossings[i] - crossings[i - 2], kTimerHz / (1000 + tone % 3), 0.6)
                    << "tone " << tone;
                ++periods;
            }
        EXPECT_GE(periods, 6) << "tone " << tone;
    }
    // Nothing crosses after the last tone has stopped.
    EXPECT_LT(crossings.back(), 6.0 * kToneClocks);
}

TEST_F(Renderer, CyclesAreCountedForEveryKindOfPlayLoop)
{
    struct Case {
        const char* effect;
        const char* values;
        const char* cycles;
        TimerClocks length_fast_ticks;
    };
    const Case cases[] = {
        // Two whole pulse sweeps of six notes of 16 fast ticks.
        {"P", "600,1600,.5", "2", 12 * 16},
        // One whole burst sweep of 26 notes of 3 fast ticks.
        {"B", "500,3000", "1", 26 * 3},
        // The gradual rise: each step sounds the tone and its double and triple.
        {"G", "37,40", "2", 2 * 12 * 3},
    };
    for (const Case& c : cases) {
        Outcome run = run_renderer(
            {"--effect", c.effect, "--values", c.values, "--cycles", c.cycles, "--out", out("c.wav")});
        ASSERT_EQ(run.status, 0) << c.effect << ": " << run.errors;
        EXPECT_EQ(wav_samples(read_bytes(out("c.wav"))).size(), expected_samples(c.length_fast_ticks))
            << c.effect;
    }
}

// A sweep's file ends where its next cycle would begin: one cycle played twice over is the
// two-cycle file, with no gap at the seam; --tail adds silence after it.
TEST_F(Renderer, ASweepsFileLoopsWithoutAGapAndATailAddsSilence)
{
    ASSERT_EQ(run_renderer({"--effect", "S", "--values", "1000,1010,1", "--out", out("one.wav")}).status, 0);
    ASSERT_EQ(
        run_renderer({"--effect", "S", "--values", "1000,1010,1", "--cycles", "2", "--out", out("two.wav")})
            .status,
        0);
    const std::vector<float> one = wav_samples(read_bytes(out("one.wav")));
    const std::vector<float> two = wav_samples(read_bytes(out("two.wav")));
    ASSERT_FALSE(one.empty());
    EXPECT_NEAR(static_cast<double>(two.size()), 2.0 * static_cast<double>(one.size()), 1.0);
    // Looped, the seam holds no silence: no run of near-zero samples longer than a half period
    // of the 1000 Hz the cycle ends and begins with.
    std::vector<float> looped = one;
    looped.insert(looped.end(), one.begin(), one.end());
    std::size_t quiet = 0;
    std::size_t longest_quiet = 0;
    for (std::size_t i = one.size() - 480; i < one.size() + 480; ++i) {
        quiet = std::abs(looped[i]) < 0.01f ? quiet + 1 : 0;
        longest_quiet = std::max(longest_quiet, quiet);
    }
    EXPECT_LT(longest_quiet, 24u);

    ASSERT_EQ(
        run_renderer({"--effect", "S", "--values", "1000,1010,1", "--tail", "250", "--out", out("tail.wav")})
            .status,
        0);
    const std::vector<float> tail = wav_samples(read_bytes(out("tail.wav")));
    EXPECT_NEAR(static_cast<double>(tail.size()), static_cast<double>(one.size()) + 0.25 * kSampleRateHz,
                1.0);
}

TEST_F(Renderer, ACycleThatEndsInAPauseKeepsItSoTheFileLoops)
{
    // One warble: sixty notes of 13 fast ticks, then the screen's two-second pause up to the
    // moment the next cycle's first note would start, where the file stops.
    ASSERT_EQ(run_renderer({"--effect", "W", "--values", "523.25,659.26", "--out", out("w.wav")}).status, 0);
    std::vector<float> samples = wav_samples(read_bytes(out("w.wav")));
    const double sound_clocks = 60.0 * 13 * kFastTickClocks;
    const double file_clocks = clocks_of(static_cast<double>(samples.size()));
    // Sleep 2 counts 36 clock ticks from the moment the last note is queued, two notes before the
    // end, and ends at the PC's next tick: between 35 and 36 ticks later.
    const double queued_at = sound_clocks - 2.0 * 13 * kFastTickClocks;
    EXPECT_GT(file_clocks, queued_at + 35.0 * kClockTickClocks);
    EXPECT_LE(file_clocks, queued_at + 36.0 * kClockTickClocks + kFastTickClocks + 1);
    // Silent to the end once the synth's stop has died away, a quarter of a second after the last note.
    const auto silent_from = static_cast<std::size_t>(
        sound_clocks / kClocksPerSampleNum * kClocksPerSampleDen + kSampleRateHz / 4);
    ASSERT_LT(silent_from, samples.size());
    for (std::size_t i = silent_from; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 0.0f) << i;
}

TEST_F(Renderer, TheWavSoundsTheTonesThatTonesLists)
{
    struct Case {
        const char* effect;
        const char* values;
        const char* cycles;
    };
    const Case cases[] = {
        {"N", "440.5,2.5", "3"},   {"R", "1000,1010", "2"},       {"F", "4000,100,.03", "2"},
        {"P", "600,1700,.5", "2"}, {"S", "1000.4,1060.6,3", "1"}, {"B", "500,3000", "2"},
        {"G", "1000,1010", "1"},   {"T", "1500,4000", "1"},       {"W", "523.25,659.26", "2"},
    };
    // Above this the wave has too few samples a period to time; the synth's stop dies away within a
    // quarter of a second.
    constexpr int kHighestTimedHz = 4000;
    constexpr double kDecayClocks = kTimerHz / 4.0;
    // A band-limited change rings for a few samples on either side: periods that close to a row's
    // ends are not timed.
    constexpr double kEdgeClocks = 16.0 * kClocksPerSampleNum / kClocksPerSampleDen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const std::vector<std::string> given = {"--effect", c.effect,   "--values",
                                                c.values,   "--cycles", c.cycles};
        std::vector<std::string> as_tones = given;
        as_tones.insert(as_tones.end(), {"--as", "tones", "--out", out("t.csv")});
        std::vector<std::string> as_wav = given;
        as_wav.insert(as_wav.end(), {"--out", out("t.wav")});
        ASSERT_EQ(run_renderer(as_tones).status, 0);
        ASSERT_EQ(run_renderer(as_wav).status, 0);
        const std::vector<ScheduledTone> rows = testing::read_tones_csv(read_bytes(out("t.csv")));
        const std::vector<float> samples = wav_samples(read_bytes(out("t.wav")));
        ASSERT_FALSE(rows.empty());
        ASSERT_NE(rows.front().divisor, 0);

        // As long as the rows: to the end of the last tone or rest, where the next cycle begins.
        const ScheduledTone& last_row = rows.back();
        const auto expected_size = sample_at_or_after_clocks(0, last_row.start + last_row.length);
        EXPECT_EQ(static_cast<std::int64_t>(samples.size()), expected_size);

        // Every period that lies whole within a row is that row's divisor; a rest long enough for
        // the stop to die away falls silent.
        std::vector<double> crossings;
        for (double position : testing::zero_crossings(samples))
            crossings.push_back(clocks_of(position));
        std::size_t timed_rows = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const ScheduledTone& row = rows[r];
            const auto begin = static_cast<double>(row.start);
            const auto end = static_cast<double>(row.start + row.length);
            if (row.divisor == 0) {
                for (auto i = static_cast<std::size_t>((begin + kDecayClocks) / kClocksPerSampleNum *
                                                       kClocksPerSampleDen);
                     i < samples.size() && clocks_of(static_cast<double>(i)) < end - kFastTickClocks; ++i)
                    ASSERT_EQ(samples[i], 0.0f) << "rest " << r << " at sample " << i;
                continue;
            }
            if (kTimerHz / row.divisor > kHighestTimedHz)
                continue;
            int periods = 0;
            for (std::size_t i = 2; i < crossings.size(); ++i)
                if (crossings[i - 2] > begin + kEdgeClocks && crossings[i] < end - kEdgeClocks) {
                    EXPECT_NEAR(crossings[i] - crossings[i - 2], row.divisor, 0.6) << "row " << r;
                    ++periods;
                }
            if (static_cast<double>(row.length) >= 3.0 * row.divisor + 2 * kEdgeClocks) {
                EXPECT_GT(periods, 0) << "row " << r;
                ++timed_rows;
            }
        }
        EXPECT_GT(timed_rows, 0u);
    }
}

TEST_F(Renderer, RefusesBadArgumentsWithAReason)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    const std::string wav = out("never.wav");
    const Case cases[] = {
        {{}, "--effect is missing"},
        {{"--effect", "R", "--out", wav}, "--values is missing"},
        {{"--effect", "R", "--values", "37,39"}, "--out is missing"},
        {{"--effect", "X", "--values", "37,39", "--out", wav}, "no effect 'X'"},
        {{"--effect", "RR", "--values", "37,39", "--out", wav}, "no effect 'RR'"},
        {{"--effect", "F", "--values", "37,39", "--out", wav}, "effect F takes 3 values"},
        {{"--effect", "R", "--values", "37", "--out", wav}, "effect R takes 2 values"},
        {{"--effect", "R", "--values", "37,3\t9", "--out", wav}, "cannot be typed"},
        {{"--effect", "R", "--values", "37," + std::string(256, '9'), "--out", wav}, "longer than the 255"},
        {{"--effect", "R", "--values", "37,39", "--cycles", "0", "--out", wav}, "--cycles must be"},
        {{"--effect", "R", "--values", "37,39", "--cycles", "2x", "--out", wav}, "--cycles must be"},
        {{"--effect", "R", "--values", "37,39", "--cycles", "1001", "--out", wav}, "--cycles must be"},
        {{"--effect", "R", "--values", "37,39", "--tail", "-5", "--out", wav}, "--tail must be"},
        {{"--effect", "R", "--values", "37,39", "--tail", "60001", "--out", wav}, "--tail must be"},
        {{"--effect", "R", "--values", "37,39", "--tail", "5", "--as", "c", "--out", wav},
         "--tail is for a WAV"},
        {{"--effect", "R", "--values", "37,39", "--out", wav, "--out", wav}, "--out is given twice"},
        {{"--effect", "R", "--values", "37,39", "--out", wav, "--loud"}, "unknown argument '--loud'"},
        {{"--effect", "R", "--values", "37,39", "--out"}, "--out needs a value"},
    };
    for (const Case& c : cases) {
        Outcome run = run_renderer(c.arguments);
        EXPECT_EQ(run.status, 2) << c.reason;
        EXPECT_THAT(run.errors, HasSubstr(c.reason));
        // One line with a pointer to the help, not the whole usage again.
        EXPECT_THAT(run.errors, HasSubstr("(see 'brimtone-render --help')\n"));
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_FALSE(std::filesystem::exists(wav));
    EXPECT_EQ(run_renderer({"--effect=R", "--values=37,39", "--out=" + out("equals.wav")}).status, 0);
}

TEST_F(Renderer, ReportsWhatTheScreenRefusesAndLeavesNoFile)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    const std::string wav = out("never.wav");
    const Case cases[] = {
        {{"--effect", "P", "--values", "600,1600,-1", "--out", wav}, "\"Illegal function call\""},
        {{"--effect", "R", "--values", "\"37\"x,39", "--out", wav}, "\"Redo from start\""},
        {{"--effect", "R", "--values", "37,39", "--out", out("no/such/folder/x.wav")}, "cannot write"},
    };
    for (const Case& c : cases) {
        Outcome run = run_renderer(c.arguments);
        EXPECT_EQ(run.status, 1) << c.reason;
        EXPECT_THAT(run.errors, HasSubstr(c.reason));
    }
    EXPECT_FALSE(std::filesystem::exists(wav));
}

// What the shell's `trap '' XFSZ; ulimit -f 4` gives: a write beyond 4 KiB fails with "File too large".
void limit_files_to_4_kib(bool ignore_the_signal)
{
    if (ignore_the_signal)
        signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Opens `path` for writing as the child's standard output only; nothing is ever written to it here.
std::function<void()> standard_output_to(std::string path)
{
    return [path] {
        int fd = open(path.c_str(), O_WRONLY | O_NOCTTY);
        if (fd < 0)
            _exit(126);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    };
}

std::string read_all(int fd)
{
    std::string bytes;
    char buffer[1 << 14];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

const std::vector<std::string> kShortRender = {"--effect", "R", "--values", "37,39", "--cycles", "3"};

std::vector<std::string> short_render_to(const std::string& out)
{
    std::vector<std::string> arguments = kShortRender;
    arguments.insert(arguments.end(), {"--out", out});
    return arguments;
}

TEST_F(Renderer, AFailedWriteLeavesTheOldFileAndItsLinkAsTheyWere)
{
    const std::string old_bytes = "important\n";
    write_text("keep.wav", old_bytes);
    write_text("target.wav", old_bytes);
    std::filesystem::create_symlink("target.wav", folder_ / "link.wav");
    const std::string proc_version = read_bytes("/proc/version");
    struct Case {
        std::string out;
        std::string reason;
        std::function<void()> in_child;
    };
    const auto limited = [] { limit_files_to_4_kib(true); };
    const Case cases[] = {
        {out("keep.wav"), out("keep.wav") + ": File too large", limited},
        {out("link.wav"), out("link.wav") + ": File too large", limited},
        // Nothing can be made beside it, so nothing of it may be removed either.
        {"/proc/version", "cannot write /proc/version", [] {}},
    };
    for (const Case& c : cases) {
        Outcome run = run_renderer({"--effect", "R", "--values", "37,39", "--cycles", "50", "--out", c.out},
                                   c.in_child);
        EXPECT_EQ(run.status, 1) << c.out;
        EXPECT_THAT(run.errors, HasSubstr(c.reason));
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(read_bytes(out("keep.wav")), old_bytes) << c.out;
        EXPECT_EQ(read_bytes(out("target.wav")), old_bytes) << c.out;
        EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "link.wav")) << c.out;
        EXPECT_EQ(listing(), (std::vector<std::string>{"keep.wav", "link.wav", "target.wav"}))
            << c.out << ": no temporary file left";
        EXPECT_EQ(read_bytes("/proc/version"), proc_version);
    }
}

TEST_F(Renderer, ALinkedTargetIsWrittenWholeAndTheLinkKeptWhetherItExistedOrNot)
{
    ASSERT_EQ(run_renderer(short_render_to(out("plain.wav"))).status, 0);
    write_text("target.wav", "old\n");
    std::filesystem::create_symlink("target.wav", folder_ / "link.wav");
    std::filesystem::create_symlink("made.wav", folder_ / "dangling.wav");
    for (const char* link : {"link.wav", "dangling.wav"}) {
        Outcome run = run_renderer(short_render_to(out(link)));
        ASSERT_EQ(run.status, 0) << link << ": " << run.errors;
        EXPECT_TRUE(std::filesystem::is_symlink(folder_ / link)) << link;
    }
    EXPECT_EQ(read_bytes(out("target.wav")), read_bytes(out("plain.wav")));
    EXPECT_EQ(read_bytes(out("made.wav")), read_bytes(out("plain.wav")));
    EXPECT_EQ(listing(),
              (std::vector<std::string>{"dangling.wav", "link.wav", "made.wav", "plain.wav", "target.wav"}));
}

TEST_F(Renderer, DevStdoutWithStandardOutputClosedIsAnErrorAndStaysALink)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a mount namespace of the renderer's own needs root";
    // The renderer's /dev is this folder, seen from here after the renderer's namespace is gone.
    const std::string dev = out("dev");
    std::filesystem::create_directory(dev);
    std::filesystem::create_symlink("/proc/self/fd/1", dev + "/stdout");
    Outcome run = run_renderer(short_render_to("/dev/stdout"), [dev] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(dev.c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0)
            _exit(125);
        close(STDOUT_FILENO);
    });
    if (run.status == 125)
        GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_THAT(run.errors, HasSubstr("cannot write /dev/stdout: No such file or directory"));
    EXPECT_TRUE(std::filesystem::is_symlink(dev + "/stdout"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dev), std::filesystem::directory_iterator()),
              1)
        << "nothing made beside it";
}

TEST_F(Renderer, ADeviceNodeIsWrittenInPlaceAndNeverRemoved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making device nodes needs root";
    struct Case {
        const char* name;
        unsigned minor;
        int status;
    };
    // The full device refuses every write; the null device takes them all.
    const Case cases[] = {{"full", 7, 1}, {"null", 3, 0}};
    for (const Case& c : cases) {
        const std::string node = out(c.name);
        if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, c.minor)) != 0)
            GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
        // A folder mounted nodev keeps the node but refuses to open it.
        int fd = open(node.c_str(), O_WRONLY | O_NOCTTY);
        if (fd < 0)
            GTEST_SKIP() << "device nodes cannot be opened in " << folder_ << ": " << std::strerror(errno);
        close(fd);
        Outcome run = run_renderer(short_render_to(node));
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.errors;
        if (c.status != 0) {
            EXPECT_THAT(run.errors, HasSubstr("cannot write " + node + ": No space left on device"));
        }
        struct stat after {};
        ASSERT_EQ(lstat(node.c_str(), &after), 0) << c.name << " was removed";
        EXPECT_TRUE(S_ISCHR(after.st_mode)) << c.name;
        EXPECT_EQ(after.st_rdev, makedev(1, c.minor)) << c.name;
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"full", "null"}));
}

TEST_F(Renderer, AnInterruptedRenderLeavesTheOldFileAndNoTemporary)
{
    const std::string old_bytes = "important\n";
    write_text("keep.wav", old_bytes);
    const std::vector<std::string> long_render = {"--effect", "R",   "--values", "37,2000",
                                                  "--cycles", "200", "--out",    out("keep.wav")};
    // Grown past its write limit, with the default action for SIGXFSZ.
    Outcome limited = run_renderer(long_render, [] { limit_files_to_4_kib(false); });
    EXPECT_EQ(limited.signal, SIGXFSZ) << limited.errors;
    EXPECT_EQ(read_bytes(out("keep.wav")), old_bytes);
    EXPECT_EQ(listing(), std::vector<std::string>{"keep.wav"});

    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGXCPU}) {
        Started started = start_renderer(long_render, [] {
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
        });
        ASSERT_GT(started.pid, 0);
        // Signalled once the temporary file holds samples, well into the writing.
        bool writing = false;
        for (int waited_ms = 0; !writing && waited_ms < 30000; ++waited_ms) {
            for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
                std::error_code gone;
                if (entry.path().filename() != "keep.wav" && std::filesystem::file_size(entry, gone) > 4096)
                    writing = true;
            }
            ASSERT_EQ(std::filesystem::file_size(folder_ / "keep.wav"), old_bytes.size())
                << "the render ended before it could be interrupted";
            if (!writing)
                usleep(1000);
        }
        kill(started.pid, writing ? signal_number : SIGKILL);
        Outcome run = finish_renderer(started);
        ASSERT_TRUE(writing) << "no temporary file grew within 30 s";
        EXPECT_EQ(run.signal, signal_number) << run.errors;
        EXPECT_EQ(read_bytes(out("keep.wav")), old_bytes) << "signal " << signal_number;
        EXPECT_EQ(listing(), std::vector<std::string>{"keep.wav"}) << "signal " << signal_number;
    }
}

TEST_F(Renderer, AWavStreamsToAPipeOrFifoWithTheSameBytesAndNoScratchFile)
{
    ASSERT_EQ(run_renderer(short_render_to(out("file.wav"))).status, 0);
    const std::string file_bytes = read_bytes(out("file.wav"));
    // A renderer that wrote a scratch file to copy from would fail in a temporary folder that is not there.
    const std::string absent = out("absent");
    const auto temporary_folder_here = [&absent] { setenv("TMPDIR", absent.c_str(), 1); };

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    Started piped = start_renderer(short_render_to("-"), [&] {
        temporary_folder_here();
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
    });
    close(pipe_ends[1]);
    std::string piped_bytes = read_all(pipe_ends[0]);
    close(pipe_ends[0]);
    Outcome run = finish_renderer(piped);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(piped_bytes, file_bytes) << "standard output";

    const std::string fifo = out("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Started fed = start_renderer(short_render_to(fifo), temporary_folder_here);
    int reader = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    std::string fifo_bytes = read_all(reader);
    close(reader);
    run = finish_renderer(fed);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(fifo_bytes, file_bytes) << "FIFO";
    EXPECT_EQ(listing(), (std::vector<std::string>{"fifo", "file.wav"}));
}

TEST_F(Renderer, StandardOutputThatLosesTextIsAnError)
{
    struct stat full {};
    if (stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode))
        GTEST_SKIP() << "no /dev/full to give the renderer as its standard output";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    std::vector<std::string> tones = short_render_to("-");
    tones.insert(tones.end(), {"--as", "tones"});
    const Case cases[] = {
        {"the WAV", short_render_to("-")},
        {"a printed format", tones},
        {"the help", {"--help"}},
        {"the version", {"--version"}},
    };
    for (const Case& c : cases) {
        Outcome run = run_renderer(c.arguments, standard_output_to("/dev/full"));
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.errors;
        EXPECT_THAT(run.errors, HasSubstr("cannot write standard output: No space left on device")) << c.what;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.what << ": " << run.errors;
    }
}

// The file is whole and stays: only the line that reports it is lost, which has a status of its own.
TEST_F(Renderer, AStatusLineLostAfterAWholeFileHasItsOwnStatusAndTheFileStays)
{
    ASSERT_EQ(run_renderer(short_render_to(out("plain.wav"))).status, 0);
    struct Case {
        const char* what;
        std::function<void()> standard_output;
        const char* reason;
    };
    const Case cases[] = {
        {"a full device", standard_output_to("/dev/full"), "No space left on device"},
        {"closed", [] { close(STDOUT_FILENO); }, "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        write_text("status.wav", "old\n");
        Outcome run = run_renderer(short_render_to(out("status.wav")), c.standard_output);
        EXPECT_EQ(run.status, 3) << c.what << ": " << run.errors;
        EXPECT_EQ(run.errors, "brimtone-render: " + out("status.wav") +
                                  " was written, but its status line was not: " + c.reason + "\n")
            << c.what;
        EXPECT_EQ(read_bytes(out("status.wav")), read_bytes(out("plain.wav"))) << c.what;
    }
}

} // namespace
} // namespace brimtone
