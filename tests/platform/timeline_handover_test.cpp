// The timeline's hand-over: the ring across threads, the mapping of the clock onto a simulated
// device's sample clock, and the renderer with the band-limited synth on a simulated clock.
#include "platform/audio/timeline_handover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "platform/audio/band_limited_synth.h"
#include "platform/audio/sdl_tone_output.h"
#include "support/tone_analysis.h"

namespace brimtone {
namespace {

using testing::Crossing;
using testing::half_periods;
using testing::sounding_span;
using testing::zero_crossings;

constexpr std::uint16_t divisor_for(int freq_hz) { return static_cast<std::uint16_t>(kTimerHz / freq_hz); }

constexpr TimerClocks kSynthLatencyClocks = kSynthLatencySamples * kClocksPerSampleNum / kClocksPerSampleDen;
constexpr TimerClocks kRenderLagClocks = DeviceToneOutput::kLagClocks - kSynthLatencyClocks;
constexpr int kBlockFrames = DeviceToneOutput::kBlockFrames;
constexpr double kClocksPerSample = static_cast<double>(kClocksPerSampleNum) / kClocksPerSampleDen;
constexpr double kBlockClocks = kBlockFrames * kClocksPerSample;

// The largest step between two samples that the synth's own steady waves make between
// `lowest_hz` and `highest_hz`: that of a full edge, with the ringing of the edge before it.
double own_largest_step(int lowest_hz, int highest_hz)
{
    double largest = 0.0;
    for (int freq_hz = lowest_hz; freq_hz <= highest_hz; freq_hz += 50) {
        auto synth = make_band_limited_synth();
        std::vector<float> wave(kSampleRateHz / 20);
        const SpeakerChange tone[] = {{0, divisor_for(freq_hz)}};
        synth->render(wave, SampleBlock{0, 0}, tone);
        for (std::size_t i = 1; i < wave.size(); ++i)
            largest = std::max(largest, std::fabs(static_cast<double>(wave[i]) - wave[i - 1]));
    }
    return largest;
}

TEST(ChangeRing, HandsEveryChangeOverInOrderAcrossThreads)
{
    ChangeRing ring;
    constexpr TimerClocks kChanges = 200000;
    std::thread producer([&] {
        for (TimerClocks at = 0; at < kChanges; ++at)
            while (!ring.push({at, static_cast<std::uint16_t>(at)}))
                std::this_thread::yield();
    });
    TimerClocks expected = 0;
    SpeakerChange change{};
    while (expected < kChanges) {
        if (!ring.pop(change)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(change, (SpeakerChange{expected, static_cast<std::uint16_t>(expected)}));
        ++expected;
    }
    producer.join();
    EXPECT_FALSE(ring.pop(change));
}

TEST(ChangeRing, RefusesWhenFull)
{
    ChangeRing ring;
    for (std::size_t i = 0; i < ChangeRing::kCapacity; ++i)
        ASSERT_TRUE(ring.push({static_cast<TimerClocks>(i), 1}));
    EXPECT_FALSE(ring.push({0, 1}));
    SpeakerChange change{};
    ASSERT_TRUE(ring.pop(change));
    EXPECT_TRUE(ring.push({0, 1}));
}

// A device whose sample clock runs `rate_ppm` parts per million off the system clock, asking for
// one block a block's time after the other by its own clock; each callback comes up to `jitter_clocks` late,
// and from `stall_at_s` on every callback comes `stall_clocks` later still (a thread held up once).
struct SimulatedDevice {
    double rate_ppm = 0.0;
    TimerClocks jitter_clocks = 0;
    double stall_at_s = -1.0;
    TimerClocks stall_clocks = 0;
    std::minstd_rand random{12345};

    static constexpr TimerClocks kStart = 100 * kTimerHz;

    // The callback time of block `block`, and where its anchor should stand: where the device
    // really wants that block, less the lag, less the block's place at the nominal rate.
    double ideal_callback(std::int64_t block) const
    {
        double at =
            static_cast<double>(kStart) + static_cast<double>(block) * kBlockClocks / (1.0 + rate_ppm * 1e-6);
        if (stall_at_s >= 0.0 && at >= static_cast<double>(kStart) + stall_at_s * kTimerHz)
            at += static_cast<double>(stall_clocks);
        return at;
    }
    double ideal_anchor(std::int64_t block) const
    {
        return ideal_callback(block) - static_cast<double>(kRenderLagClocks) -
               static_cast<double>(block) * kBlockClocks;
    }
    TimerClocks callback(std::int64_t block)
    {
        auto jitter =
            jitter_clocks > 0 ? static_cast<TimerClocks>(random() % static_cast<unsigned>(jitter_clocks)) : 0;
        return static_cast<TimerClocks>(ideal_callback(block)) + jitter;
    }
};

struct ClockRun {
    std::uint64_t resyncs = 0;
    TimerClocks largest_step = 0;
    double largest_error = 0.0;
    double largest_behind = 0.0;
    double largest_ahead = 0.0;
};

// Follows the device for `seconds`; errors are measured from `settle_s` on, where the mean of the
// jitter is taken out (a device whose callbacks are always late by it is just a later device).
ClockRun follow_device(SimulatedDevice device, double seconds, StreamClock::Stream stream,
                       double settle_s = 1.0)
{
    StreamClock clock(kRenderLagClocks);
    ClockRun run;
    const auto blocks = static_cast<std::int64_t>(seconds * kTimerHz / kBlockClocks);
    const double jitter_mean = static_cast<double>(device.jitter_clocks) / 2.0;
    TimerClocks previous = 0;
    for (std::int64_t block = 0; block < blocks; ++block) {
        SampleBlock placed = clock.follow(device.callback(block), block * kBlockFrames, stream);
        if (block > 0)
            run.largest_step = std::max(run.largest_step, std::abs(placed.anchor_clocks - previous));
        previous = placed.anchor_clocks;
        if (static_cast<double>(block) * kBlockClocks < settle_s * kTimerHz)
            continue;
        double behind = device.ideal_anchor(block) + jitter_mean - static_cast<double>(placed.anchor_clocks);
        run.largest_error = std::max(run.largest_error, std::fabs(behind));
        run.largest_behind = std::max(run.largest_behind, behind);
        run.largest_ahead = std::max(run.largest_ahead, -behind);
    }
    run.resyncs = clock.resyncs();
    return run;
}

TEST(StreamClock, FollowsADriftingDeviceForAnHourWithoutAJump)
{
    // Jitter of up to 2 ms a callback, as a busy desktop gives.
    for (double ppm : {50.0, -50.0, 0.0, 150.0}) {
        ClockRun run = follow_device({.rate_ppm = ppm, .jitter_clocks = 2 * kTimerHz / 1000}, 3600.0,
                                     StreamClock::Stream::sounding);
        EXPECT_EQ(run.resyncs, 0u) << ppm << " ppm";
        // One timer clock between blocks at most: the pitch moves by less than 420 ppm, no edge jumps.
        EXPECT_LE(run.largest_step, 1) << ppm << " ppm";
        EXPECT_LE(run.largest_error, 2.0 * StreamClock::kDeadbandClocks) << ppm << " ppm";
    }
}

TEST(StreamClock, AHeldUpAudioThreadJumpsOnceAndSettles)
{
    SimulatedDevice device{
        .rate_ppm = 30.0, .jitter_clocks = kTimerHz / 1000, .stall_at_s = 20.0, .stall_clocks = kTimerHz / 5};
    ClockRun whole = follow_device(device, 60.0, StreamClock::Stream::sounding);
    EXPECT_EQ(whole.resyncs, 1u);
    // From two seconds after the stall on, the stream stands where it did before.
    ClockRun after = follow_device(device, 60.0, StreamClock::Stream::sounding, 22.0);
    EXPECT_LE(after.largest_error, 2.0 * StreamClock::kDeadbandClocks);
}

TEST(StreamClock, ADeviceFarOffItsRateIsKeptNearTheLagByJumps)
{
    // SDL's disk and dummy drivers pace themselves with sleeps and run percents off.
    for (double ppm : {-20000.0, 20000.0}) {
        ClockRun run = follow_device({.rate_ppm = ppm, .jitter_clocks = kTimerHz / 2000}, 60.0,
                                     StreamClock::Stream::sounding);
        EXPECT_GT(run.resyncs, 10u) << ppm << " ppm";
        // Within a millisecond of the limits, the jitter's own half included.
        EXPECT_LE(run.largest_behind, static_cast<double>(StreamClock::kBehindLimitClocks + kTimerHz / 1000))
            << ppm << " ppm";
        EXPECT_LE(run.largest_ahead, static_cast<double>(StreamClock::kAheadLimitClocks + kTimerHz / 1000))
            << ppm << " ppm";
    }
}

TEST(StreamClock, WhileSilentTheStreamGoesStraightToTheClockUncounted)
{
    SimulatedDevice device{.rate_ppm = -20000.0,
                           .jitter_clocks = kTimerHz / 1000,
                           .stall_at_s = 5.0,
                           .stall_clocks = kTimerHz / 5};
    ClockRun run = follow_device(device, 10.0, StreamClock::Stream::silent, 6.0);
    EXPECT_EQ(run.resyncs, 0u);
    EXPECT_LE(run.largest_error, static_cast<double>(StreamClock::kDeadbandClocks));
}

// A sound server's stream: the sink plays its samples at its own rate, `sink_ppm` off the monotonic
// clock, a buffer up to `deepest_clocks` deep ahead of it; the server asks for each block when the
// buffer has room, up to `ask_jitter_clocks` late, and answers each reading up to
// `answer_jitter_clocks` after it looked (PipeWire's are up to half a millisecond late).
struct SimulatedServer {
    double sink_ppm = 0.0;
    double deepest_clocks = 16.0 * kTimerHz / 1000;
    TimerClocks ask_jitter_clocks = 0;
    TimerClocks answer_jitter_clocks = 0;
    // From this moment on the readings put sample 0 this much later: a stream that ran dry where
    // the server's read index stands still meanwhile.
    double step_at_s = -1.0;
    double step_clocks = 0.0;
    std::mt19937 random{7};
    static constexpr double kStart = 100.0 * kTimerHz;

    // When the sink plays stream sample `sample`.
    double heard(std::int64_t sample) const
    {
        return kStart + static_cast<double>(sample) * kClocksPerSample / (1.0 + sink_ppm * 1e-6);
    }
    TimerClocks asks_for(std::int64_t block)
    {
        const auto jitter = ask_jitter_clocks > 0 ? random() % static_cast<unsigned>(ask_jitter_clocks) : 0;
        return static_cast<TimerClocks>(heard(block * kBlockFrames) - deepest_clocks) +
               static_cast<TimerClocks>(jitter);
    }
    // A reading taken at `now`: where sample 0 lies by the sink's position then, late as answered.
    double sample0_at(TimerClocks now)
    {
        const auto jitter =
            answer_jitter_clocks > 0 ? random() % static_cast<unsigned>(answer_jitter_clocks) : 0;
        const double played =
            (static_cast<double>(now) - kStart) * (1.0 + sink_ppm * 1e-6) / kClocksPerSample;
        return static_cast<double>(now) + static_cast<double>(jitter) - played * kClocksPerSample;
    }
};

struct ServerRun {
    std::uint64_t resyncs = 0;
    // Clocks the anchor moved in all while sounding, and in the first span given.
    TimerClocks moved = 0;
    TimerClocks moved_early = 0;
    // The furthest a block stood past the moment the lag leaves it.
    double largest_ahead = 0.0;
};

ServerRun follow_server(SimulatedServer server, double seconds, double early_s = 0.0)
{
    ServerStreamClock clock(kRenderLagClocks);
    ServerRun run;
    const auto blocks = static_cast<std::int64_t>(seconds * kTimerHz / kBlockClocks);
    TimerClocks first_anchor = 0;
    for (std::int64_t block = 0; block < blocks; ++block) {
        const TimerClocks now = server.asks_for(block);
        if (block % 25 == 0)
            clock.take_reading(server.sample0_at(now), now, server.deepest_clocks);
        // Silent for the first block: the anchor is set there.
        const auto stream = block == 0 ? StreamClock::Stream::silent : StreamClock::Stream::sounding;
        const SampleBlock placed = clock.follow(now, block * kBlockFrames, stream, INT64_MAX);
        if (block == 0)
            first_anchor = placed.anchor_clocks;
        run.moved = std::abs(placed.anchor_clocks - first_anchor);
        if (static_cast<double>(block) * kBlockClocks < early_s * kTimerHz)
            run.moved_early = run.moved;
        run.largest_ahead = std::max(run.largest_ahead, static_cast<double>(placed.clocks_at(0)) -
                                                            static_cast<double>(now - kRenderLagClocks));
    }
    run.resyncs = clock.resyncs();
    return run;
}

TEST(ServerStreamClock, KeepsTheStreamsRateExactWhateverTheJitterAndFollowsADriftOnlyPastItsSlack)
{
    struct Case {
        double sink_ppm;
        TimerClocks ask_jitter_clocks;
        TimerClocks answer_jitter_clocks;
    };
    // PulseAudio's null sink runs some 113 ppm fast; a card may drift either way; PipeWire's
    // answers come up to half a millisecond late.
    for (const Case& each : {Case{113.0, kTimerHz / 500, kTimerHz / 5000}, Case{-80.0, kTimerHz / 500, 0},
                             Case{0.0, kTimerHz / 250, kTimerHz / 2000}}) {
        SCOPED_TRACE(::testing::Message() << each.sink_ppm << " ppm");
        const ServerRun run = follow_server({.sink_ppm = each.sink_ppm,
                                             .ask_jitter_clocks = each.ask_jitter_clocks,
                                             .answer_jitter_clocks = each.answer_jitter_clocks},
                                            120.0, 12.0);
        EXPECT_EQ(run.resyncs, 0u);
        // The first 12 s at exactly the stream's rate: not a clock moved.
        EXPECT_EQ(run.moved_early, 0);
        // Later a drift is followed, staying within the slack.
        const double drifted = std::fabs(each.sink_ppm) * 1e-6 * 120.0 * kTimerHz;
        EXPECT_NEAR(static_cast<double>(run.moved), drifted,
                    static_cast<double>(ServerStreamClock::kDriftSlackClocks) + kTimerHz / 2000.0);
        EXPECT_LE(run.largest_ahead, static_cast<double>(ServerStreamClock::kAheadLimitClocks));
    }
}

TEST(ServerStreamClock, ReadingsThatStepKeepTheStreamsRate)
{
    // PipeWire's stream ran dry for a quantum, 5.3 ms, while a tone sounds: the readings step
    // later, and a stream that took the step for a drift would bend the pitch for seconds.
    const ServerRun run = follow_server(
        {.ask_jitter_clocks = kTimerHz / 500, .step_at_s = 2.0, .step_clocks = 256.0 * kClocksPerSample},
        30.0, 30.0);
    EXPECT_EQ(run.resyncs, 0u);
    EXPECT_EQ(run.moved_early, 0);
}

TEST(ServerStreamClock, AWokenStreamPlacedLateStartsItsFirstToneWholeAndUncounted)
{
    SimulatedServer server;
    ServerStreamClock clock(kRenderLagClocks);
    const TimerClocks now = server.asks_for(0);
    clock.take_reading(server.sample0_at(now), now, server.deepest_clocks);
    // The server said where it stands only as the block after the tone's moment was asked for.
    const TimerClocks tone_at = now - kRenderLagClocks - kTimerHz / 1000;
    const SampleBlock placed = clock.follow(now, 0, StreamClock::Stream::sounding, tone_at);
    EXPECT_LE(placed.clocks_at(0), tone_at);
    EXPECT_GT(placed.clocks_at(kBlockFrames), tone_at);
    EXPECT_EQ(clock.resyncs(), 0u);
    // The next block follows on, sounding.
    const SampleBlock next =
        clock.follow(server.asks_for(1), kBlockFrames, StreamClock::Stream::sounding, INT64_MAX);
    EXPECT_EQ(next.anchor_clocks, placed.anchor_clocks);
    EXPECT_EQ(clock.resyncs(), 0u);
}

// The renderer driven block by block as an audio thread would, on a clock the test moves.
class RendererTest : public ::testing::Test {
protected:
    ChangeRing ring;
    std::unique_ptr<ToneSynth> synth = make_band_limited_synth();
    ToneRenderer renderer{ring, *synth, kRenderLagClocks};
    TimerClocks now = 10 * kTimerHz;
    std::vector<float> samples;

    // Renders `blocks` blocks, the clock moving on by exactly one block's time for each.
    void render(int blocks)
    {
        std::vector<float> block(kBlockFrames);
        for (int i = 0; i < blocks; ++i) {
            renderer.render(block, now);
            samples.insert(samples.end(), block.begin(), block.end());
            now += static_cast<TimerClocks>(kBlockClocks);
        }
    }
    // Blocks enough for `seconds` of sound.
    static int blocks_lasting(double seconds)
    {
        return static_cast<int>(std::ceil(seconds * kTimerHz / kBlockClocks));
    }
    // The output sample at which the moment `at` is heard, when the stream started at `start`.
    static double sample_of(TimerClocks at, TimerClocks start)
    {
        return static_cast<double>(at - start + kRenderLagClocks) / kClocksPerSample + kSynthLatencySamples;
    }
};

TEST_F(RendererTest, PlaysEachPitchFromItsMomentBehindTheClock)
{
    const TimerClocks start = now;
    const TimerClocks tone_at = now + 10 * kFastTickClocks;
    const TimerClocks length = 40 * kFastTickClocks;
    ring.push({tone_at, divisor_for(1000)});
    ring.push({tone_at + length, divisor_for(3000)});
    ring.push({tone_at + 2 * length, 0});
    render(blocks_lasting(0.3));

    auto [first, last] = sounding_span(samples);
    EXPECT_NEAR(static_cast<double>(first), sample_of(tone_at, start), 1.0);
    EXPECT_NEAR(static_cast<double>(last), sample_of(tone_at + 2 * length, start), 2.0);
    auto boundary = static_cast<std::size_t>(sample_of(tone_at + length, start));
    // Half periods inside each tone: 1193 and 397 timer clocks.
    std::vector<double> low = half_periods(samples, first + 4, boundary - 4);
    std::vector<double> high = half_periods(samples, boundary + 4, last - 4);
    ASSERT_GE(low.size(), 60u);
    ASSERT_GE(high.size(), 180u);
    for (double half : low)
        EXPECT_NEAR(half * kClocksPerSample, 1193.0 / 2.0, 1.0);
    for (double half : high)
        EXPECT_NEAR(half * kClocksPerSample, 397.0 / 2.0, 1.0);
    EXPECT_EQ(renderer.figures().late_changes, 0u);
    EXPECT_EQ(renderer.figures().resyncs, 0u);
}

TEST_F(RendererTest, ALaterChangeReplacesEveryChangeAtOrAfterIt)
{
    ring.push({now + 100, divisor_for(440)});
    ring.push({now + 5 * kFastTickClocks, divisor_for(880)});
    ring.push({now + 50 * kFastTickClocks, 0});
    // A stop scheduled before the tone's start: nothing is ever heard.
    ring.push({now + 50, 0});
    render(blocks_lasting(0.2));
    EXPECT_EQ(sounding_span(samples, 1e-4f).first, samples.size());
}

TEST_F(RendererTest, PitchesAboveHearingAreSilent)
{
    for (std::uint16_t divisor : {18, 36, 59}) {
        ring.push({now, divisor});
        render(8);
    }
    ring.push({now, 0});
    render(8);
    EXPECT_EQ(sounding_span(samples, 1e-4f).first, samples.size());
}

TEST_F(RendererTest, AChangeThatArrivesLateSoundsAtOnceAndIsCounted)
{
    render(4);
    // Moments the stream has already passed: the tone starts with the next block.
    const std::size_t rendered = samples.size();
    ring.push({now - kTimerHz, divisor_for(500)});
    render(4);
    EXPECT_NEAR(static_cast<double>(sounding_span(samples).first),
                static_cast<double>(rendered + kSynthLatencySamples), 1.0);
    StreamFigures figures = renderer.figures();
    EXPECT_EQ(figures.late_changes, 1u);
    EXPECT_EQ(figures.late_blocks, 1u);
    EXPECT_EQ(figures.blocks, 8u);
}

// A program thread that woke late places a change behind the clock but still ahead of the stream.
TEST_F(RendererTest, AMomentPastTheClockButNotYetRenderedSoundsOnTime)
{
    EXPECT_FALSE(renderer.still_ahead(now + kTimerHz)) << "the stream is not on the clock yet";
    const TimerClocks start = now;
    render(4);
    const TimerClocks past = now - kRenderLagClocks / 2;
    EXPECT_FALSE(renderer.still_ahead(renderer.rendered_until() - 1));
    ASSERT_TRUE(renderer.still_ahead(past));
    ring.push({past, divisor_for(500)});
    render(4);
    EXPECT_NEAR(static_cast<double>(sounding_span(samples).first), sample_of(past, start), 1.0);
    EXPECT_EQ(renderer.figures().late_changes, 0u);
}

TEST_F(RendererTest, AStreamHeldUpJumpsBackToTheClock)
{
    render(2);
    // The audio thread misses half a second; the tone that starts meanwhile is heard from the
    // moment the stream is back, not half a second late.
    now += kTimerHz / 2;
    const std::size_t resumed = samples.size();
    ring.push({now - kRenderLagClocks + 10 * kFastTickClocks, divisor_for(500)});
    render(20);
    EXPECT_NEAR(static_cast<double>(sounding_span(samples).first - resumed),
                10.0 * kFastTickClocks / kClocksPerSample + kSynthLatencySamples, 2.0);
    EXPECT_GE(renderer.rendered_until(), now - kRenderLagClocks - kTimerHz / 100);
}

// A stream that rested (corked on its server) for seconds: the next tone sounds from its moment,
// the stream's new place on the clock is no jump heard, and until its first block the stream is
// not on the clock for a late program thread to count on.
TEST_F(RendererTest, AStreamResumedAfterARestPlaysItsNextToneFromItsMoment)
{
    render(blocks_lasting(0.3));
    now += 5 * kTimerHz;
    renderer.resume();
    EXPECT_FALSE(renderer.still_ahead(now));
    const TimerClocks resumed_at = now;
    const std::size_t resumed = samples.size();
    const TimerClocks tone_at = now + kFastTickClocks;
    ring.push({tone_at, divisor_for(800)});
    ring.push({tone_at + 20 * kFastTickClocks, 0});
    render(blocks_lasting(0.1));
    auto [first, last] = sounding_span(samples);
    EXPECT_NEAR(static_cast<double>(first - resumed), sample_of(tone_at, resumed_at), 1.0);
    EXPECT_NEAR(static_cast<double>(last - first), 20.0 * kFastTickClocks / kClocksPerSample, 2.0);
    EXPECT_EQ(renderer.figures().resyncs, 0u);
    EXPECT_EQ(renderer.figures().late_changes, 0u);
}

// A sound server takes a new stream's first blocks at once to fill its buffer, and then one per
// block's time: the stream must not take that for running ahead and play part of a tone twice.
TEST_F(RendererTest, ANewStreamFillingTheServersBufferPlaysItsFirstToneOnce)
{
    constexpr int kBufferBlocks = 2;
    const TimerClocks length = 50 * kFastTickClocks;
    ring.push({now + kFastTickClocks, divisor_for(1000)});
    ring.push({now + kFastTickClocks + length, 0});
    std::vector<float> block(kBlockFrames);
    const TimerClocks opened = now;
    for (int i = 0; i < 60; ++i) {
        const int steady = std::max(0, i - kBufferBlocks + 1);
        renderer.render(block, opened + i + static_cast<TimerClocks>(steady * kBlockClocks));
        samples.insert(samples.end(), block.begin(), block.end());
    }
    auto [first, last] = sounding_span(samples);
    EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(length) / kClocksPerSample, 2.0);
    EXPECT_EQ(renderer.figures().resyncs, 0u);
    EXPECT_EQ(renderer.figures().late_changes, 0u);
}

// The speaker's own pattern on a clock with jittery callbacks: each change is handed over at its
// own moment, the latest the speaker ever hands one over, and the lag must still cover it.
TEST_F(RendererTest, ChangesForThePresentReachTheCallbackInTime)
{
    SimulatedDevice device{.rate_ppm = -100.0, .jitter_clocks = 3 * kTimerHz / 1000};
    std::vector<float> block(kBlockFrames);
    TimerClocks next_change = SimulatedDevice::kStart;
    int changes = 0;
    for (std::int64_t k = 0; k < 20 * kSampleRateHz / kBlockFrames; ++k) {
        TimerClocks callback = device.callback(k);
        for (; next_change < callback; next_change += kFastTickClocks, ++changes)
            ASSERT_TRUE(ring.push({next_change, divisor_for(changes % 2 == 0 ? 440 : 660)}));
        renderer.render(block, callback);
    }
    EXPECT_EQ(renderer.figures().late_changes, 0u);
    EXPECT_GT(changes, 10000);
}

// Tones of 1 and 3 fast ticks back to back, queued two ahead as the speaker queues them, on a device
// 50 ppm fast with jittery callbacks: the stream never falls silent between them and never steps
// further than the wave's own edges do.
TEST_F(RendererTest, BackToBackShortTonesOnADriftingDeviceHaveNoGapAndNoClick)
{
    SimulatedDevice device{.rate_ppm = 50.0, .jitter_clocks = 2 * kTimerHz / 1000};
    const double own_step = own_largest_step(200, 2000);
    std::vector<float> block(kBlockFrames);
    TimerClocks tone_end = SimulatedDevice::kStart + kTimerHz / 10;
    const TimerClocks last_tone_end = SimulatedDevice::kStart + 120 * kTimerHz;
    int freq_hz = 200;
    std::size_t quiet_run = 0;
    std::size_t longest_quiet_run = 0;
    double largest_step = 0.0;
    float previous = 0.0f;
    bool sounding = false;
    for (std::int64_t k = 0;; ++k) {
        TimerClocks callback = device.callback(k);
        // The speaker lets a call through once the sounding tone has a fast tick left, two tones ahead.
        while (tone_end < last_tone_end && tone_end - 2 * 3 * kFastTickClocks < callback) {
            TimerClocks length = (freq_hz % 3 == 0 ? 1 : 3) * kFastTickClocks;
            ASSERT_TRUE(ring.push({tone_end, divisor_for(freq_hz)}));
            tone_end += length;
            freq_hz = freq_hz >= 2000 ? 200 : freq_hz + 7;
        }
        if (callback - kRenderLagClocks > last_tone_end)
            break;
        renderer.render(block, callback);
        for (float sample : block) {
            sounding = sounding || std::fabs(sample) > 0.05f;
            if (!sounding)
                continue;
            largest_step = std::max(largest_step, std::fabs(static_cast<double>(sample) - previous));
            previous = sample;
            quiet_run = std::fabs(sample) < 0.01f ? quiet_run + 1 : 0;
            longest_quiet_run = std::max(longest_quiet_run, quiet_run);
        }
    }
    ASSERT_TRUE(sounding);
    // A band-limited edge passes zero within a sample or two.
    EXPECT_LE(longest_quiet_run, 2u);
    EXPECT_LE(largest_step, own_step * 1.01);
    EXPECT_EQ(renderer.figures().resyncs, 0u);
    EXPECT_EQ(renderer.figures().late_changes, 0u);
}

} // namespace
} // namespace brimtone
