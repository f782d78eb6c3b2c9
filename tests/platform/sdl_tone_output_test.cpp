// Live sound: the hand-over ring across threads, the renderer on a simulated clock, and the whole
// output through SDL's disk audio driver, read back from the file it writes.
#include "platform/sdl_tone_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/monotonic_clock.h"

namespace brimtone {
namespace {

constexpr std::uint16_t divisor_for(int freq_hz) { return static_cast<std::uint16_t>(kTimerHz / freq_hz); }

// Stretches of one sign in `samples`, silence (runs of near-zero samples) left out.
struct SignRun {
    std::size_t start = 0;
    std::size_t length = 0;
};

std::vector<SignRun> sign_runs(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    std::vector<SignRun> runs;
    for (std::size_t i = from; i < to; ++i) {
        bool positive = samples[i] >= 0.0f;
        if (!runs.empty() && (samples[runs.back().start] >= 0.0f) == positive &&
            runs.back().start + runs.back().length == i)
            ++runs.back().length;
        else
            runs.push_back({i, 1});
    }
    return runs;
}

// First and one past the last sample louder than `floor`.
std::pair<std::size_t, std::size_t> sounding_span(const std::vector<float>& samples, float floor = 1e-4f)
{
    std::size_t first = samples.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > floor) {
            first = std::min(first, i);
            last = i + 1;
        }
    return {first, last};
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

// The renderer driven block by block as an audio thread would, on a clock the test moves.
class RendererTest : public ::testing::Test {
protected:
    static constexpr std::size_t kBlockFrames = 256;
    ChangeRing ring;
    SquareSynth synth;
    ToneRenderer renderer{ring, synth};
    TimerClocks now = 10 * kTimerHz;
    std::vector<float> samples;

    // Renders `blocks` blocks, the clock moving on by exactly one block's time for each.
    void render(int blocks)
    {
        std::vector<float> block(kBlockFrames);
        for (int i = 0; i < blocks; ++i) {
            renderer.render(block, now);
            samples.insert(samples.end(), block.begin(), block.end());
            now += static_cast<TimerClocks>(kBlockFrames) * kTimerHz / kSampleRateHz;
        }
    }
    // The sample index at which the moment `at` is rendered, when the stream started at `start`.
    static std::size_t sample_of(TimerClocks at, TimerClocks start)
    {
        return static_cast<std::size_t>((at - start + ToneRenderer::kLagClocks) * kSampleRateHz / kTimerHz);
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
    render(60);

    auto [first, last] = sounding_span(samples);
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(sample_of(tone_at, start)), 1.0);
    // The stop fades out over about a millisecond.
    EXPECT_NEAR(static_cast<double>(last), static_cast<double>(sample_of(tone_at + 2 * length, start)), 50.0);
    std::size_t boundary = sample_of(tone_at + length, start);
    // Whole half periods inside each tone: 24 samples at 1000 Hz, 8 at 3000 Hz.
    std::vector<SignRun> low = sign_runs(samples, first, boundary - 30);
    std::vector<SignRun> high = sign_runs(samples, boundary + 10, last - 50);
    ASSERT_GE(low.size(), 40u);
    ASSERT_GE(high.size(), 120u);
    for (std::size_t i = 0; i + 1 < low.size(); ++i)
        EXPECT_NEAR(static_cast<double>(low[i].length), 24.0, 1.0) << "1000 Hz at " << low[i].start;
    for (std::size_t i = 1; i + 1 < high.size(); ++i)
        EXPECT_NEAR(static_cast<double>(high[i].length), 8.0, 1.0) << "3000 Hz at " << high[i].start;
    for (float sample : samples)
        ASSERT_LE(std::fabs(sample), 0.5f);
}

TEST_F(RendererTest, ALaterChangeReplacesEveryChangeAtOrAfterIt)
{
    ring.push({now + 100, divisor_for(440)});
    ring.push({now + 5 * kFastTickClocks, divisor_for(880)});
    ring.push({now + 50 * kFastTickClocks, 0});
    // A stop scheduled before the tone's start: nothing is ever heard.
    ring.push({now + 50, 0});
    render(40);
    auto [first, last] = sounding_span(samples);
    EXPECT_EQ(first, samples.size());
}

TEST_F(RendererTest, PitchesAboveHearingAreSilent)
{
    const std::uint16_t divisors[] = {18, 36, 59};
    for (std::uint16_t divisor : divisors) {
        ring.push({now, divisor});
        render(8);
    }
    ring.push({now, 0});
    render(8);
    auto [first, last] = sounding_span(samples);
    EXPECT_EQ(first, samples.size());
}

TEST_F(RendererTest, AChangeThatArrivesLateSoundsAtOnce)
{
    render(4);
    // Moments the stream has already passed: the tone starts with the next block.
    const std::size_t rendered = samples.size();
    ring.push({now - kTimerHz, divisor_for(500)});
    render(4);
    auto [first, last] = sounding_span(samples);
    EXPECT_EQ(first, rendered);
}

TEST_F(RendererTest, AStreamHeldUpJumpsBackToTheClock)
{
    render(2);
    // The audio thread misses half a second; the tone that starts meanwhile is heard from the
    // moment the stream is back, not half a second late.
    now += kTimerHz / 2;
    const std::size_t resumed = samples.size();
    ring.push({now - ToneRenderer::kLagClocks + 10 * kFastTickClocks, divisor_for(500)});
    render(20);
    auto [first, last] = sounding_span(samples);
    EXPECT_NEAR(static_cast<double>(first - resumed), 10.0 * kFastTickClocks * kSampleRateHz / kTimerHz, 2.0);
    EXPECT_GE(renderer.rendered_until(), now - ToneRenderer::kLagClocks - kTimerHz / 100);
}

TEST(SdlToneOutput, TheDiskDriverReceivesTheMenuBuzz)
{
    char path[] = "/tmp/brimtone-disk-audio-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);

    MonotonicClock clock;
    std::vector<float> samples;
    const TimerClocks tick_length = 33 * kFastTickClocks;
    {
        std::string why;
        auto output = SdlToneOutput::open(clock, why);
        if (!output) {
            unlink(path);
            GTEST_SKIP() << "SDL's disk audio driver did not open: " << why;
        }
        EXPECT_FALSE(output->silent());
        const TimerClocks start = clock.now() + kTimerHz / 20;
        output->schedule({start, divisor_for(50)});
        output->schedule({start + tick_length, divisor_for(150)});
        output->schedule({start + 2 * tick_length, 0});
        clock.sleep_until(start + 2 * tick_length + kTimerHz / 5);
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unlink(path);
    samples.resize(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));

    auto [first, last] = sounding_span(samples);
    ASSERT_LT(first, samples.size()) << "the file holds only silence";
    const double tone_samples = static_cast<double>(tick_length) * kSampleRateHz / kTimerHz;
    // Both tones together, the fade of the stop included.
    EXPECT_NEAR(static_cast<double>(last - first), 2 * tone_samples, 50.0);
    const auto boundary = first + static_cast<std::size_t>(tone_samples);
    std::vector<SignRun> low = sign_runs(samples, first, boundary - 10);
    std::vector<SignRun> high = sign_runs(samples, boundary + 10, last - 50);
    // Whole half periods inside each tone: 480 samples at 50 Hz, 160 at 150 Hz.
    ASSERT_GE(low.size(), 5u);
    ASSERT_GE(high.size(), 15u);
    for (std::size_t i = 1; i + 1 < low.size(); ++i)
        EXPECT_NEAR(static_cast<double>(low[i].length), 480.0, 2.0) << "50 Hz half period " << i;
    for (std::size_t i = 1; i + 1 < high.size(); ++i)
        EXPECT_NEAR(static_cast<double>(high[i].length), 160.0, 2.0) << "150 Hz half period " << i;
}

} // namespace
} // namespace brimtone
