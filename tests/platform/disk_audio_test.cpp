// The whole live output through SDL's disk audio driver, read back from the file it writes. The
// driver paces itself on the real clock, so this program runs alone.
#include "platform/audio/sdl_tone_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio/band_limited_synth.h"
#include "platform/time/monotonic_clock.h"
#include "support/tone_analysis.h"

namespace brimtone {
namespace {

using testing::half_periods;
using testing::sounding_span;

constexpr std::uint16_t divisor_for(int freq_hz) { return static_cast<std::uint16_t>(kTimerHz / freq_hz); }

constexpr double kClocksPerSample = static_cast<double>(kClocksPerSampleNum) / kClocksPerSampleDen;

std::vector<float> read_floats(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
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
    const TimerClocks tick_length = 33 * kFastTickClocks;
    StreamFigures figures;
    // The disk driver paces itself with sleeps, some percent slow, more on a loaded machine; where
    // that made the stream jump during the buzz, the buzz is played again.
    constexpr int kTries = 5;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::string why;
        auto output = SdlToneOutput::open(clock, why);
        if (!output) {
            unlink(path);
            GTEST_SKIP() << "SDL's disk audio driver did not open: " << why;
        }
        EXPECT_FALSE(output->silent());
        // From silence, as the menu sounds it: the stream stands exactly on the clock then, and
        // its clock has had the time it has in the program before the first sound.
        clock.sleep_until(clock.now() + kTimerHz / 2);
        const TimerClocks start = clock.now() + kFastTickClocks;
        output->schedule({start, divisor_for(50)});
        output->schedule({start + tick_length, divisor_for(150)});
        output->schedule({start + 2 * tick_length, 0});
        clock.sleep_until(start + 2 * tick_length + kTimerHz / 5);
        figures = output->figures();
        if (figures.resyncs == 0)
            break;
    }
    std::vector<float> samples = read_floats(path);
    unlink(path);

#ifdef BRIMTONE_SANITIZED
    // The sanitizers slow the driver's own thread enough that now and then every try jumps; the
    // normal build holds the stream to it.
    if (figures.resyncs != 0)
        GTEST_SKIP() << "the stream jumped during each of " << kTries << " buzzes under the sanitizers";
#endif
    ASSERT_EQ(figures.resyncs, 0u) << "the stream jumped during each of " << kTries << " buzzes";
    EXPECT_GT(figures.blocks, 50u);
    EXPECT_EQ(figures.late_changes, 0u);
    auto [first, last] = sounding_span(samples);
    ASSERT_LT(first, samples.size()) << "the file holds only silence";
    const double tone_samples = static_cast<double>(tick_length) / kClocksPerSample;
    EXPECT_NEAR(static_cast<double>(last - first), 2 * tone_samples, 2.0);
    const auto boundary = first + static_cast<std::size_t>(tone_samples);
    // Half periods inside each tone: 23863 / 2 and 7954 / 2 timer clocks. The DC blocker's settling
    // moves where the first edges cross zero by a fraction of a sample.
    std::vector<double> low = half_periods(samples, first + 4, boundary - 4);
    std::vector<double> high = half_periods(samples, boundary + 4, last - 4);
    ASSERT_GE(low.size(), 4u);
    ASSERT_GE(high.size(), 15u);
    for (double half : low)
        EXPECT_NEAR(half * kClocksPerSample, 23863.0 / 2.0, 8.0);
    for (double half : high)
        EXPECT_NEAR(half * kClocksPerSample, 7954.0 / 2.0, 8.0);
}

} // namespace
} // namespace brimtone
