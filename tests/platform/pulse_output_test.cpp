// The sound servers' outputs in this process against a private server with a recorded null
// sink, the PulseAudio daemon through its protocol and PipeWire through its own: the keeper's rest
// and wake with their threads in play, which the thread sanitizer build runs too, and the sink's
// samples against the exact schedule: a steady tone's pitch, a sweep's onsets, the timed wait's
// pauses. Skipped, saying why, where no server can start.
#include "platform/audio/pulse_tone_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "effects/registry.h"
#include "headless/schedule.h"
#include "platform/audio/band_limited_synth.h"
#include "platform/audio/pipewire_tone_output.h"
#include "platform/audio/wav_render.h"
#include "platform/time/monotonic_clock.h"
#include "support/pulse_server.h"
#include "support/tone_analysis.h"

namespace brimtone {
namespace {

using namespace std::chrono_literals;
using testing::PulseServer;
using testing::ServerKind;
using testing::SinkRecording;

constexpr double kSamplesPerClock = static_cast<double>(testing::kPulseRateHz) / kTimerHz;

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

// The silences between the runs of sound that are longer than `shortest_samples`, in samples from
// the end of one run to the start of the next.
std::vector<std::size_t> long_silences(std::span<const float> samples, std::size_t shortest_samples)
{
    std::vector<std::size_t> silences;
    std::optional<std::size_t> last_loud;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= 0.05f)
            continue;
        if (last_loud && i - *last_loud > shortest_samples)
            silences.push_back(i - *last_loud);
        last_loud = i;
    }
    return silences;
}

// Where `samples` hold 2 ms or more of exact zeros from `first` to `end`, which no wave of the
// synth holds while it sounds; `end` where they do not.
std::size_t silence_within(const std::vector<float>& samples, std::size_t first, std::size_t end)
{
    constexpr std::size_t kLongest = testing::kPulseRateHz / 500;
    std::size_t zeros = 0;
    for (std::size_t i = first; i < end; ++i) {
        zeros = samples[i] == 0.0f ? zeros + 1 : 0;
        if (zeros == kLongest)
            return i + 1 - kLongest;
    }
    return end;
}

// A server of the test's own, its environment the process's, and the output open on it.
class PulseOutput : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        server_.emplace(GetParam());
        if (!server_->running())
            GTEST_SKIP() << "no " << testing::server_name(GetParam())
                         << " server could start here: " << server_->why_not();
        for (const auto& [name, value] : server_->client_environment())
            setenv(name.c_str(), value.c_str(), 1);
        recording_.emplace(server_->server(), server_->monitor());
        std::string why;
        // Through PipeWire the program talks to it itself.
        if (GetParam() == ServerKind::pipewire)
            output_ = PipeWireToneOutput::open(clock_, why);
        else
            output_ = PulseToneOutput::open(clock_, why);
        ASSERT_TRUE(output_) << why;
    }
    void TearDown() override { output_.reset(); }

    // Plays `changes` (their moments from 0) from a moment a little ahead, then lets the output
    // go; what the sink played from the first change on, with the moment of that sample.
    std::vector<float> play(std::vector<SpeakerChange> changes, std::chrono::milliseconds tail = 200ms)
    {
        const std::size_t before = recording_->samples().size();
        const TimerClocks start = clock_.now() + kFastTickClocks;
        for (SpeakerChange& change : changes) {
            change.at += start;
            output_->schedule(change);
        }
        const TimerClocks end = changes.back().at;
        while (clock_.now() < end)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(tail);
        const std::vector<float> all = recording_->samples();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    // As play(), for changes that sound from the first to the last without a rest. A stretch of
    // 2 ms or more of nothing at all inside them is a cycle the server's graph missed or a thread a
    // loaded machine held up, which the load bench counts among its gaps and the output cannot
    // place its way out of: such a recording is played again, up to three times, and the one heard
    // unbroken is the one the test holds to every figure, jumps included.
    std::vector<float> play_unbroken(const std::vector<SpeakerChange>& changes)
    {
        constexpr int kTries = 3;
        std::vector<float> heard;
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            resyncs_before_last_try_ = output_->figures().resyncs;
            heard = play(changes);
            const auto [first, end] = testing::sounding_span(heard);
            const std::size_t broken_at = silence_within(heard, first, end);
            if (broken_at == end)
                break;
            std::printf("try %d of %d: nothing at the sink %.1f ms into the sound; played again\n", attempt,
                        kTries, static_cast<double>(broken_at - first) * 1000.0 / testing::kPulseRateHz);
        }
        return heard;
    }
    std::uint64_t resyncs_since_last_try() const
    {
        return output_->figures().resyncs - resyncs_before_last_try_;
    }

    std::optional<PulseServer> server_;
    std::optional<SinkRecording> recording_;
    std::uint64_t resyncs_before_last_try_ = 0;
    MonotonicClock clock_;
    std::unique_ptr<DeviceToneOutput> output_;
};

INSTANTIATE_TEST_SUITE_P(Server, PulseOutput, ::testing::Values(ServerKind::pulseaudio, ServerKind::pipewire),
                         [](const ::testing::TestParamInfo<ServerKind>& server) {
                             return testing::server_name(server.param);
                         });

TEST_P(PulseOutput, RestsCorkedWhileSilentAndWakesWholeForTheNextTone)
{
    constexpr TimerClocks kToneClocks = kTimerHz / 10;
    auto play_tone = [&](int freq_hz) {
        const TimerClocks at = clock_.now() + kFastTickClocks;
        output_->schedule({at, divisor_for(freq_hz)});
        output_->schedule({at + kToneClocks, 0});
    };
    const std::size_t before = recording_->samples().size();
    play_tone(1000);
    std::this_thread::sleep_for(
        std::chrono::duration<double>(1.6 * DeviceToneOutput::kIdleClocks / kTimerHz));
    EXPECT_FALSE(output_->device_open()) << "the stream still plays a second after the tone";
    EXPECT_EQ(server_->playing_sink_inputs(), 0) << server_->pactl({"list", "sink-inputs"}).out;
    play_tone(1500);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(output_->device_open());
    EXPECT_EQ(server_->playing_sink_inputs(), 1);
    const StreamFigures figures = output_->figures();
    EXPECT_EQ(figures.resyncs, 0u) << "the stream's new place after the rest was taken for a jump";
    EXPECT_EQ(figures.late_changes, 0u);
    output_.reset();
    std::this_thread::sleep_for(100ms);

    const std::vector<float> all = recording_->samples();
    const std::vector<std::size_t> runs =
        sound_runs({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()});
    ASSERT_EQ(runs.size(), 2u) << "each tone once, whole";
    const double tone_samples = static_cast<double>(kToneClocks) * kSamplesPerClock;
    for (std::size_t run : runs)
        EXPECT_NEAR(static_cast<double>(run), tone_samples, 5.0);
}

// A tone of 12 s through a sink whose clock the server says drifts (PulseAudio's null sink runs
// about a hundred parts per million fast against the monotonic clock): every 0.75 s of it keeps the
// exact pitch in the sink's own samples, and its wave is as clean as the renderer's file of it. A
// stream that follows the drift, or the jitter of when the server asks, moves its pitch by tens or
// hundreds of parts per million, and each step of it puts energy off the harmonics.
TEST_P(PulseOutput, ASteadyToneKeepsItsExactPitchThroughout)
{
    constexpr std::uint16_t kDivisor = 1193; // 1000 Hz
    // Twelve seconds in the normal build: the old placement held the first few seconds and then
    // wandered. The sanitizer builds check the same output code for memory and undefined
    // behaviour, for which four seconds do, and the suite is 16 s shorter.
#ifdef BRIMTONE_SANITIZED
    constexpr TimerClocks kToneClocks = 4 * kTimerHz;
#else
    constexpr TimerClocks kToneClocks = 12 * kTimerHz;
#endif
    const std::vector<float> heard = play_unbroken({{0, kDivisor}, {kToneClocks, 0}});
    const auto [first, end] = testing::sounding_span(heard);
    ASSERT_GT(end - first,
              static_cast<std::size_t>(static_cast<double>(kToneClocks - kTimerHz / 10) * kSamplesPerClock))
        << "the tone was not heard whole";

    std::vector<float> file;
    auto synth = make_band_limited_synth();
    const SpeakerChange changes[] = {{0, kDivisor}, {kToneClocks, 0}};
    render_timeline(
        *synth, changes, 0, 0, static_cast<std::int64_t>(end - first),
        [&](std::span<const float> block) { file.insert(file.end(), block.begin(), block.end()); });

    const double period_samples = kDivisor * kSamplesPerClock;
    const double fundamental_hz = static_cast<double>(kTimerHz) / kDivisor;
    constexpr std::size_t kSegment = testing::kPulseRateHz * 3 / 4;
    // The tone's first and last few milliseconds hold its edges' start and end.
    for (std::size_t from = first + 480; from + kSegment + 480 < end; from += kSegment) {
        const std::span<const float> segment(heard.data() + from, kSegment);
        const std::vector<double> rising = testing::zero_crossings(segment, testing::Crossing::rising);
        ASSERT_GT(rising.size(), 700u);
        // The period is the slope of the crossings against their count.
        const auto n = static_cast<double>(rising.size());
        double mean_x = (n - 1.0) / 2.0;
        double mean_y = 0.0;
        for (double at : rising)
            mean_y += at / n;
        double sum_xy = 0.0;
        double sum_xx = 0.0;
        for (std::size_t k = 0; k < rising.size(); ++k) {
            sum_xy += (static_cast<double>(k) - mean_x) * (rising[k] - mean_y);
            sum_xx += (static_cast<double>(k) - mean_x) * (static_cast<double>(k) - mean_x);
        }
        const double ppm = (sum_xy / sum_xx / period_samples - 1.0) * 1e6;
        const double seconds = static_cast<double>(from - first) / testing::kPulseRateHz;
        EXPECT_NEAR(ppm, 0.0, 10.0) << "the segment " << seconds << " s into the tone";
        const std::span<const float> same_in_file(file.data() + (from - first), 16384);
        EXPECT_LT(testing::alias_energy_db(segment, fundamental_hz),
                  testing::alias_energy_db(same_in_file, fundamental_hz) + 3.0)
            << "off the harmonics, the segment " << seconds << " s into the tone";
    }
    EXPECT_EQ(resyncs_since_last_try(), 0u);
}

// Notes of three fast ticks back to back, 500 to 540 Hz: from its first note on, every edge of
// the sweep lies where the renderer's file of it puts it, less one offset for the whole, within a
// twentieth of a millisecond. A stream that settles onto its place while it sounds shifts them.
TEST_P(PulseOutput, ASweepsEdgesKeepTheExactScheduleFromItsFirstNote)
{
    std::vector<SpeakerChange> changes;
    constexpr TimerClocks kNoteClocks = 3 * kFastTickClocks;
    for (int note = 0; note < 200; ++note)
        changes.push_back({note * kNoteClocks, divisor_for(500 + note % 41)});
    changes.push_back({200 * kNoteClocks, 0});
    const std::vector<float> heard = play_unbroken(changes);
    const auto first = testing::sounding_span(heard).first;
    ASSERT_LT(first, heard.size()) << "the sweep was not heard";

    std::vector<float> file;
    auto synth = make_band_limited_synth();
    render_timeline(
        *synth, changes, 0, -testing::kPulseRateHz / 100, testing::kPulseRateHz * 3 / 2,
        [&](std::span<const float> block) { file.insert(file.end(), block.begin(), block.end()); });
    const std::size_t file_first = testing::sounding_span(file).first;
    const std::size_t length = std::min(heard.size() - first, file.size() - file_first) - 480;
    const std::vector<double> live = testing::zero_crossings({heard.data() + first - 240, length});
    const std::vector<double> exact = testing::zero_crossings({file.data() + file_first - 240, length});
    ASSERT_GT(exact.size(), 800u);
    ASSERT_EQ(live.size(), exact.size()) << "an edge was lost or added";
    constexpr double kMostOffSamples = 0.05e-3 * testing::kPulseRateHz;
    double largest_off = 0.0;
    std::size_t where = 0;
    for (std::size_t k = 0; k < exact.size(); ++k) {
        const double off = std::fabs((live[k] - exact[k]) - (live[0] - exact[0]));
        if (off > largest_off) {
            largest_off = off;
            where = k;
        }
    }
    EXPECT_LE(largest_off, kMostOffSamples) << "edge " << where << " of " << exact.size() << ", "
                                            << exact[where] / testing::kPulseRateHz * 1000.0 << " ms in";
    EXPECT_EQ(resyncs_since_last_try(), 0u);
}

// The timed wait as the screen schedules it: its groups, a note twenty times over, and the two
// seconds' pause after each, through which the stream rests. Every pause heard lasts what the file
// of the same schedule holds, within a tenth of a millisecond: the next group's first tone is a
// woken stream's, and a stream placed off as it wakes moves the whole group.
TEST_P(PulseOutput, TimedWaitsPausesLastTheirScheduleExactly)
{
    // Start and end alike: each group is one note of half a tick twenty times, 0.55 s.
    const Schedule schedule = plan_schedule(kTimedWaitEntry, {.first_hz = 5700, .second_hz = 5700}, 3);
    ASSERT_TRUE(schedule.error.empty()) << schedule.error;
    ASSERT_GT(schedule.cycle_gap, DeviceToneOutput::kIdleClocks) << "the stream would not rest in the pause";
    const std::vector<SpeakerChange> changes = speaker_changes(schedule);
    const std::vector<float> heard = play(changes);
    std::vector<float> file;
    auto synth = make_band_limited_synth();
    render_timeline(
        *synth, changes, 0, -testing::kPulseRateHz / 100,
        static_cast<std::int64_t>(static_cast<double>(changes.back().at) * kSamplesPerClock) +
            testing::kPulseRateHz / 50,
        [&](std::span<const float> block) { file.insert(file.end(), block.begin(), block.end()); });

    constexpr std::size_t kLongSilence = testing::kPulseRateHz / 2;
    const std::vector<std::size_t> exact = long_silences(file, kLongSilence);
    ASSERT_EQ(exact.size(), 2u);
    const std::vector<std::size_t> live = long_silences(heard, kLongSilence);
    ASSERT_EQ(live.size(), exact.size()) << "a pause was lost, or a group broken";
    constexpr double kMsPerSample = 1000.0 / testing::kPulseRateHz;
    for (std::size_t pause = 0; pause < exact.size(); ++pause)
        EXPECT_NEAR(static_cast<double>(live[pause]) * kMsPerSample,
                    static_cast<double>(exact[pause]) * kMsPerSample, 0.1)
            << "pause " << pause;
    EXPECT_EQ(output_->figures().resyncs, 0u);
}

} // namespace
} // namespace brimtone
