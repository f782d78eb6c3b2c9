// The live sound path as a user hears it: the built program plays a rising sweep through SDL's
// disk audio driver, and the file it wrote is read back edge by edge for the pitches, their order
// and their lengths.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/timer_clock.h"
#include "support/pty_terminal.h"
#include "support/tone_analysis.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr double kClocksPerSample = static_cast<double>(kTimerHz) / kAnalysisRateHz;
// Each note of the sweep: 0.07 clock tick, 3 fast ticks.
constexpr double kNoteClocks = 3.0 * kFastTickClocks;

// A note the file holds: the sweep's note index and where its wave is first seen whole, in timer
// clocks from the first sound.
struct HeardNote {
    int index = 0;
    double at_clocks = 0.0;
};

// Notes of `divisors` found in `samples`: a span of two half periods lasts exactly one period of
// the divisor that sounds, unless a note's boundary falls inside it; two such spans in a row that
// agree are a note. The sweep's neighbouring divisors lie some 4 timer clocks apart, far more than
// the edges' error.
std::vector<HeardNote> heard_notes(std::span<const float> samples, const std::vector<int>& divisors)
{
    std::vector<double> crossings = zero_crossings(samples);
    std::vector<HeardNote> notes;
    int run_index = -1;
    int run_length = 0;
    for (std::size_t i = 0; i + 2 < crossings.size(); ++i) {
        double period = (crossings[i + 2] - crossings[i]) * kClocksPerSample;
        int index = -1;
        for (std::size_t d = 0; d < divisors.size(); ++d)
            if (std::fabs(period - divisors[d]) <= 1.5)
                index = static_cast<int>(d);
        if (index < 0 || index != run_index) {
            run_index = index;
            run_length = index < 0 ? 0 : 1;
            continue;
        }
        if (++run_length == 2)
            notes.push_back({index, crossings[i - 1] * kClocksPerSample});
    }
    return notes;
}

// Where the sound falls silent for longer than an edge takes, from and to in timer clocks: a
// program held up on a loaded machine lets its queue run dry.
struct Silence {
    double from_clocks = 0.0;
    double to_clocks = 0.0;
};

std::vector<Silence> silences(std::span<const float> samples)
{
    constexpr std::size_t kSilentSamples = 24;
    std::vector<Silence> found;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i <= samples.size(); ++i) {
        if (i < samples.size() && std::fabs(samples[i]) < 0.01f) {
            ++quiet;
            continue;
        }
        if (quiet >= kSilentSamples)
            found.push_back({static_cast<double>(i - quiet) * kClocksPerSample,
                             static_cast<double>(i) * kClocksPerSample});
        quiet = 0;
    }
    return found;
}

// Stretches of notes that follow each other as the sweep plays them: the next index (or a few
// further, where notes went unseen), each a note's length later, with no silence between.
struct Stretch {
    std::size_t first = 0;
    std::size_t last = 0;
};

std::vector<Stretch> stretches(const std::vector<HeardNote>& notes, int note_count,
                               const std::vector<Silence>& quiet)
{
    std::vector<Stretch> found;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        bool follows = false;
        if (i > 0 && std::none_of(quiet.begin(), quiet.end(), [&](const Silence& silence) {
                return silence.to_clocks > notes[i - 1].at_clocks && silence.from_clocks < notes[i].at_clocks;
            })) {
            double gap = notes[i].at_clocks - notes[i - 1].at_clocks;
            long steps = std::lround(gap / kNoteClocks);
            // Where a note is first seen whole depends on where its edges fall: within a period.
            follows = steps >= 1 && steps <= 3 &&
                      std::fabs(gap - static_cast<double>(steps) * kNoteClocks) < 1400.0 &&
                      (notes[i - 1].index + steps) % note_count == notes[i].index;
        }
        if (follows)
            found.back().last = i;
        else
            found.push_back({i, i});
    }
    return found;
}

// The notes' length, fitted by least squares to where each is first seen whole, every stretch
// with a start of its own. Where in its first period a note is first seen whole follows a pattern
// over the sweep's cycle; many notes average it out.
double note_length_clocks(const std::vector<HeardNote>& notes, const std::vector<Stretch>& found,
                          int note_count)
{
    double sum_xy = 0.0;
    double sum_xx = 0.0;
    for (const Stretch& stretch : found) {
        std::vector<double> xs;
        double x = 0.0;
        for (std::size_t i = stretch.first; i <= stretch.last; ++i) {
            if (i > stretch.first)
                x += static_cast<double>((notes[i].index - notes[i - 1].index + note_count) % note_count);
            xs.push_back(x);
        }
        const auto n = static_cast<double>(xs.size());
        double mean_x = 0.0;
        double mean_y = 0.0;
        for (std::size_t k = 0; k < xs.size(); ++k) {
            mean_x += xs[k] / n;
            mean_y += notes[stretch.first + k].at_clocks / n;
        }
        for (std::size_t k = 0; k < xs.size(); ++k) {
            sum_xy += (xs[k] - mean_x) * (notes[stretch.first + k].at_clocks - mean_y);
            sum_xx += (xs[k] - mean_x) * (xs[k] - mean_x);
        }
    }
    return sum_xx > 0.0 ? sum_xy / sum_xx : 0.0;
}

std::string describe(const std::vector<HeardNote>& notes)
{
    std::ostringstream text;
    for (const HeardNote& note : notes)
        text << note.index << "@" << std::lround(note.at_clocks) << " ";
    return text.str();
}

constexpr int kLowestHz = 500;
constexpr int kHighestHz = 540;

// Plays a few cycles of the sweep kLowestHz..kHighestHz in the built program, quits, and returns
// what the disk driver received.
void play_sweep(std::vector<float>& samples)
{
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text("Do you have a color monitor?"));
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text("[Q]uit - Exit to DOS"));
    terminal.send("r");
    ASSERT_TRUE(terminal.wait_for_text("Start Range [37+]?"));
    terminal.send(std::to_string(kLowestHz) + "\r");
    ASSERT_TRUE(terminal.wait_for_text("The Ending frequency must be ABOVE " + std::to_string(kLowestHz)));
    terminal.send(std::to_string(kHighestHz) + "\r");
    ASSERT_TRUE(terminal.wait_for_text("Ending Range [32767]? " + std::to_string(kHighestHz)));
    // A few cycles of 41 notes, about 0.21 s each.
    terminal.pump_for(700ms);
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_for_text("[Q]uit - Exit to DOS"));
    // The menu comes back while the last notes still sound; quitting would cut them off.
    terminal.pump_for(300ms);
    terminal.send("q");
    auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);

    std::vector<std::uint8_t> bytes = terminal.audio();
    samples.resize(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
}

// What is wrong with the sweep heard in `samples`, one line each; nothing for a sweep played
// note by note, in order and in time.
std::vector<std::string> sweep_faults(const std::vector<float>& samples)
{
    std::vector<int> divisors;
    for (int freq_hz = kLowestHz; freq_hz <= kHighestHz; ++freq_hz)
        divisors.push_back(static_cast<int>(kTimerHz / freq_hz));
    const int note_count = static_cast<int>(divisors.size());

    auto loud = [](float sample) { return std::fabs(sample) > 0.05f; };
    auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end())
        return {"the file holds only silence"};
    auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    const double sound_clocks = static_cast<double>(last - first) * kClocksPerSample;
    // Edges are found a little way into a span only, so the silence around the sound goes with it.
    constexpr std::ptrdiff_t kMargin = 200;
    if (first - samples.begin() < kMargin || samples.end() - last < kMargin)
        return {"the file holds too little silence around the sound"};
    std::span<const float> sound(&*(first - kMargin), static_cast<std::size_t>(last - first + 2 * kMargin));

    std::vector<HeardNote> notes = heard_notes(sound, divisors);
    std::vector<Silence> quiet = silences(sound);
    const double margin_clocks = kMargin * kClocksPerSample;
    for (HeardNote& note : notes)
        note.at_clocks -= margin_clocks;
    double silent_clocks = 0.0;
    for (Silence& silence : quiet) {
        silence.from_clocks = std::max(0.0, silence.from_clocks - margin_clocks);
        silence.to_clocks = std::min(sound_clocks, silence.to_clocks - margin_clocks);
        silent_clocks += std::max(0.0, silence.to_clocks - silence.from_clocks);
    }
    if (notes.empty())
        return {"no note of the sweep is heard"};

    std::vector<std::string> faults;
    auto expect = [&](bool holds, const std::string& fault) {
        if (!holds)
            faults.push_back(fault);
    };
    // The sweep starts at its lowest note and ends at its highest.
    expect(notes.front().index == 0 && notes.front().at_clocks < 2 * divisors.front(),
           "the first note heard is not the lowest, at the start");
    // A jump of the stream (below) that falls on the last notes may take them with it.
    expect(notes.back().index >= note_count - 3, "the last note heard is not among the highest");
    const double played_notes = (sound_clocks - silent_clocks) / kNoteClocks;
    expect(played_notes >= 2.5 * note_count, "fewer than two and a half cycles sound");
    expect(static_cast<double>(notes.size()) >= 0.9 * played_notes, "a tenth of the notes played go unheard");

    // The disk driver paces itself with sleeps and runs some percent slow, so the stream jumps
    // back to the clock every few tenths of a second, more often on a loaded machine; between
    // those jumps, and any silence of a program held up, every note follows the one before, a
    // note's length later.
    std::vector<Stretch> found = stretches(notes, note_count, quiet);
    const double seconds = sound_clocks / kTimerHz;
    expect(static_cast<double>(found.size()) <= 2.0 + seconds / 0.05 + static_cast<double>(quiet.size()),
           "the notes break off more than every twentieth of a second");
    std::size_t in_long_stretches = 0;
    for (const Stretch& stretch : found)
        if (stretch.last - stretch.first >= 10)
            in_long_stretches += stretch.last - stretch.first + 1;
    expect(static_cast<double>(in_long_stretches) >= 0.8 * static_cast<double>(notes.size()),
           "a fifth of the notes lie outside runs of ten or more in order");
    const double length = note_length_clocks(notes, found, note_count);
    expect(std::fabs(length - kNoteClocks) <= 30.0,
           "notes last " + std::to_string(length) + " timer clocks, not " + std::to_string(kNoteClocks));
    if (!faults.empty())
        faults.push_back("heard: " + describe(notes));
    return faults;
}

TEST(LiveAudio, ARisingSweepIsHeardNoteByNoteInOrderAndInTime)
{
    // However alone it runs, a loaded machine can hold the driver's thread up often enough to
    // break the sweep into short runs; that is the machine, and the sweep is played again.
    constexpr int kTries = 3;
    std::vector<std::string> faults;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::vector<float> samples;
        play_sweep(samples);
        if (::testing::Test::HasFatalFailure())
            return;
        faults = sweep_faults(samples);
        if (faults.empty())
            return;
    }
    std::string report;
    for (const std::string& fault : faults)
        report += fault + "\n";
    ADD_FAILURE() << "on each of " << kTries << " tries; the last:\n" << report;
}

} // namespace
} // namespace brimtone::testing
