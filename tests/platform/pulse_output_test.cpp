// The PulseAudio output in this process against a private daemon with a recorded null sink: the
// keeper's rest and wake with their threads in play, which the thread sanitizer build runs too.
// Skipped, saying why, where no daemon can start.
#include "platform/audio/pulse_tone_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/time/monotonic_clock.h"
#include "support/pulse_server.h"

namespace brimtone {
namespace {

using namespace std::chrono_literals;
using testing::PulseServer;
using testing::SinkRecording;

constexpr std::uint16_t divisor_for(int freq_hz) { return static_cast<std::uint16_t>(kTimerHz / freq_hz); }

// The lengths of the runs of sound at the sink, in samples; quiet stretches of a few samples
// inside a tone are its wave's own zero crossings.
std::vector<std::size_t> sound_runs(const std::vector<float>& samples)
{
    constexpr std::size_t kQuietRun = 24;
    std::vector<std::size_t> runs;
    std::size_t first = 0;
    std::size_t last = 0;
    bool sounding = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= 0.05f)
            continue;
        if (sounding && i - last > kQuietRun) {
            runs.push_back(last - first + 1);
            sounding = false;
        }
        if (!sounding)
            first = i;
        sounding = true;
        last = i;
    }
    if (sounding)
        runs.push_back(last - first + 1);
    return runs;
}

TEST(PulseToneOutput, RestsCorkedWhileSilentAndWakesWholeForTheNextTone)
{
    PulseServer server;
    if (!server.running())
        GTEST_SKIP() << "no PulseAudio daemon could start here: " << server.why_not();
    for (const auto& [name, value] : server.client_environment())
        setenv(name.c_str(), value.c_str(), 1);
    SinkRecording recording(server.server(), server.monitor());
    MonotonicClock clock;
    std::string why;
    auto output = PulseToneOutput::open(clock, why);
    ASSERT_TRUE(output) << why;

    constexpr TimerClocks kToneClocks = kTimerHz / 10;
    auto play_tone = [&](int freq_hz) {
        const TimerClocks at = clock.now() + kFastTickClocks;
        output->schedule({at, divisor_for(freq_hz)});
        output->schedule({at + kToneClocks, 0});
    };
    play_tone(1000);
    std::this_thread::sleep_for(
        std::chrono::duration<double>(1.6 * DeviceToneOutput::kIdleClocks / kTimerHz));
    EXPECT_FALSE(output->device_open()) << "the stream still plays a second after the tone";
    EXPECT_EQ(server.playing_sink_inputs(), 0) << server.pactl({"list", "sink-inputs"}).out;
    play_tone(1500);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(output->device_open());
    EXPECT_EQ(server.playing_sink_inputs(), 1);
    const StreamFigures figures = output->figures();
    EXPECT_EQ(figures.resyncs, 0u) << "the stream's new place after the rest was taken for a jump";
    EXPECT_EQ(figures.late_changes, 0u);
    output.reset();
    std::this_thread::sleep_for(100ms);

    const std::vector<std::size_t> runs = sound_runs(recording.samples());
    ASSERT_EQ(runs.size(), 2u) << "each tone once, whole";
    const double tone_samples = static_cast<double>(kToneClocks) * testing::kPulseRateHz / kTimerHz;
    for (std::size_t run : runs)
        EXPECT_NEAR(static_cast<double>(run), tone_samples, 48.0);
}

} // namespace
} // namespace brimtone
