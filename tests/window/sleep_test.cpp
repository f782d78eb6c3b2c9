// A Shift press in the window ends the pause that closes each cycle of the Fading screen, and
// gives no key: heard through SDL's disk audio driver, whose file holds what would have sounded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/audio/sdl_tone_output.h"
#include "support/x_server.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

// The silences between the cycles' bursts of tone, in seconds; shorter gaps are not pauses.
std::vector<double> pauses(const std::vector<float>& samples)
{
    constexpr std::size_t kShortestPause = kSampleRateHz / 10;
    std::vector<double> found;
    std::size_t quiet = 0;
    bool heard = false;
    for (float sample : samples) {
        if (std::fabs(sample) < 0.01f) {
            ++quiet;
            continue;
        }
        if (heard && quiet >= kShortestPause)
            found.push_back(static_cast<double>(quiet) / kSampleRateHz);
        heard = true;
        quiet = 0;
    }
    return found;
}

TEST(WindowSleep, ShiftEndsTheFadingScreensClosingPauseAndTheEffectPlaysOn)
{
    XServer server;
    if (server.failure())
        GTEST_SKIP() << *server.failure();
    char audio_path[] = "/tmp/brimtone-window-audio-XXXXXX";
    const int audio_fd = mkstemp(audio_path);
    ASSERT_GE(audio_fd, 0);
    close(audio_fd);

    {
        WindowProgram program(server, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audio_path}});
        if (!program.wait_for_window())
            GTEST_SKIP() << "no window appeared: " << program.output();
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(program.press("n")); // monochrome: no colours needed here
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(program.press("f"));
        std::this_thread::sleep_for(500ms);
        // One step of three tones of a tick each, then the pause of a second.
        for (const char* value : {"300", "200", "1"}) {
            ASSERT_TRUE(program.type(value));
            ASSERT_TRUE(program.press("Return"));
        }
        // Two whole cycles, then Shift every 200 ms for longer than a pause lasts.
        std::this_thread::sleep_for(2500ms);
        for (int press = 0; press < 7; ++press) {
            ASSERT_TRUE(program.press("shift"));
            std::this_thread::sleep_for(200ms);
        }
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(program.press("x"));
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(program.press("q"));
        EXPECT_EQ(program.wait_exit(), 0) << program.output();
    }

    std::ifstream file(audio_path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(audio_path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));

    const std::vector<double> found = pauses(samples);
    std::string heard;
    for (double pause : found)
        heard += std::to_string(pause) + " ";
    // Untouched, a pause is silent for its second (18 ticks) less the tones still sounding into it.
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](double pause) { return pause > 0.75; })) << heard;
    // Shift cut one short, and gave no key: the effect went on after it. The last pause is the one
    // that the key ending the effect cut short.
    ASSERT_GE(found.size(), 2u) << heard;
    EXPECT_TRUE(std::any_of(found.begin(), found.end() - 1, [](double pause) { return pause < 0.5; }))
        << heard;
}

} // namespace
} // namespace brimtone::testing
