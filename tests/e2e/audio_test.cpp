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

#include "platform/timer_clock.h"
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
    std::vector<double> crossings = ZeroCrossings(samples);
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

// Stretches of notes that follow each other as the sweep plays them: the next index (or a few
// further, where notes went unseen), each a note's length later.
struct Stretch {
    std::size_t first = 0;
    std::size_t last = 0;
};

std::vector<Stretch> stretches(const std::vector<HeardNote>& notes, int note_count)
{
    std::vector<Stretch> found;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        bool follows = false;
        if (i > 0) {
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

std::string describe(const std::vector<HeardNote>& notes)
{
    std::ostringstream text;
    for (const HeardNote& note : notes)
        text << note.index << "@" << std::lround(note.at_clocks) << " ";
    return text.str();
}

TEST(LiveAudio, ARisingSweepIsHeardNoteByNoteInOrderAndInTime)
{
    constexpr int kLowestHz = 500;
    constexpr int kHighestHz = 540;
    std::vector<int> divisors;
    for (int freq_hz = kLowestHz; freq_hz <= kHighestHz; ++freq_hz)
        divisors.push_back(static_cast<int>(kTimerHz / freq_hz));
    const int note_count = static_cast<int>(divisors.size());

    PtyTerminal terminal;
    ASSERT_TRUE(terminal.wait_for_text("Do you have a color monitor?"));
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text("[Q]uit - Exit to DOS"));
    terminal.send("r");
    ASSERT_TRUE(terminal.wait_for_text("Start Range [37+]?"));
    terminal.send("500\r");
    ASSERT_TRUE(terminal.wait_for_text("The Ending frequency must be ABOVE 500"));
    terminal.send("540\r");
    ASSERT_TRUE(terminal.wait_for_text("Ending Range [32767]? 540"));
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
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    auto loud = [](float sample) { return std::fabs(sample) > 0.05f; };
    auto first = std::find_if(samples.begin(), samples.end(), loud);
    ASSERT_NE(first, samples.end()) << "the file holds only silence";
    auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    const double sound_clocks = static_cast<double>(last - first) * kClocksPerSample;
    // Edges are found a little way into a span only, so the silence around the sound goes with it.
    constexpr std::ptrdiff_t kMargin = 200;
    ASSERT_GE(first - samples.begin(), kMargin);
    ASSERT_GE(samples.end() - last, kMargin);
    std::span<const float> sound(&*(first - kMargin), static_cast<std::size_t>(last - first + 2 * kMargin));

    std::vector<HeardNote> notes = heard_notes(sound, divisors);
    for (HeardNote& note : notes)
        note.at_clocks -= kMargin * kClocksPerSample;
    ASSERT_FALSE(notes.empty());
    // The sweep starts at its lowest note and ends at its highest.
    EXPECT_EQ(notes.front().index, 0) << describe(notes);
    EXPECT_LT(notes.front().at_clocks, 2 * divisors.front());
    EXPECT_EQ(notes.back().index, note_count - 1) << describe(notes);
    const double played_notes = sound_clocks / kNoteClocks;
    EXPECT_GE(played_notes, 2.5 * note_count);
    EXPECT_GE(static_cast<double>(notes.size()), 0.9 * played_notes) << describe(notes);

    // The disk driver paces itself with sleeps and runs some percent slow, so the stream jumps
    // back to the clock every few tenths of a second; between those jumps every note follows the
    // one before, a note's length later.
    std::vector<Stretch> found = stretches(notes, note_count);
    const double seconds = sound_clocks / kTimerHz;
    EXPECT_LE(static_cast<double>(found.size()), 2.0 + seconds / 0.1) << describe(notes);
    std::size_t in_stretches = 0;
    for (const Stretch& stretch : found) {
        std::size_t length = stretch.last - stretch.first;
        if (length < 10)
            continue;
        in_stretches += length + 1;
        double span_clocks = notes[stretch.last].at_clocks - notes[stretch.first].at_clocks;
        long steps = std::lround(span_clocks / kNoteClocks);
        EXPECT_NEAR(span_clocks / static_cast<double>(steps), kNoteClocks,
                    2000.0 / static_cast<double>(steps))
            << "notes " << stretch.first << " to " << stretch.last;
    }
    EXPECT_GE(static_cast<double>(in_stretches), 0.8 * static_cast<double>(notes.size())) << describe(notes);
}

} // namespace
} // namespace brimtone::testing
