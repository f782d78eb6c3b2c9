// The offline renderer as a user runs it: the program with its arguments, the WAV file it writes
// read back, its tones measured from the wave's zero crossings, and its usage errors.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "headless/offline_run.h"
#include "platform/audio/band_limited_synth.h"
#include "platform/audio/wav_render.h"
#include "support/tone_analysis.h"

namespace brimtone {
namespace {

using ::testing::HasSubstr;

struct Outcome {
    int status = -1;
    std::string errors;
};

Outcome run_renderer(const std::vector<std::string>& arguments)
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
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    Outcome run;
    char buffer[512];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        run.errors.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// The samples of a 48 kHz mono 16-bit file, scaled to -1..1; fails the test on any other file.
std::vector<float> wav_samples(const std::string& bytes)
{
    std::vector<float> samples;
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44)
        return samples;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(u32_at(bytes, 20), 0x00010001u); // PCM, one channel
    EXPECT_EQ(u32_at(bytes, 24), 48000u);
    EXPECT_EQ(u32_at(bytes, 32), 0x00100002u); // 2 bytes a frame, 16 bits
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44);
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        auto low = static_cast<unsigned char>(bytes[at]);
        auto high = static_cast<unsigned char>(bytes[at + 1]);
        auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        samples.push_back(static_cast<float>(value) / 32767.0f);
    }
    return samples;
}

// Samples a file holds whose tones sound back to back for `length_fast_ticks` in all.
std::size_t expected_samples(TimerClocks length_fast_ticks)
{
    return static_cast<std::size_t>(
        kLeadInSamples + sample_at_or_after_clocks(0, length_fast_ticks * kFastTickClocks) + kTailSamples);
}

// The moment of file sample position `position`, in timer clocks from the first tone's start.
double clocks_of(double position)
{
    return (position - static_cast<double>(kLeadInSamples)) * static_cast<double>(kClocksPerSampleNum) /
           static_cast<double>(kClocksPerSampleDen);
}

class Renderer : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string out(const std::string& name) const { return (folder_ / name).string(); }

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

    // The first tone starts high at the file's lead-in; its first edge falls after 597 clocks.
    EXPECT_NEAR(crossings.front(), 597.0, 0.5);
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
        // Two whole pulse sweeps of six notes of 16 fast ticks, and the first note of a third.
        {"P", "600,1600,.5", "2", 13 * 16},
        // One whole burst sweep of 26 notes of 3 fast ticks, and the first of the next.
        {"B", "500,3000", "1", 27 * 3},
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

TEST_F(Renderer, ACycleThatEndsInAPauseKeepsItSoTheFileLoops)
{
    // One warble: sixty notes of 13 fast ticks, then the screen's two-second pause up to the
    // moment the next cycle's first note would start, which the file stops a lead-in short of.
    ASSERT_EQ(run_renderer({"--effect", "W", "--values", "523.25,659.26", "--out", out("w.wav")}).status, 0);
    std::vector<float> samples = wav_samples(read_bytes(out("w.wav")));
    const double sound_clocks = 60.0 * 13 * kFastTickClocks;
    const double file_clocks = clocks_of(static_cast<double>(samples.size()) + kLeadInSamples);
    // Sleep 2 counts 36 clock ticks from the moment the last note is queued, two notes before the
    // end, and ends at the PC's next tick: between 35 and 36 ticks later.
    const double queued_at = sound_clocks - 2.0 * 13 * kFastTickClocks;
    EXPECT_GT(file_clocks, queued_at + 35.0 * kClockTickClocks);
    EXPECT_LE(file_clocks, queued_at + 36.0 * kClockTickClocks + kFastTickClocks + 1);
    // Silent to the end once the synth's stop has died away, a quarter of a second after the last note.
    const auto silent_from = static_cast<std::size_t>(
        kLeadInSamples + sound_clocks / kClocksPerSampleNum * kClocksPerSampleDen + kSampleRateHz / 4);
    ASSERT_LT(silent_from, samples.size());
    for (std::size_t i = silent_from; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 0.0f) << i;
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

} // namespace
} // namespace brimtone
