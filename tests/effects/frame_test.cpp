// The frame's own rules, apart from any screen: the clamps, rounding to whole hertz with its
// overflow, the narrowing of typed durations and the sweep's counter at the ends of its range.
#include "effects/frame.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/runtime.h"
#include "support/headless.h"

namespace brimtone {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct FrequencyClampCase {
    double entered_hz;
    double clamped_hz;
};

TEST(frequency_clamp, KeepsTheRangeAndSendsEverythingElseTo37)
{
    // Both bounds are inclusive and fractions survive, as 440.5 shows. A value above the range
    // falls to 37, not to the nearer bound.
    const FrequencyClampCase cases[] = {
        {37, 37}, {32767, 32767}, {36.99, 37}, {32767.01, 37}, {0, 37}, {-5, 37}, {1e300, 37}, {440.5, 440.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frequency_clamp(c.entered_hz), c.clamped_hz) << c.entered_hz;
}

struct EndingClampCase {
    double ending_hz;
    double start_hz;
    double clamped_hz;
};

TEST(ending_clamp, KeepsEndingsFromTheStartTo32767)
{
    // The start is the lower bound and also the fallback: 32767.5 from 600 gives 600, not 32767.
    const EndingClampCase cases[] = {
        {500, 500, 500}, {32767, 37, 32767}, {32767.5, 600, 600},
        {0, 600, 600},   {599.99, 600, 600}, {600.01, 600, 600.01},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ending_clamp(c.ending_hz, c.start_hz), c.clamped_hz)
            << c.ending_hz << " from " << c.start_hz;
}

TEST(round_to_integer, SendsHalvesToTheEvenNeighbour)
{
    // Ties go to the even side, so 37.5 and 38.5 both give 38. -32768.5 still fits because its tie
    // lands on -32768.
    const std::pair<double, int> cases[] = {
        {37.5, 38},   {38.5, 38}, {100.25, 100},    {440.5, 440},
        {441.5, 442}, {-0.5, 0},  {32767.4, 32767}, {-32768.5, -32768},
    };
    for (auto [value, rounded] : cases)
        EXPECT_EQ(round_to_integer(value), rounded) << value;
}

TEST(round_to_integer, StopsTheScreenWithOverflowOutsideSixteenBits)
{
    static constexpr Step kEnteredNote[] = {
        note_step(entered_pitch(Entered::first), fixed_length("note", 1))};
    // Range is judged after rounding: 32767.5 ties up to 32768 and -32768.51 goes to -32769, both
    // one past the limits.
    for (double value : {32767.5, 32768.0, -32768.51, 1e300, std::nan("")}) {
        EXPECT_EQ(round_to_integer(value), std::nullopt) << value;
        testing::Headless headless;
        // The error stop waits for a key once it has settled.
        headless.keys.add({KeyKind::character, 'x'}, headless.clock.now() + kTimerHz);
        EXPECT_THROW(play_once(headless.console, {.first_hz = value}, kEnteredNote, false), ProgramEnd)
            << value;
        // Rows are joined without separators, and cells count from 1, so the search covers the
        // whole screen as one string.
        std::string report;
        for (int row = 1; row <= kScreenRows; ++row)
            for (int column = 1; column <= kScreenColumns; ++column)
                report.push_back(static_cast<char>(headless.session.screen().cell(row, column).code));
        EXPECT_NE(report.find("Overflow"), std::string::npos) << value;
    }
}

TEST(narrow_duration, KeepsSinglePrecisionValuesAndMakesHugeOnesInfinite)
{
    // The expected value is a float literal because the double 0.07 differs from its
    // single-precision neighbour.
    EXPECT_EQ(narrow_duration(0.07), 0.07f);
    EXPECT_EQ(narrow_duration(18.2), 18.2f);
    EXPECT_EQ(narrow_duration(-1), -1.0f);
    EXPECT_EQ(narrow_duration(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(narrow_duration(-1e300), -std::numeric_limits<float>::infinity());
}

// A player that keeps the frequencies it is asked to sound.
class HeardFrequencies final : public CyclePlayer {
public:
    void Sound(std::int16_t freq_hz, float, const Place&) override { heard.push_back(freq_hz); }
    void Sleep(std::int32_t) override {}
    // It may not return, so it throws; an unexpected stop then fails the test instead of passing
    // as a short list.
    [[noreturn]] void stop(ErrorMessage, const Place&, const std::string&) override
    {
        throw std::logic_error("no stop expected");
    }
    std::vector<int> heard;
};

// Plays one cycle holding a single sweep whose note takes its pitch from the counter, so the list
// returned is the counter's path.
std::vector<int> swept(std::int16_t start, std::int16_t end, int step, bool key_found = false)
{
    static constexpr Step kNote[] = {note_step(counter_pitch(), fixed_length("note", 1))};
    const Step sweep[] = {
        sweep_step(Entered::first, Entered::second, "step", step, kNote, KeyTest::after_each_note)};
    HeardFrequencies player;
    play_cycle(sweep, {.first_hz = static_cast<double>(start), .second_hz = static_cast<double>(end)},
               key_found, player);
    return player.heard;
}

TEST(Sweep, PlaysEveryValueThatHasNotPassedTheEnd)
{
    // The end itself sounds only when a step lands on it: 1600 + 200 passes 1700, while 250 - 150
    // is exactly 100.
    EXPECT_THAT(swept(600, 1700, 200), ElementsAre(600, 800, 1000, 1200, 1400, 1600));
    EXPECT_THAT(swept(400, 100, -150), ElementsAre(400, 250, 100));
    EXPECT_THAT(swept(500, 500, 100), ElementsAre(500));
    // The step's sign decides which side counts as past the end, so these two starts are past it
    // already and nothing sounds.
    EXPECT_THAT(swept(501, 500, 1), ElementsAre());
    EXPECT_THAT(swept(20, 37, -150), ElementsAre());
}

TEST(Sweep, EndsAtTheLimitsOfSixteenBitsInsteadOfWrapping)
{
    // A counter wrapping from 32767 to -32768 would still be below the end, and the sweep would go
    // on without finishing.
    EXPECT_THAT(swept(32765, 32767, 1), ElementsAre(32765, 32766, 32767));
    // The next value would be 33037, beyond sixteen bits; the sweep below would likewise reach
    // -32850.
    EXPECT_THAT(swept(31537, 32767, 1500), ElementsAre(31537));
    EXPECT_THAT(swept(-32700, -32768, -150), ElementsAre(-32700));
    EXPECT_THAT(swept(-32767, -32768, -1), ElementsAre(-32767, -32768));
}

TEST(Sweep, StopsAfterTheFirstNoteWhenTheCycleFoundAKey)
{
    EXPECT_THAT(swept(37, 32767, 100, true), ElementsAreArray({37}));
    // 32730 / 100 gives 327 whole steps, plus the first note; the last one is 32737.
    EXPECT_EQ(swept(37, 32767, 100, false).size(), 328u);
}

} // namespace
} // namespace brimtone
