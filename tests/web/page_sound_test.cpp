// The page's sound as a listener gets it: chromium plays into a private PulseAudio daemon whose
// null sink is recorded, and every edge of the recorded square wave lies where the exact
// rendering of the schedule puts it (the menu's buzz as the headless run makes it, the Rising
// effect as `brimtone-render --as tones` prints it), within half a millisecond after the first;
// the timed wait's notes near the top of the band, too short and too high for edges, tone by tone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "headless/schedule.h"
#include "platform/audio/band_limited_synth.h"
#include "platform/audio/wav_render.h"
#include "shell/shell.h"
#include "shell/tried.h"
#include "support/browser_page.h"
#include "support/headless.h"
#include "support/program_screens.h"
#include "support/pulse_server.h"
#include "support/tone_analysis.h"
#include "support/tones_csv.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr double kMostOffMs = 0.5;
// A hundredth of a cent: the page's sound keeps the audio clock's rate, which is the one heard.
constexpr double kMostStretchPpm = 5.0;

// The tones `brimtone-render --as tones` prints for an effect, rests included.
std::vector<ScheduledTone> printed_tones(const std::string& letter, const std::string& values, int cycles)
{
    const CommandResult run =
        run_command({BRIMTONE_RENDER, "--effect", letter, "--values", values, "--cycles",
                     std::to_string(cycles), "--as", "tones", "--out", "-"});
    EXPECT_EQ(run.status, 0) << run.errors;
    return read_tones_csv(run.out);
}

// Tones as the speaker's changes, from the first tone's start.
std::vector<SpeakerChange> changes_of(const std::vector<ScheduledTone>& tones)
{
    Schedule schedule;
    schedule.tones = tones;
    return speaker_changes(schedule);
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

// How the edges of a recording lie against the same edges of the exact wave, both from their first
// sound on and the first edges' distance taken off: the largest distance in ms, and the line
// through the distances as a stretch of time in ppm (the heard pitch off by as much).
// `fault` says why there are no figures: nothing heard, a recording short or an edge missing.
struct EdgesHeard {
    std::string fault;
    double worst_off_ms = INFINITY;
    double stretch_ppm = INFINITY;
};

EdgesHeard edges_heard(const std::vector<float>& heard, const std::vector<float>& exact)
{
    const std::size_t heard_first = sounding_span(heard).first;
    const auto [exact_first, exact_end] = sounding_span(exact);
    if (heard_first >= heard.size())
        return {"nothing was heard"};
    if (heard_first < 240 || exact_first < 240)
        return {"the recording begins with sound"};
    // To the last sound (a pause at the end is silence in both), as far as the recording goes.
    const std::size_t wanted = std::min(exact.size() - exact_first, exact_end - exact_first + 480) - 240;
    // The last few milliseconds stay out: the two windows may end a few samples apart.
    const std::size_t length = std::min(wanted, heard.size() - heard_first + 240) - 480;
    if (length + 960 < wanted)
        return {"the recording ends early: " + std::to_string(length) + " samples of " +
                std::to_string(wanted)};
    const std::vector<double> live = zero_crossings({heard.data() + heard_first - 240, length});
    const std::vector<double> expected = zero_crossings({exact.data() + exact_first - 240, length});
    EXPECT_GT(expected.size(), 10u);
    if (live.size() < expected.size())
        return {"edges were lost: " + std::to_string(live.size()) + " of " + std::to_string(expected.size())};
    double worst = 0.0;
    double sum_at = 0.0;
    double sum_off = 0.0;
    double sum_at_off = 0.0;
    double sum_at_at = 0.0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const double at = expected[k] - expected[0];
        const double off = (live[k] - expected[k]) - (live[0] - expected[0]);
        worst = std::max(worst, std::fabs(off));
        sum_at += at;
        sum_off += off;
        sum_at_off += at * off;
        sum_at_at += at * at;
    }
    const auto count = static_cast<double>(expected.size());
    const double slope = (count * sum_at_off - sum_at * sum_off) / (count * sum_at_at - sum_at * sum_at);
    return {"", worst * 1000.0 / kPulseRateHz, slope * 1e6};
}

// Every edge of `heard` within half a millisecond of where `exact` has it, after the first.
// A stretch of the exact wave found in the recording: where the recording holds it, as samples
// after where the exact wave does, and how alike the two are there (1: the same wave).
struct Found {
    double offset = 0.0;
    double likeness = -1.0;
};

double likeness_of(const std::vector<double>& exact, const double* heard)
{
    double product = 0.0;
    double exact_energy = 0.0;
    double heard_energy = 0.0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        product += exact[i] * heard[i];
        exact_energy += exact[i] * exact[i];
        heard_energy += heard[i] * heard[i];
    }
    return exact_energy > 0.0 && heard_energy > 0.0 ? product / std::sqrt(exact_energy * heard_energy) : 0.0;
}

// exact[from, from + length) looked for in `heard`, both seen through the crossings' low-pass, at
// offsets within `search` whole samples of `guess`, then between samples. The wave near the top
// of the band is a few samples a period: only the whole wave, read between its samples, tells its
// place.
Found find_in(const std::vector<float>& heard, const std::vector<float>& exact, std::ptrdiff_t from,
              std::size_t length, double guess, int search)
{
    const std::vector<double> wanted = smoothed_run(exact, static_cast<double>(from), length);
    Found best;
    try {
        const std::vector<double> near = smoothed_run(heard, static_cast<double>(from) + guess - search,
                                                      length + 2 * static_cast<std::size_t>(search));
        for (int lag = -search; lag <= search; ++lag)
            if (const double likeness = likeness_of(wanted, near.data() + lag + search);
                likeness > best.likeness)
                best = {guess + lag, likeness};
        const double whole = best.offset;
        for (int step = -10; step <= 10; ++step) {
            const double offset = whole + step * 0.05;
            const std::vector<double> there = smoothed_run(heard, static_cast<double>(from) + offset, length);
            if (const double likeness = likeness_of(wanted, there.data()); likeness > best.likeness)
                best = {offset, likeness};
        }
    } catch (const std::invalid_argument&) {
        // Past the recording's end: nothing found there.
    }
    return best;
}

double samples_of(TimerClocks clocks) { return static_cast<double>(clocks) * kPulseRateHz / kTimerHz; }

// The buzz of a key the menu does not know, as the headless run schedules it.
std::vector<SpeakerChange> menu_buzz()
{
    Headless headless;
    headless.console.set_colour_monitor(-1);
    type(headless, "?", kTimerHz * 2);
    try {
        TriedEffects tried;
        MainMenu(headless.console, tried);
    } catch (const ScriptExhausted&) {
    }
    return headless.tone.changes();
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

    // What the sink plays from now until `settle` after `act`, and on until the sink has been
    // quiet for a while after what it played: on a loaded machine the page's sound and its
    // recording came more than a second late, and a fixed wait cut the buzz off.
    std::vector<float> heard_during(const std::function<void()>& act, std::chrono::milliseconds settle)
    {
        std::this_thread::sleep_for(300ms);
        const std::size_t before = recording->samples().size();
        act();
        std::this_thread::sleep_for(settle);
        constexpr std::size_t kQuietSamples = kPulseRateHz * 3 / 10;
        const auto give_up_at = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            const std::vector<float> all = recording->samples();
            std::vector<float> heard(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
            const auto [first, end] = sounding_span(heard);
            if ((first < heard.size() && heard.size() - end >= kQuietSamples) ||
                std::chrono::steady_clock::now() >= give_up_at)
                return heard;
            std::this_thread::sleep_for(50ms);
        }
    }

    // On a loaded machine chromium's audio can break off (its threads starved, edges lost or the
    // recording short): that is the machine, so what `act` sounds is played again, up to three
    // times, until `judge`'s verdict on the recording is `whole`. The last verdict, for the test
    // to hold to its figures.
    static constexpr int kTries = 3;
    template <typename Judge, typename Whole>
    auto judged_on_some_try(const std::function<void()>& act, std::chrono::milliseconds settle, Judge judge,
                            Whole whole)
    {
        decltype(judge(std::vector<float>{})) verdict{};
        for (int attempt = 0; attempt < kTries; ++attempt) {
            if (attempt > 0 && !page->wait_for_text(kMenuLastChoice)) {
                ADD_FAILURE() << "the menu did not come back for another try";
                break;
            }
            verdict = judge(heard_during(act, settle));
            if (HasFatalFailure() || whole(verdict))
                break;
        }
        return verdict;
    }

    // What `act` sounds, edge by edge where `exact` has it.
    void expect_heard_in_time(const std::function<void()>& act, std::chrono::milliseconds settle,
                              const std::vector<float>& exact)
    {
        const EdgesHeard edges = judged_on_some_try(
            act, settle, [&](const std::vector<float>& heard) { return edges_heard(heard, exact); },
            [](const EdgesHeard& heard) { return heard.fault.empty(); });
        EXPECT_EQ(edges.fault, "") << "on each of " << kTries << " tries; the last";
        EXPECT_LE(edges.worst_off_ms, kMostOffMs);
    }

    std::optional<PulseServer> server;
    std::optional<SinkRecording> recording;
    std::optional<BrowserPage> page;
};

TEST_F(PageSoundTest, TheMenusBuzzIsHeardAsScheduled)
{
    expect_heard_in_time([&] { page->type("?"); }, 1500ms, exact_wave(menu_buzz()));
}

// After a while of silence the page's sound rests, and the next tone wakes it: the buzz is heard
// whole, every edge where the schedule puts it.
TEST_F(PageSoundTest, AfterARestTheMenusBuzzIsHeardWholeAsScheduled)
{
    expect_heard_in_time(
        [&] {
            ASSERT_TRUE(page->wait_until([&] { return page->evaluate("brimtone.soundResting()") == true; }))
                << "the sound never rested";
            page->type("?");
        },
        1500ms, exact_wave(menu_buzz()));
    EXPECT_EQ(page->evaluate("brimtone.soundResting()"), false);
}

TEST_F(PageSoundTest, TheRisingEffectIsHeardAsPrinted)
{
    const std::vector<ScheduledTone> printed = printed_tones("R", "1000,1010", 4);
    expect_heard_in_time(
        [&] {
            page->type("r1000{Enter}1010{Enter}");
            std::this_thread::sleep_for(600ms);
            page->type("x");
        },
        800ms, exact_wave(changes_of(printed)));
}

// Two climbs of four seconds each, back to back, long enough that a page whose sound runs a little
// fast or slow on its own clock puts the last edges more than half a millisecond off the first
// ones: every edge where the exact wave has it, and the pitch the exact one.
TEST_F(PageSoundTest, ALongRisingSweepKeepsTimeAndPitchToItsEnd)
{
    const std::vector<ScheduledTone> printed = printed_tones("R", "400,1200", 2);
    const auto sweep = std::chrono::microseconds(
        (printed.back().start + printed.back().length - printed.front().start) * 1'000'000 / kTimerHz);
    const EdgesHeard result = judged_on_some_try(
        [&] {
            const auto typed_at = std::chrono::steady_clock::now();
            page->type("r400{Enter}1200{Enter}");
            std::this_thread::sleep_for(1s);
            // Taken by the second cycle's poll: that cycle is the last.
            page->type("x");
            std::this_thread::sleep_until(typed_at + sweep);
            ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
        },
        300ms,
        [&](const std::vector<float>& heard) { return edges_heard(heard, exact_wave(changes_of(printed))); },
        [](const EdgesHeard& heard) {
            return heard.fault.empty() && heard.worst_off_ms <= kMostOffMs &&
                   std::fabs(heard.stretch_ppm) <= kMostStretchPpm;
        });
    if (HasFatalFailure())
        return;
    EXPECT_EQ(result.fault, "") << "on each of " << kTries << " tries; the last";
    EXPECT_LE(result.worst_off_ms, kMostOffMs) << "on each of " << kTries << " tries; the last";
    EXPECT_LE(std::fabs(result.stretch_ppm), kMostStretchPpm)
        << "on each of " << kTries << " tries; the last";
    std::printf("long rising sweep: worst edge %.4f ms off, time stretched %.2f ppm\n", result.worst_off_ms,
                result.stretch_ppm);
}

// What the timed wait's recording shows beside its two printed groups of notes, and its figures.
struct TimedWaitHeard {
    std::vector<std::string> faults;
    double worst_off_ms = 0.0;
    double least_alike = 1.0;
    double worst_cents = 0.0;
    double second_group_sooner_ms = 0.0;
};

// The first note rises from silence in whatever phase the speaker's counter was left in; from its
// end on, the wave about each onset is the exact wave's, found where it is, within half a
// millisecond of where the first change of note puts it, and the first rises there too; every
// note has its printed pitch; the group's last note ends where printed. Its pause ends on a tick
// of the system clock, whose phase is the run's own: the second group may begin up to a tick
// sooner than printed, never later.
TimedWaitHeard timed_wait_heard(const std::vector<float>& heard,
                                const std::vector<std::vector<ScheduledTone>>& groups)
{
    TimedWaitHeard result;
    const auto fault = [&](const std::string& what) {
        if (result.faults.size() < 10)
            result.faults.push_back(what);
    };
    const double most_off = kMostOffMs * kPulseRateHz / 1000;
    const std::ptrdiff_t before = kPulseRateHz / 1000;
    const std::size_t length = 3 * kPulseRateHz / 1000;
    std::vector<double> group_offsets;
    double worst_off = 0.0;
    std::size_t sound_from = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::string group_name = "group " + std::to_string(g + 1) + ": ";
        const std::vector<ScheduledTone>& group = groups[g];
        const std::vector<float> exact = exact_wave(changes_of(group));
        // Where the group's sound rises: its first after the last group's end.
        const std::size_t heard_first =
            sound_from + sounding_span({heard.data() + sound_from, heard.size() - sound_from}).first;
        if (heard_first >= heard.size()) {
            fault(group_name + "not heard");
            return result;
        }
        const double rise_offset =
            static_cast<double>(heard_first) - static_cast<double>(sounding_span(exact).first);
        // Each later onset, and the silence after the last note; the exact wave begins 10 ms
        // before the first.
        std::vector<double> offsets = {rise_offset};
        double guess = rise_offset;
        for (std::size_t k = 1; k <= group.size(); ++k) {
            const TimerClocks at =
                k < group.size() ? group[k].start : group.back().start + group.back().length;
            const auto onset = static_cast<std::ptrdiff_t>(
                std::lround(kPulseRateHz / 100 + samples_of(at - group.front().start)));
            // Near the one before, which a page that keeps time leaves it within a few samples.
            const Found found = find_in(heard, exact, onset - before, length, guess, k == 1 ? 48 : 24);
            result.least_alike = std::min(result.least_alike, found.likeness);
            if (found.likeness < 0.95)
                fault(group_name + "about onset " + std::to_string(k) + " the wave is not the exact one (" +
                      std::to_string(found.likeness) + " alike)");
            offsets.push_back(found.offset);
            guess = found.offset;
        }
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            const double off = std::fabs(offsets[k] - offsets[1]);
            worst_off = std::max(worst_off, off);
            if (off > most_off)
                fault(group_name + "onset " + std::to_string(k) + " lies " +
                      std::to_string(off * 1000.0 / kPulseRateHz) + " ms from where the second puts it");
        }
        // Each note's pitch, where it holds, within a quarter of the way to the next divisor's.
        for (std::size_t k = 0; k < group.size(); ++k) {
            const auto from =
                static_cast<std::size_t>(std::lround(
                    kPulseRateHz / 100 + samples_of(group[k].start - group.front().start) + offsets[k])) +
                static_cast<std::size_t>(before);
            const auto span =
                static_cast<std::size_t>(samples_of(group[k].length)) - 2 * static_cast<std::size_t>(before);
            if (from + span > heard.size()) {
                fault(group_name + "the recording ends before note " + std::to_string(k));
                return result;
            }
            const double wanted_hz = static_cast<double>(kTimerHz) / group[k].divisor;
            const double cents =
                1200.0 * std::log2(tone_pitch_hz({heard.data() + from, span}, wanted_hz) / wanted_hz);
            const double most_cents = 1200.0 * std::log2((group[k].divisor + 1.0) / group[k].divisor) / 4.0;
            result.worst_cents = std::max(result.worst_cents, std::fabs(cents));
            if (std::fabs(cents) > most_cents)
                fault(group_name + "note " + std::to_string(k) + " of " + std::to_string(wanted_hz) +
                      " Hz is off by " + std::to_string(cents) + " cents");
        }
        group_offsets.push_back(offsets[1]);
        sound_from =
            static_cast<std::size_t>(std::max(0.0, offsets.back() + static_cast<double>(exact.size())));
    }
    const double printed_gap = samples_of(groups[1].front().start - groups[0].front().start);
    const double heard_gap = group_offsets[1] - group_offsets[0];
    result.worst_off_ms = worst_off * 1000.0 / kPulseRateHz;
    result.second_group_sooner_ms = (printed_gap - heard_gap) * 1000.0 / kPulseRateHz;
    if (heard_gap > printed_gap + most_off ||
        heard_gap < printed_gap - samples_of(kClockTickClocks) - most_off)
        fault("the second group begins " + std::to_string(result.second_group_sooner_ms) +
              " ms before its printed moment, not up to a tick");
    return result;
}

// The timed wait's twenty sweeps from 5.7 to 14.7 kHz in notes of half a tick, tone by tone.
TEST_F(PageSoundTest, TheTimedWaitIsHeardToneByToneAsPrinted)
{
    std::vector<std::vector<ScheduledTone>> groups(1);
    for (const ScheduledTone& tone : printed_tones("T", "5700,15000", 2)) {
        if (tone.divisor != 0)
            groups.back().push_back(tone);
        else if (!groups.back().empty())
            groups.emplace_back();
    }
    if (groups.back().empty())
        groups.pop_back();
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0].size(), 140u);

    const auto second_group_ends =
        std::chrono::microseconds((groups[1].back().start + groups[1].back().length) * 1'000'000 / kTimerHz);
    const TimedWaitHeard result = judged_on_some_try(
        [&] {
            const auto typed_at = std::chrono::steady_clock::now();
            page->type("t5700{Enter}15000{Enter}");
            std::this_thread::sleep_for(1s);
            // Taken by the second cycle's poll: that cycle is the last.
            page->type("x");
            // The second group heard out, Shift cuts its pause short.
            std::this_thread::sleep_until(typed_at + second_group_ends + 400ms);
            page->type("{Shift}");
            ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
        },
        300ms, [&](const std::vector<float>& heard) { return timed_wait_heard(heard, groups); },
        [](const TimedWaitHeard& heard) { return heard.faults.empty(); });
    if (HasFatalFailure())
        return;
    std::string report;
    for (const std::string& fault : result.faults)
        report += fault + "\n";
    EXPECT_EQ(report, "") << "on each of " << kTries << " tries; the last";
    std::printf("timed wait: worst onset %.4f ms off, least alike %.4f, worst pitch %.2f cents, second group "
                "%.2f ms before its printed moment\n",
                result.worst_off_ms, result.least_alike, result.worst_cents, result.second_group_sooner_ms);
}

} // namespace
} // namespace brimtone::testing
