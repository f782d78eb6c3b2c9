// The speaker output through a stand-in device (a regular file or a pipe named as the device), fed
// by the real tone queue on the real clock: each change written in order at its moment, nothing
// that was replaced, silence at the end, and the handlers' silence holding until they resume it.
#include "platform/speaker/speaker_tone_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/kernel_tone.h"
#include "console/sound.h"
#include "platform/time/monotonic_clock.h"
#include "platform/time/punctual_thread.h"
#include "support/speaker_events.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

// Bounds only a fault breaks on a loaded machine: a change written before its moment, or one
// held back by a timer that does not fire, or by sleeps that add up.
constexpr std::int64_t kEarliestNs = -1000; // the event's time is cut to the microsecond
constexpr std::int64_t kLatestNs = 50'000'000;
constexpr std::int64_t kMedianLateNs = 5'000'000;

enum class StandIn { file, fifo };

class StandInDevice {
public:
    explicit StandInDevice(StandIn kind)
    {
        char name[] = "/tmp/brimtone-speaker-XXXXXX";
        const int fd = mkstemp(name);
        close(fd);
        path_ = name;
        if (kind == StandIn::fifo) {
            unlink(name);
            mkfifo(name, 0600);
            // Opened before the output, as a pipe without a reader refuses the writer.
            reader_ = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
    }
    ~StandInDevice()
    {
        if (reader_ >= 0)
            close(reader_);
        unlink(path_.c_str());
    }
    StandInDevice(const StandInDevice&) = delete;
    StandInDevice& operator=(const StandInDevice&) = delete;

    const std::string& path() const { return path_; }

    // Everything written so far; a pipe is drained, so call it once per stretch of interest.
    std::vector<SpeakerEvent> events()
    {
        if (reader_ < 0)
            return read_speaker_events(path_);
        char buffer[4096];
        for (ssize_t count; (count = read(reader_, buffer, sizeof buffer)) > 0;)
            piped_.append(buffer, static_cast<std::size_t>(count));
        return parse_speaker_events(piped_);
    }

private:
    std::string path_;
    int reader_ = -1;
    std::string piped_;
};

std::unique_ptr<SpeakerToneOutput> open_output(const std::string& path)
{
    std::string why;
    auto output = open_speaker_output(path, why);
    EXPECT_TRUE(output) << why;
    return output;
}

// Plays frequencies lowest_hz to highest_hz, `cycles` times, each note 0.07 clock tick (3 fast
// ticks), as the Rising screen does.
void play_sweeps(Speaker& speaker, int lowest_hz, int highest_hz, int cycles)
{
    for (int cycle = 0; cycle < cycles; ++cycle)
        for (int freq_hz = lowest_hz; freq_hz <= highest_hz; ++freq_hz)
            ASSERT_EQ(speaker.sound(static_cast<std::int16_t>(freq_hz), 0.07f, [] {}), std::nullopt);
}

std::int64_t median(std::vector<std::int64_t> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<std::int64_t> lateness(const std::vector<ChangeLateness>& lined, std::size_t from, std::size_t to)
{
    std::vector<std::int64_t> late;
    for (std::size_t i = from; i < std::min(to, lined.size()); ++i)
        late.push_back(lined[i].late_ns);
    return late;
}

void expect_on_time(const std::vector<ChangeLateness>& lined)
{
    for (std::size_t i = 0; i < lined.size(); ++i) {
        ASSERT_GE(lined[i].late_ns, kEarliestNs) << "change " << i << " was written early";
        ASSERT_LE(lined[i].late_ns, kLatestNs) << "change " << i << " was written late";
    }
    EXPECT_LE(median(lateness(lined, 0, lined.size())), kMedianLateNs);
}

class SweepThrough : public ::testing::TestWithParam<StandIn> {};

TEST_P(SweepThrough, EveryChangeInOrderAtItsMomentAndSilenceAtTheEnd)
{
    // Three cycles of 41 notes, each a change of its own, and the silence after the last.
    constexpr std::size_t kChanges = 3u * 41u + 1u;
    // The player hands on each note within the last fast tick of the one before, so this thread
    // wakes as the program's does: on a busy machine a thread with the default slack and slice
    // woke too late for that in most sweeps. A host can still hold it up longer, the queue runs
    // dry and the sweep gets a silence of its own; that is the host's doing, so the sweep is
    // played up to three times for one whole.
    make_thread_punctual();
    for (int attempt = 0; attempt < 3; ++attempt) {
        StandInDevice device(GetParam());
        MonotonicClock clock;
        std::vector<SpeakerChange> timeline;
        {
            auto output = open_output(device.path());
            ASSERT_TRUE(output);
            RecordingToneOutput recording(*output);
            Speaker speaker(clock, recording);
            play_sweeps(speaker, 500, 540, 3);
            clock.sleep_until(speaker.idle_at() + kFastTickClocks);
            timeline = recording.timeline();
        }
        const std::vector<SpeakerEvent> events = device.events();
        std::string why;
        const std::vector<ChangeLateness> lined = line_up(timeline, events, why);
        ASSERT_FALSE(lined.empty()) << why;
        expect_on_time(lined);
        EXPECT_EQ(events.back().hz, 0);
        if (lined.size() == kChanges || attempt == 2 || HasFailure()) {
            EXPECT_EQ(lined.size(), kChanges);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StandIns, SweepThrough, ::testing::Values(StandIn::file, StandIn::fifo),
                         [](const ::testing::TestParamInfo<StandIn>& kind) {
                             return kind.param == StandIn::file ? "RegularFile" : "Fifo";
                         });

// A timer that slept relative to its wake-up, not to the moment, would fall behind by its own
// overhead at every change: some tenths of a second over these twelve hundred.
TEST(SpeakerOutput, TenSecondsOfSweepDoNotDrift)
{
    StandInDevice device(StandIn::file);
    MonotonicClock clock;
    std::vector<SpeakerChange> timeline;
    {
        auto output = open_output(device.path());
        ASSERT_TRUE(output);
        RecordingToneOutput recording(*output);
        Speaker speaker(clock, recording);
        // 1942 notes of 3 fast ticks: ten seconds.
        play_sweeps(speaker, 500, 2441, 1);
        clock.sleep_until(speaker.idle_at() + kFastTickClocks);
        timeline = recording.timeline();
    }
    std::string why;
    const std::vector<ChangeLateness> lined = line_up(timeline, device.events(), why);
    ASSERT_FALSE(lined.empty()) << why;
    expect_on_time(lined);
    const auto first = lateness(lined, 0, 200);
    const auto last = lateness(lined, lined.size() - 200, lined.size());
    EXPECT_LE(median(last), median(first) + kMedianLateNs)
        << "the changes fell behind over the sweep: " << median(first) << " ns late at first, "
        << median(last) << " ns at the end";
    // The first and the last change stand as far apart on the device as in the timeline.
    const double spread_ns = static_cast<double>(lined.back().late_ns - lined.front().late_ns);
    EXPECT_LT(std::abs(spread_ns), static_cast<double>(kMedianLateNs) * 2);
}

TEST(SpeakerOutput, ReplacedChangesNeverReachTheDeviceAndACutOffSilencesAtOnce)
{
    StandInDevice device(StandIn::file);
    MonotonicClock clock;
    const std::uint16_t divisor = kTimerHz / 440;
    std::vector<SpeakerChange> timeline;
    {
        auto output = open_output(device.path());
        ASSERT_TRUE(output);
        RecordingToneOutput recording(*output);
        const TimerClocks start = clock.now() + kTimerHz / 100;
        recording.schedule({start, divisor});
        recording.schedule({start + kTimerHz, 0});
        // A tone that a later change replaces before it starts.
        recording.schedule({start + kTimerHz / 2, 1000});
        recording.schedule({start + kTimerHz / 4, 0});
        clock.sleep_until(start + kTimerHz / 10);
        recording.schedule({clock.now(), 0});
        clock.sleep_until(clock.now() + kTimerHz / 2);
        timeline = recording.timeline();
    }
    ASSERT_EQ(timeline.size(), 2u);
    const std::vector<SpeakerEvent> events = device.events();
    std::string why;
    const std::vector<ChangeLateness> lined = line_up(timeline, events, why);
    ASSERT_FALSE(lined.empty()) << why;
    expect_on_time(lined);
    // The opening silence, the tone, its cut-off and the closing silence: nothing else.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back().hz, 0);
}

TEST(SpeakerOutput, ClosingWhileATonePlaysSilencesIt)
{
    StandInDevice device(StandIn::file);
    MonotonicClock clock;
    TimerClocks closed_at = 0;
    {
        auto output = open_output(device.path());
        ASSERT_TRUE(output);
        output->schedule({clock.now(), 1000});
        output->schedule({clock.now() + 10 * kTimerHz, 0});
        clock.sleep_until(clock.now() + kTimerHz / 20);
        closed_at = clock.now();
    }
    const std::vector<SpeakerEvent> events = device.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NE(events[1].hz, 0);
    EXPECT_EQ(events[2].hz, 0);
    EXPECT_LT(events[2].written_ns - moment_ns(closed_at), kLatestNs);
}

// What the stop handler does around a stop: silence that the output thread does not undo while
// its timeline goes on, then the tone the timeline has reached.
TEST(SpeakerOutput, HandlerSilenceHoldsUntilResumeThenTheTimelineSoundsAgain)
{
    StandInDevice device(StandIn::fifo);
    MonotonicClock clock;
    auto output = open_output(device.path());
    ASSERT_TRUE(output);
    const std::uint16_t first = kTimerHz / 440;
    const std::uint16_t second = kTimerHz / 880;
    output->schedule({clock.now(), first});
    clock.sleep_until(clock.now() + kTimerHz / 50);

    silence_speaker_in_handler();
    output->schedule({clock.now() + kTimerHz / 100, second});
    clock.sleep_until(clock.now() + kTimerHz / 10);
    std::vector<SpeakerEvent> events = device.events();
    ASSERT_EQ(events.size(), 3u) << "the output wrote while silenced";
    EXPECT_EQ(events[1].hz, static_cast<std::int32_t>(event_tone(first).value));
    EXPECT_EQ(events[2].hz, 0);

    resume_speaker_in_handler();
    std::this_thread::sleep_for(100ms);
    events = device.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].hz, static_cast<std::int32_t>(event_tone(second).value));
    output.reset();
    events = device.events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events.back().hz, 0);
}

} // namespace
} // namespace brimtone::testing
