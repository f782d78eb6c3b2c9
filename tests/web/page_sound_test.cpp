// The page's sound as a listener gets it: chromium plays into a private PulseAudio daemon whose
// null sink is recorded, and every edge of the recorded square wave lies where the exact
// rendering of the schedule puts it (the menu's buzz as the headless run makes it, the Rising
// effect as `brimtone-render --as tones` prints it), within half a millisecond after the first.
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/band_limited_synth.h"
#include "platform/audio/wav_render.h"
#include "shell/shell.h"
#include "shell/tried.h"
#include "support/browser_page.h"
#include "support/headless.h"
#include "support/program_screens.h"
#include "support/pulse_server.h"
#include "support/tone_analysis.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr double kMostOffMs = 0.5;

// The schedule `brimtone-render` prints for an effect, as changes from 0.
std::vector<SpeakerChange> printed_schedule(const std::string& letter, const std::string& values, int cycles)
{
    const CommandResult run =
        run_command({BRIMTONE_RENDER, "--effect", letter, "--values", values, "--cycles",
                     std::to_string(cycles), "--as", "tones", "--out", "-"});
    EXPECT_EQ(run.status, 0) << run.errors;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    std::vector<SpeakerChange> changes;
    TimerClocks end = 0;
    while (std::getline(lines, line)) {
        long long start = 0;
        long long length = 0;
        unsigned divisor = 0;
        if (std::sscanf(line.c_str(), "%lld,%lld,%u,", &start, &length, &divisor) != 3)
            continue;
        changes.push_back({start, static_cast<std::uint16_t>(divisor)});
        end = start + length;
    }
    changes.push_back({end, 0});
    return changes;
}

// The exact wave of `changes` at the sink's rate, from a little before the first.
std::vector<float> exact_wave(std::vector<SpeakerChange> changes)
{
    const TimerClocks origin = changes.front().at;
    for (SpeakerChange& change : changes)
        change.at -= origin;
    std::vector<float> wave;
    auto synth = make_band_limited_synth();
    const std::int64_t length = static_cast<std::int64_t>(
        static_cast<double>(changes.back().at) * kPulseRateHz / kTimerHz + kPulseRateHz / 10);
    render_timeline(*synth, changes, 0, -kPulseRateHz / 100, length, [&](std::span<const float> block) {
        wave.insert(wave.end(), block.begin(), block.end());
    });
    return wave;
}

// The largest distance in ms between an edge of `heard` and the same edge of `exact`, both from
// their first sound on and the first edges' distance taken off; fails when an edge is missing.
double worst_edge_off_ms(const std::vector<float>& heard, const std::vector<float>& exact)
{
    const std::size_t heard_first = sounding_span(heard).first;
    const auto [exact_first, exact_end] = sounding_span(exact);
    EXPECT_LT(heard_first, heard.size()) << "nothing was heard";
    if (heard_first >= heard.size() || heard_first < 240 || exact_first < 240)
        return INFINITY;
    // To the last sound (a pause at the end is silence in both), as far as the recording goes.
    const std::size_t wanted = std::min(exact.size() - exact_first, exact_end - exact_first + 480) - 240;
    // The last few milliseconds stay out: the two windows may end a few samples apart.
    const std::size_t length = std::min(wanted, heard.size() - heard_first + 240) - 480;
    if (length + 960 < wanted) {
        ADD_FAILURE() << "the recording ends early: " << length << " samples of " << wanted;
        return INFINITY;
    }
    const std::vector<double> live = zero_crossings({heard.data() + heard_first - 240, length});
    const std::vector<double> expected = zero_crossings({exact.data() + exact_first - 240, length});
    EXPECT_GT(expected.size(), 10u);
    if (live.size() < expected.size()) {
        ADD_FAILURE() << "edges were lost: " << live.size() << " of " << expected.size();
        return INFINITY;
    }
    double worst = 0.0;
    for (std::size_t k = 0; k < expected.size(); ++k)
        worst = std::max(worst, std::fabs((live[k] - expected[k]) - (live[0] - expected[0])));
    return worst * 1000.0 / kPulseRateHz;
}

class PageSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.emplace(ServerKind::pulseaudio);
        if (!server->running())
            GTEST_SKIP() << "no PulseAudio server could start here: " << server->why_not();
        recording.emplace(server->server(), server->monitor());
        page.emplace("index.html", server->client_environment());
        if (page->failure())
            GTEST_SKIP() << *page->failure();
        ASSERT_TRUE(page->wait_for_text(kQuestion, 20s));
        // The first key starts the sound, as browsers require.
        page->type("y");
        ASSERT_TRUE(page->wait_until([&] { return page->evaluate("brimtone.soundRunning()") == true; }))
            << page->evaluate("document.getElementById('sound').textContent");
        ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
    }

    // What the sink plays from now until `settle` after `act`.
    std::vector<float> heard_during(const std::function<void()>& act, std::chrono::milliseconds settle)
    {
        std::this_thread::sleep_for(300ms);
        const std::size_t before = recording->samples().size();
        act();
        std::this_thread::sleep_for(settle);
        const std::vector<float> all = recording->samples();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    std::optional<PulseServer> server;
    std::optional<SinkRecording> recording;
    std::optional<BrowserPage> page;
};

TEST_F(PageSoundTest, TheMenusBuzzIsHeardAsScheduled)
{
    Headless headless;
    headless.console.set_colour_monitor(-1);
    type(headless, "?", kTimerHz * 2);
    try {
        TriedEffects tried;
        MainMenu(headless.console, tried);
    } catch (const ScriptExhausted&) {
    }
    const std::vector<float> heard = heard_during([&] { page->type("?"); }, 1500ms);
    EXPECT_LE(worst_edge_off_ms(heard, exact_wave(headless.tone.changes())), kMostOffMs);
}

TEST_F(PageSoundTest, TheRisingEffectIsHeardAsPrinted)
{
    const std::vector<SpeakerChange> printed = printed_schedule("R", "1000,1010", 4);
    const std::vector<float> heard = heard_during(
        [&] {
            page->type("r1000{Enter}1010{Enter}");
            std::this_thread::sleep_for(600ms);
            page->type("x");
        },
        800ms);
    EXPECT_LE(worst_edge_off_ms(heard, exact_wave(printed)), kMostOffMs);
}

} // namespace
} // namespace brimtone::testing
