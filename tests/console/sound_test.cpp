// The tone queue on a virtual clock: tone lengths, refusals, when each call returns, and the
// speaker changes that reach the output.
#include "console/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "support/headless.h"

namespace brimtone {
namespace {

using testing::divisor_for;

struct LengthCase {
    float duration_ticks;
    std::uint16_t length_fast_ticks;
};

TEST(ToneLength, FollowsTheRoundingAndTheCaps)
{
    const LengthCase cases[] = {
        // The durations the program uses.
        {0.03f, 1},
        {0.05f, 1},
        {0.07f, 3},
        {0.1f, 3},
        {0.4f, 13},
        {0.5f, 16},
        {1.0f, 33},
        {2.0f, 66},
        {15.0f, 495},
        // Halves go to the even neighbour: 22 * 0.25 = 5.5 and 22 * 0.75 = 16.5.
        {0.25f, 9},
        {0.75f, 24},
        // Too short for a fast tick, and nothing at all.
        {0.01f, 0},
        {0.0f, 0},
        // u is capped at 65535 before the half is added, and the length once more after it.
        {2000.0f, 65535},
        {65535.4f, 65535},
        {2978.5f, 65535},
        {1985.0f, 65505},
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(tone_length_fast_ticks(c.duration_ticks), c.length_fast_ticks) << c.duration_ticks;
}

class SpeakerTest : public ::testing::Test {
protected:
    VirtualClock clock{kTimerHz};
    ToneRecorder log;
    Speaker speaker{clock, log};
    int waits = 0;

    std::optional<ErrorMessage> sound(std::int16_t freq_hz, float duration_ticks)
    {
        return speaker.sound(freq_hz, duration_ticks, [this] { ++waits; });
    }
};

TEST_F(SpeakerTest, ThreeLongTonesPlayAsOneWhileTheProgramGoesOn)
{
    const TimerClocks called = clock.now();
    const TimerClocks length = 600 * kFastTickClocks; // 18.2 ticks: u = 400
    ASSERT_EQ(sound(440, 18.2f), std::nullopt);
    ASSERT_EQ(sound(440, 18.2f), std::nullopt);
    EXPECT_EQ(clock.now(), called);
    ASSERT_EQ(sound(440, 18.2f), std::nullopt);
    // The third call returns when the first tone has one fast tick left.
    const TimerClocks first_start = called + kFastTickClocks;
    EXPECT_EQ(clock.now(), first_start + length - kFastTickClocks);

    const std::uint16_t divisor = divisor_for(440);
    const std::vector<ScheduledTone> expected{{first_start, length, divisor},
                                              {first_start + length, length, divisor},
                                              {first_start + 2 * length, length, divisor}};
    EXPECT_EQ(log.tones(), expected);
    EXPECT_EQ(speaker.idle_at(), first_start + 3 * length);
    EXPECT_TRUE(speaker.playing());
}

TEST_F(SpeakerTest, EachCallReturnsInTheLastFastTickOfTheToneTwoBefore)
{
    const float durations[] = {1.0f, 0.03f, 2.0f, 0.07f, 0.5f, 0.03f, 0.03f, 1.0f, 0.4f, 0.03f};
    const TimerClocks called = clock.now();
    std::vector<TimerClocks> returned;
    for (float duration : durations) {
        ASSERT_EQ(sound(1000, duration), std::nullopt);
        returned.push_back(clock.now());
    }
    const std::vector<ScheduledTone> tones = log.tones();
    ASSERT_EQ(tones.size(), std::size(durations));
    EXPECT_EQ(tones[0].start, called + kFastTickClocks);
    for (std::size_t n = 0; n < tones.size(); ++n) {
        EXPECT_EQ(tones[n].length, tone_length_fast_ticks(durations[n]) * kFastTickClocks) << n;
        if (n > 0) {
            EXPECT_EQ(tones[n].start, tones[n - 1].start + tones[n - 1].length) << "gap before tone " << n;
        }
        TimerClocks expected_return =
            n < 2 ? called : tones[n - 2].start + tones[n - 2].length - kFastTickClocks;
        EXPECT_EQ(returned[n], expected_return) << n;
    }
}

TEST_F(SpeakerTest, TheWaitAnswersTheCallerAtLeastEveryFiftyMilliseconds)
{
    std::vector<TimerClocks> answered;
    auto on_wait = [&] { answered.push_back(clock.now()); };
    speaker.sound(440, 1.0f, on_wait);
    EXPECT_EQ(answered.size(), 1u) << "once even with nothing to wait for";
    speaker.sound(440, 18.2f, on_wait);
    speaker.sound(440, 1.0f, on_wait);
    answered.clear();
    const TimerClocks called = clock.now();
    speaker.sound(440, 1.0f, on_wait);
    ASSERT_GT(clock.now() - called, kTimerHz / 2);
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(answered.front(), called);
    for (std::size_t i = 1; i < answered.size(); ++i)
        EXPECT_LE(answered[i] - answered[i - 1], kTimerHz / 20);
    EXPECT_LE(clock.now() - answered.back(), kTimerHz / 20);
}

struct CallCase {
    std::int16_t freq_hz;
    float duration_ticks;
    std::optional<ErrorMessage> outcome;
    std::uint16_t divisor; // 0: nothing is queued
    std::uint16_t length_fast_ticks;
};

TEST_F(SpeakerTest, RefusesOrPlaysByFrequencyAndDuration)
{
    const float huge = 1e30f;
    const float infinite = std::numeric_limits<float>::infinity();
    const float not_a_number = std::numeric_limits<float>::quiet_NaN();
    const std::optional<ErrorMessage> illegal = ErrorMessage::illegal_function_call;
    const std::optional<ErrorMessage> overflow = ErrorMessage::overflow;
    const std::optional<ErrorMessage> done;
    const CallCase cases[] = {
        {36, 1.0f, illegal, 0, 0},
        {-32768, 0.1f, illegal, 0, 0},
        {-1, 1.0f, illegal, 0, 0},
        {37, 1.0f, done, 32248, 33},
        {32767, 1.0f, done, 36, 33},
        {0, 1.0f, done, 18, 33},
        {2000, 1.0f, done, 596, 33},
        {1000, -1.0f, illegal, 0, 0},
        {1000, -0.001f, illegal, 0, 0},
        {1000, 65535.4f, done, 1193, 65535},
        {1000, 65535.5f, illegal, 0, 0},
        {1000, 2147483520.0f, illegal, 0, 0},
        {1000, 2147483648.0f, overflow, 0, 0},
        {1000, huge, overflow, 0, 0},
        {1000, infinite, overflow, 0, 0},
        {1000, -infinite, illegal, 0, 0},
        {1000, not_a_number, overflow, 0, 0},
        // Too short for a fast tick: nothing happens and the frequency is not looked at.
        {1000, 0.01f, done, 0, 0},
        {5, 0.01f, done, 0, 0},
        {-5, 0.01f, done, 0, 0},
        // Long durations are refused whatever the frequency.
        {5, 70000.0f, illegal, 0, 0},
    };
    for (const CallCase& c : cases) {
        ToneRecorder case_log;
        Speaker case_speaker{clock, case_log};
        int case_waits = 0;
        const TimerClocks called = clock.now();
        std::optional<ErrorMessage> outcome =
            case_speaker.sound(c.freq_hz, c.duration_ticks, [&] { ++case_waits; });
        SCOPED_TRACE(::testing::Message() << c.freq_hz << ", " << c.duration_ticks);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(clock.now(), called);
        if (c.divisor == 0) {
            EXPECT_TRUE(case_log.changes().empty());
            EXPECT_FALSE(case_speaker.playing());
        } else {
            const std::vector<ScheduledTone> expected{
                {called + kFastTickClocks, c.length_fast_ticks * kFastTickClocks, c.divisor}};
            EXPECT_EQ(case_log.tones(), expected);
        }
    }
}

TEST_F(SpeakerTest, ARefusedFrequencyStillWaitsItsTurnFirst)
{
    sound(440, 1.0f);
    sound(440, 1.0f);
    const TimerClocks release = speaker.idle_at() - 34 * kFastTickClocks;
    EXPECT_EQ(sound(20, 1.0f), ErrorMessage::illegal_function_call);
    EXPECT_EQ(clock.now(), release);
    EXPECT_EQ(log.tones().size(), 2u);
}

TEST_F(SpeakerTest, ZeroDurationSilencesAtOnceAndTheNextToneStartsAfresh)
{
    sound(440, 18.2f);
    sound(440, 18.2f);
    clock.advance(100 * kFastTickClocks + 7);
    const TimerClocks stopped = clock.now();
    EXPECT_EQ(sound(5, 0.0f), std::nullopt);
    EXPECT_FALSE(speaker.playing());
    EXPECT_LE(speaker.idle_at(), clock.now());
    ASSERT_FALSE(log.changes().empty());
    EXPECT_EQ(log.changes().back(), (SpeakerChange{stopped, 0}));
    EXPECT_EQ(log.tones().size(), 1u) << "the queued second tone never sounds";

    clock.advance(5);
    const TimerClocks called = clock.now();
    sound(1000, 1.0f);
    sound(1000, 1.0f);
    EXPECT_EQ(clock.now(), called) << "nothing is left to wait for";
    EXPECT_EQ(log.tones()[1].start, called + kFastTickClocks);
}

TEST_F(SpeakerTest, StopCutsTheSoundingToneOff)
{
    sound(440, 1.0f);
    clock.advance(10 * kFastTickClocks);
    speaker.stop();
    const std::vector<ScheduledTone> expected{
        {kTimerHz + kFastTickClocks, 9 * kFastTickClocks, divisor_for(440)}};
    EXPECT_EQ(log.tones(), expected);
    EXPECT_EQ(log.changes().back().divisor, 0);
}

TEST_F(SpeakerTest, ShortTonesFollowEachOtherWithoutGaps)
{
    const TimerClocks called = clock.now();
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(sound(static_cast<std::int16_t>(37 + i), 0.03f), std::nullopt);
    const std::vector<ScheduledTone> tones = log.tones();
    ASSERT_EQ(tones.size(), 300u);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].start, called + static_cast<TimerClocks>(i + 1) * kFastTickClocks) << i;
        EXPECT_EQ(tones[i].length, kFastTickClocks) << i;
        EXPECT_EQ(tones[i].divisor, divisor_for(37 + static_cast<int>(i))) << i;
    }
    // The caller ran two tones ahead: it returned at the start of the second-to-last tone.
    EXPECT_EQ(clock.now(), tones[297].start);
}

// A clock whose sleeps wake late, as a loaded system's do.
class LateWakingClock final : public Clock {
public:
    explicit LateWakingClock(TimerClocks lateness) : lateness_(lateness) {}
    TimerClocks now() const override { return now_; }
    void sleep_until(TimerClocks deadline) override { now_ = std::max(now_, deadline + lateness_); }

private:
    TimerClocks now_ = kTimerHz;
    TimerClocks lateness_;
};

TEST(SpeakerOnALateClock, ALateWakeStillKeepsTheTonesBackToBack)
{
    // Woken 2.5 ms late, just past the tone two before: judged again then, the waiting rule would
    // hold every call for one more tone and the queue would run dry between tones of 3 fast ticks.
    LateWakingClock clock{kFastTickClocks * 3 / 2};
    ToneRecorder log;
    Speaker speaker{clock, log};
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(speaker.sound(1000, 0.1f, [] {}), std::nullopt);
    const std::vector<ScheduledTone> tones = log.tones();
    ASSERT_EQ(tones.size(), 100u);
    for (std::size_t i = 1; i < tones.size(); ++i)
        EXPECT_EQ(tones[i].start, tones[i - 1].start + tones[i - 1].length) << i;
}

// An output that makes its sound `lag` behind the clock, as a sound card's stream does.
class LaggingOutput final : public ToneOutput {
public:
    LaggingOutput(const Clock& clock, TimerClocks lag) : clock_(clock), lag_(lag) {}
    void schedule(SpeakerChange change) override { log.schedule(change); }
    bool silent() const override { return false; }
    bool still_ahead(TimerClocks at) const override { return at >= clock_.now() - lag_; }

    ToneRecorder log;

private:
    const Clock& clock_;
    TimerClocks lag_;
};

TEST(SpeakerOnALateClock, AWakePastTheQueuesEndKeepsNoGapWhileTheOutputIsBehind)
{
    // Woken 4 ms late, after both tones of a fast tick that the rule left queued had ended; woken
    // 6 ms late, the tone queued on waking has ended too before the next call, which comes at once.
    struct Case {
        TimerClocks lateness;
        TimerClocks output_lag;
        bool back_to_back;
    };
    for (const Case c : {Case{kTimerHz * 4 / 1000, kTimerHz / 100, true}, Case{kTimerHz * 4 / 1000, 0, false},
                         Case{kTimerHz * 6 / 1000, kTimerHz / 100, true}}) {
        SCOPED_TRACE(c.lateness);
        LateWakingClock clock{c.lateness};
        LaggingOutput output{clock, c.output_lag};
        Speaker speaker{clock, output};
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(speaker.sound(static_cast<std::int16_t>(200 + i), 0.03f, [] {}), std::nullopt);
        const std::vector<ScheduledTone> tones = output.log.tones();
        ASSERT_EQ(tones.size(), 50u);
        int gaps = 0;
        for (std::size_t i = 1; i < tones.size(); ++i) {
            EXPECT_EQ(tones[i].length, kFastTickClocks) << i;
            if (tones[i].start != tones[i - 1].start + tones[i - 1].length)
                ++gaps;
        }
        if (c.back_to_back)
            EXPECT_EQ(gaps, 0) << "behind by " << c.output_lag;
        else
            EXPECT_GT(gaps, 10) << "an output on the clock plays the late wakes' gaps";
    }
}

// Going on from a late wake as if on time must not swallow a pause the program makes itself.
TEST(SpeakerOnALateClock, APauseOfTheProgramAfterALateWakeStillSounds)
{
    LateWakingClock clock{kTimerHz * 6 / 1000};
    LaggingOutput output{clock, kTimerHz / 100};
    Speaker speaker{clock, output};
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(speaker.sound(300, 0.03f, [] {}), std::nullopt);
    const TimerClocks before_pause = clock.now();
    clock.sleep_until(clock.now() + kTimerHz / 50);
    const TimerClocks pause = clock.now() - before_pause;
    ASSERT_EQ(speaker.sound(600, 0.03f, [] {}), std::nullopt);
    const std::vector<ScheduledTone> tones = output.log.tones();
    ASSERT_EQ(tones.size(), 11u);
    const ScheduledTone& last = tones[9];
    // The program's own time from its return to its next call, then the fast tick of a player
    // that has gone idle.
    EXPECT_GE(tones[10].start - (last.start + last.length), pause - 2 * kFastTickClocks);
}

TEST_F(SpeakerTest, EqualTonesKeepAChangeEach)
{
    sound(1000, 0.03f);
    sound(1000, 0.03f);
    const TimerClocks start = kTimerHz + kFastTickClocks;
    const std::vector<SpeakerChange> expected{
        {start, 1193}, {start + kFastTickClocks, 1193}, {start + 2 * kFastTickClocks, 0}};
    EXPECT_EQ(log.changes(), expected);
}

TEST_F(SpeakerTest, ACallAfterThePlayerWentIdleStartsOneFastTickLater)
{
    sound(440, 1.0f);
    const TimerClocks first_end = speaker.idle_at();
    clock.sleep_until(first_end);
    EXPECT_FALSE(speaker.playing());
    clock.advance(12345);
    const TimerClocks called = clock.now();
    sound(880, 0.5f);
    const std::vector<ScheduledTone> tones = log.tones();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].start + tones[0].length, first_end);
    EXPECT_EQ(tones[1], (ScheduledTone{called + kFastTickClocks, 16 * kFastTickClocks, divisor_for(880)}));
}

TEST_F(SpeakerTest, AToneQueuedAtTheExactEndOfThePreviousOneStartsAfresh)
{
    sound(440, 1.0f);
    clock.sleep_until(speaker.idle_at());
    const TimerClocks called = clock.now();
    sound(440, 1.0f);
    EXPECT_EQ(log.tones().back().start, called + kFastTickClocks);
}

} // namespace
} // namespace brimtone
