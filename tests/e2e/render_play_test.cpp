// The renderer's --play through a real sound server: a PulseAudio daemon of the test's own whose
// null sink is recorded. What the sink played is laid against the `tones` rows, and Ctrl+C on the
// terminal must leave the sink silent. Skipped, saying why, where no daemon can start.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/timer_clock.h"
#include "support/command_run.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"
#include "support/tone_analysis.h"
#include "support/tones_csv.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

// A sample counts as sound only when its magnitude exceeds this, so noise at or below 0.05 neither
// starts nor ends the heard stretch.
constexpr float kLoud = 0.05f;
// Each tone is judged away from its edges, where the band-limited steps of its neighbours reach.
constexpr double kEdgeMs = 1.5;

// A macro because GTEST_SKIP returns from the function it stands in: a helper function would skip
// only itself. It also declares the server in the test's own scope, so the daemon lives until the
// test ends. It expands to two statements and leaves the last semicolon to the caller.
#define START_SERVER(server)                                                                                 \
    PulseServer server;                                                                                      \
    if (!server.running())                                                                                   \
    GTEST_SKIP() << "no PulseAudio daemon could start here: " << server.why_not()

// Serves for positions and for periods alike, since a row's start, length and divisor are all
// counted in timer clocks. A count equal to kTimerHz gives kPulseRateHz samples, one second. The
// fraction is kept, so rounding cannot shift the later rows.
double samples_of(TimerClocks clocks) { return static_cast<double>(clocks) * kPulseRateHz / kTimerHz; }

// With nothing loud, the result is samples.size(), which is no valid index: check it before use.
std::size_t first_loud(const std::vector<float>& samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > kLoud)
            return i;
    return samples.size();
}

std::size_t last_loud(const std::vector<float>& samples)
{
    // The counter runs one ahead of the index, because an unsigned index counting down could never
    // fall below zero to end the loop.
    for (std::size_t i = samples.size(); i > 0; --i)
        if (std::fabs(samples[i - 1]) > kLoud)
            return i - 1;
    // Not 0, which would name a real first sample.
    return samples.size();
}

std::vector<std::string> render_command(const std::string& effect, const std::string& values, int cycles)
{
    return {BRIMTONE_RENDER, "--effect", effect, "--values", values, "--cycles", std::to_string(cycles)};
}

TEST(RenderPlay, TheSinkPlaysTheTonesRows)
{
    START_SERVER(server);
    std::vector<std::string> command = render_command("P", "600,1700,.5", 2);
    command.push_back("--as=tones");
    command.push_back("--out=-");
    const CommandResult listed = run_command(command);
    ASSERT_EQ(listed.status, 0) << listed.errors;
    const std::vector<ScheduledTone> rows = read_tones_csv(listed.out);
    ASSERT_EQ(rows.size(), 12u);

    // Recording begins before the player starts, so the first sound cannot be missed; the silence
    // ahead of it is skipped by first_loud.
    SinkRecording recording(server.server(), server.monitor());
    command = render_command("P", "600,1700,.5", 2);
    command.push_back("--play");
    const CommandResult played = run_command(command, server.client_environment());
    ASSERT_EQ(played.status, 0) << played.errors;
    // No terminal, no progress line.
    EXPECT_EQ(played.errors, "");
    // The tail may still be on its way through the server when the player exits.
    std::this_thread::sleep_for(300ms);
    const std::vector<float> samples = recording.samples();

    // The delay from start to sound is unknown, so the first loud sample is taken as clock 0 of
    // the rows and every later position is reckoned from it.
    const std::size_t onset = first_loud(samples);
    ASSERT_LT(onset, samples.size()) << "nothing was heard";
    const std::vector<double> crossings = zero_crossings(samples, Crossing::rising);
    // The margin in samples: at 48000 samples a second, 1.5 ms would be 72.
    const double edge = kEdgeMs * kPulseRateHz / 1000;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const double from = static_cast<double>(onset) + samples_of(rows[i].start) + edge;
        const double to = static_cast<double>(onset) + samples_of(rows[i].start + rows[i].length) - edge;
        const double period = samples_of(rows[i].divisor);
        // The count is what catches a silent row, where the loop below finds no pair and so checks
        // nothing.
        int periods = 0;
        // Both crossings of a pair must lie inside the row, which leaves out intervals that span
        // two tones. Where the window falls against the wave decides how many whole periods fit:
        // one 10.4 periods long may hold only 9, hence the one taken off the expected count.
        for (std::size_t k = 1; k < crossings.size(); ++k)
            if (crossings[k - 1] >= from && crossings[k] <= to) {
                EXPECT_NEAR(crossings[k] - crossings[k - 1], period, 0.01 * period);
                ++periods;
            }
        // The whole row, edges aside, is this one tone.
        EXPECT_GE(periods, static_cast<int>((to - from) / period) - 1);
    }
    const double end = static_cast<double>(onset) + samples_of(rows.back().start + rows.back().length);
    EXPECT_NEAR(static_cast<double>(last_loud(samples)), end, edge) << "the sound ends where the rows do";
}

TEST(RenderPlay, CtrlCOnTheTerminalSilencesTheSinkAtOnce)
{
    START_SERVER(server);
    SinkRecording recording(server.server(), server.monitor());
    PtyOptions options;
    options.program = BRIMTONE_RENDER;
    // These values make a sound of 168.5 s, so the run cannot end by itself before the key comes.
    options.arguments = {"--effect", "R", "--values", "37,32767", "--play"};
    options.audio_driver = "pulseaudio";
    options.environment = server.client_environment();
    PtyTerminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text("cycle 1 of 1, ")) << terminal.output();
    EXPECT_TRUE(terminal.wait_for_text("of 168.5 s"));
    terminal.pump_for(500ms);
    // The length is taken before the samples are read again. If the later reading is silent,
    // first_loud returns its size, which is no smaller than this, and the assertion fails as it
    // should.
    const std::size_t heard_before = recording.samples().size();
    ASSERT_LT(first_loud(recording.samples()), heard_before) << "nothing was heard before Ctrl+C";

    terminal.send("\x03");
    // Taken after the send, so the key's own way into the terminal is not counted.
    const auto pressed = std::chrono::steady_clock::now();
    const std::optional<ExitStatus> status = terminal.wait_exit(2000ms);
    // An exit code must be there: a run killed by a signal fails here too. The 130 below is 128 +
    // SIGINT (2).
    ASSERT_TRUE(status && status->code) << "still playing a while after Ctrl+C";
    EXPECT_EQ(*status->code, 130);
    // Sound still queued in the server after the exit must have time to reach the recording, or it
    // would go unnoticed.
    std::this_thread::sleep_for(500ms);
    const std::vector<float> samples = recording.samples();
    const std::size_t last = last_loud(samples);
    ASSERT_LT(last, samples.size());
    // Negative when the last loud sample came before the key, which also passes.
    const double late_ms =
        std::chrono::duration<double, std::milli>(recording.time_of(last) - pressed).count();
    std::printf("last sound %.1f ms after Ctrl+C\n", late_ms);
    // The figure above is the measure; this only catches a player that sounds on.
    EXPECT_LT(late_ms, 250.0);
}

} // namespace
} // namespace brimtone::testing
