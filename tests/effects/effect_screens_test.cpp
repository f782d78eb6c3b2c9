// The nine effect screens run whole on a headless console: values typed at the prompts, keys at
// chosen moments, and what was drawn and heard checked against the worked examples.
#include "effects/effects.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/runtime.h"
#include "effects/registry.h"
#include "support/framed_screen.h"
#include "support/headless.h"
#include "support/screen_text.h"

namespace brimtone {
namespace {

using testing::divisor_for;
using ::testing::ElementsAreArray;
using testing::framed_screen;
using testing::Headless;
using testing::ModelScreen;
using testing::row_text;

using EffectScreen = void (*)(Console&);

// A tone as the tests speak of it: the frequency asked for and its length in fast ticks.
struct Note {
    int freq_hz = 0;
    TimerClocks length_fast_ticks = 0;

    friend bool operator==(const Note& a, const Note& b)
    {
        return divisor_for(a.freq_hz) == divisor_for(b.freq_hz) && a.length_fast_ticks == b.length_fast_ticks;
    }
    friend void PrintTo(const Note& note, std::ostream* out)
    {
        *out << note.freq_hz << " Hz/" << note.length_fast_ticks;
    }
};

// Heard tones with the frequency that gives each divisor, so failures read in hertz.
std::vector<Note> heard_notes(const ToneRecorder& log)
{
    std::vector<Note> notes;
    for (const ScheduledTone& tone : log.tones())
        notes.push_back({static_cast<int>(kTimerHz / tone.divisor), tone.length / kFastTickClocks});
    return notes;
}

std::vector<Note> notes_of(const std::vector<int>& freqs_hz, TimerClocks length_fast_ticks)
{
    std::vector<Note> notes;
    for (int f : freqs_hz)
        notes.push_back({f, length_fast_ticks});
    return notes;
}

std::vector<Note> repeated(const std::vector<Note>& group, int times)
{
    std::vector<Note> notes;
    for (int i = 0; i < times; ++i)
        notes.insert(notes.end(), group.begin(), group.end());
    return notes;
}

std::string screen_text(const Screen& screen)
{
    std::string text;
    for (int row = 1; row <= kScreenRows; ++row)
        text += row_text(screen, row) + "\n";
    return text;
}

// A screen run with every answer typed at once and the ending keys at moments after it.
struct ScreenRun {
    Headless headless;
    TimerClocks typed_at = headless.clock.now();

    void type(std::string_view script, TimerClocks after = 0)
    {
        testing::type(headless, script, typed_at + after);
    }
    void play(EffectScreen screen) { screen(headless.console); }
    std::vector<Note> notes() const { return heard_notes(headless.tone); }
};

template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case>& param_info)
{
    return param_info.param.name;
}

// --- One cycle of each effect, from its screen's own example ---------------------------------

struct CycleCase {
    const char* name;
    EffectScreen screen;
    const char* answers;
    // When the ending key comes, after the answers: 0 has it waiting as the loop starts.
    TimerClocks key_after;
    std::size_t count;
    std::vector<Note> first;
    std::vector<Note> last;
};

class EffectCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(EffectCycle, SoundsTheExampleOnce)
{
    const CycleCase& c = GetParam();
    ScreenRun run;
    run.type(c.answers);
    run.type("x", c.key_after);
    run.play(c.screen);
    std::vector<Note> notes = run.notes();
    ASSERT_EQ(notes.size(), c.count);
    EXPECT_THAT(std::vector<Note>(notes.begin(), notes.begin() + static_cast<long>(c.first.size())),
                ElementsAreArray(c.first));
    EXPECT_THAT(std::vector<Note>(notes.end() - static_cast<long>(c.last.size()), notes.end()),
                ElementsAreArray(c.last));
}

// A key one fast tick into the first cycle lets it play whole, and the next cycle then sounds
// only its first note: the way to hear one whole cycle of the effects that test the key per note.
constexpr TimerClocks kDuringFirstCycle = kFastTickClocks;

INSTANTIATE_TEST_SUITE_P(
    Examples, EffectCycle,
    ::testing::Values(CycleCase{"Rising", RisingEffect, "37\r39\r", 0, 3, notes_of({37, 38, 39}, 3), {}},
                      CycleCase{"RisingWide", RisingEffect, "37\r2000\r", 0, 1964, notes_of({37, 38}, 3),
                                notes_of({1999, 2000}, 3)},
                      CycleCase{"Fading",
                                FadingEffect,
                                "4000\r100\r.03\r",
                                0,
                                27 * 3 + 1,
                                notes_of({4000, 2037, 1370, 3850, 1962, 1320}, 1),
                                {{250, 1}, {162, 1}, {120, 1}, {100, 1}, {87, 1}, {70, 1}, {30000, 3}}},
                      CycleCase{"Pulse", PulseEffect, "600\r1600\r.5\r", kDuringFirstCycle, 7,
                                notes_of({600, 800, 1000, 1200, 1400, 1600}, 16), notes_of({1600, 600}, 16)},
                      CycleCase{"Siren", SirenEffect, "200\r1000\r15\r", 0, 2 * 801 + 1,
                                notes_of({200, 201}, 3), notes_of({201, 200}, 3)},
                      CycleCase{"Burst", BurstEffect, "500\r3000\r", kDuringFirstCycle, 26 + 1,
                                notes_of({500, 600}, 3), notes_of({2900, 3000, 500}, 3)},
                      CycleCase{"Gradual", GradualRiseEffect, "37\r1000\r", 0, 2892,
                                notes_of({37, 74, 111, 38, 76, 114}, 3),
                                notes_of({999, 1998, 2997, 1000, 2000, 3000}, 3)},
                      CycleCase{"Timed", TimedWaitEffect, "5700\r15000\r", 0, 140,
                                repeated(notes_of({5700, 7200, 8700, 10200, 11700, 13200, 14700}, 16), 2),
                                notes_of({13200, 14700}, 16)},
                      CycleCase{"Warble", WarblePauseEffect, "523.25\r659.26\r", 0, 60,
                                notes_of({523, 659, 523}, 13), notes_of({659, 523, 659}, 13)}),
    CaseName<CycleCase>);

TEST(EffectCycle, SirenHoldsTheTopForThePeakPauseBetweenRiseAndFall)
{
    ScreenRun run;
    run.type("200\r1000\r15\rx");
    run.play(SirenEffect);
    std::vector<Note> notes = run.notes();
    ASSERT_EQ(notes.size(), 1603u);
    EXPECT_THAT(
        std::vector<Note>(notes.begin() + 799, notes.begin() + 804),
        ElementsAreArray({Note{999, 3}, Note{1000, 3}, Note{1000, 495}, Note{1000, 3}, Note{999, 3}}));
}

TEST(EffectCycle, NormalSoundPlaysEachPairOnceUntilQ)
{
    ScreenRun run;
    run.type("440.5\r1\r{F1}441.5\r2\rx32768\r.5\rq");
    run.play(NormalSound);
    EXPECT_THAT(run.notes(), ElementsAreArray({Note{440, 33}, Note{442, 66}, Note{37, 16}}));
    EXPECT_TRUE(run.headless.keys.done());
}

TEST(EffectCycle, NormalSoundWithAnEmptyDurationSoundsNothingAndStillWaitsForTheKey)
{
    ScreenRun run;
    run.type("440\r\r");
    run.type("Q", kTimerHz);
    run.play(NormalSound);
    EXPECT_TRUE(run.notes().empty());
    // The choice lines stand, so the screen waits for the key.
    EXPECT_NE(row_text(run.headless.session.screen(), 16), "");
    EXPECT_GE(run.headless.clock.now(), run.typed_at + kTimerHz);
}

// The multiples of a fundamental whose double or triple lies above the speaker's range fall by
// octaves into it.
TEST(EffectCycle, GradualRiseFoldsHighMultiplesDownByOctaves)
{
    struct Case {
        const char* answers;
        std::vector<int> freqs_hz;
    };
    const Case cases[] = {
        {"10922\r\rx", {10922, 21844, 32766}},
        {"10923\r\rx", {10923, 21846, 16384}},
        {"16384\r\rx", {16384, 16384, 24576}},
        {"32767\r\rx", {32767, 32767, 24575}},
    };
    for (const Case& c : cases) {
        ScreenRun run;
        run.type(c.answers);
        run.play(GradualRiseEffect);
        EXPECT_THAT(run.notes(), ElementsAreArray(notes_of(c.freqs_hz, 3))) << c.answers;
    }
}

// --- The clamps, seen where the user meets them: the reminder line and the notes -----------------

struct ClampCase {
    const EffectEntry* entry;
    const char* answers;
    // The start that the reminder line shows after the clamp, unrounded; none for the warble,
    // which has no reminder.
    std::optional<double> shown_start_hz;
    std::vector<Note> cycle;
};

// One step of the fading sweep at a fall rate of 1 tick: the note, its companions, and the click
// below 200 Hz.
std::vector<Note> fading_step(int f, int half, int third)
{
    std::vector<Note> notes = notes_of({f, half, third}, 33);
    if (f < 200)
        notes.push_back({30000, 3});
    return notes;
}

std::vector<Note> joined(std::vector<Note> a, const std::vector<Note>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Clamps, ShapeWhatIsShownAndPlayed)
{
    // The rising screen once for each clamp and once for the rounding (frame_test holds the
    // clamps' own tables); the other screens for the clamps of their own.
    const ClampCase cases[] = {
        {&kRisingEntry, "36.99\r40\r", 37, notes_of({37, 38, 39, 40}, 3)},
        {&kRisingEntry, "40\r39.99\r", 40, notes_of({40}, 3)},
        {&kRisingEntry, "37.5\r40\r", 37.5, notes_of({38, 39, 40}, 3)},
        {&kBurstEntry, "20\r150\r", 37, notes_of({37}, 3)},
        {&kPulseEntry, "37\r32767\r0\r", 37, {}},
        {&kSirenEntry, "200.4\r200.6\r2\r", 200.4, {{200, 3}, {201, 3}, {201, 66}, {201, 3}, {200, 3}}},
        {&kFadingEntry, "40000\r8800\r1\r", 9000,
         joined(fading_step(9000, 4537, 3037), fading_step(8850, 4462, 2987))},
        {&kFadingEntry, "32767\r32767\r1\r", 32767, fading_step(32767, 16420, 10959)},
        {&kFadingEntry, "37\r37\r1\r", 37, fading_step(37, 56, 49)},
        {&kFadingEntry, "39\r\r1\r", 39, fading_step(39, 56, 50)},
        {&kFadingEntry, "300\r10\r1\r", 300, joined(fading_step(300, 187, 137), fading_step(150, 112, 87))},
        {&kFadingEntry, "300\r5000\r1\r", 300, joined(fading_step(300, 187, 137), fading_step(150, 112, 87))},
        {&kFadingEntry, "20\r20\r1\r", 20, {}},
        {&kWarblePauseEntry, "20\r32768\r", std::nullopt, notes_of(std::vector<int>(60, 37), 13)},
        {&kWarblePauseEntry, "659\r523\r", std::nullopt, repeated(notes_of({659, 523}, 13), 30)},
    };
    for (const ClampCase& c : cases) {
        ScreenRun run;
        run.type(std::string(c.answers) + "x");
        run.play(c.entry->procedure);
        if (c.shown_start_hz) {
            const ReminderPlace& reminder = *c.entry->layout->reminder;
            ModelScreen shown;
            shown.reminder(reminder, *c.shown_start_hz);
            EXPECT_EQ(row_text(run.headless.session.screen(), reminder.row) + "\n",
                      shown.row_text(reminder.row))
                << c.answers;
        }
        EXPECT_THAT(run.notes(), ElementsAreArray(c.cycle)) << c.answers;
    }
}

// --- The play loop's key rules --------------------------------------------------------------------

TEST(PlayLoop, AKeyWaitingAsPulseAndBurstStartSoundsOnlyTheFirstNote)
{
    ScreenRun pulse;
    pulse.type("600\r1600\r.5\rx");
    pulse.play(PulseEffect);
    EXPECT_THAT(pulse.notes(), ElementsAreArray(notes_of({600}, 16)));

    ScreenRun burst;
    burst.type("500\r3000\r{F1}");
    burst.play(BurstEffect);
    EXPECT_THAT(burst.notes(), ElementsAreArray(notes_of({500}, 3)));
}

TEST(PlayLoop, AKeyDuringACycleLetsOneMoreCyclePlayAndASecondKeyWaitsForTheMenu)
{
    ScreenRun run;
    run.type("37\r39\r");
    run.type("{Up}m", kDuringFirstCycle);
    run.play(RisingEffect);
    EXPECT_THAT(run.notes(), ElementsAreArray(repeated(notes_of({37, 38, 39}, 3), 2)));
    EXPECT_EQ(run.headless.console.Inkey(), "m");
}

struct PauseCase {
    const char* name;
    EffectScreen screen;
    const char* answers;
    std::size_t cycle_notes;
    int pause_ticks;
    // A moment inside the first cycle's pause, after the answers.
    TimerClocks in_pause_after;
};

class ClosingPause : public ::testing::TestWithParam<PauseCase> {};

TEST_P(ClosingPause, AKeyInThePauseEndsItAndTheNextCycleIsTheLast)
{
    const PauseCase& c = GetParam();
    ScreenRun run;
    run.type(c.answers);
    run.type("x", c.in_pause_after);
    run.play(c.screen);
    std::vector<ScheduledTone> tones = run.headless.tone.tones();
    ASSERT_EQ(tones.size(), 2 * c.cycle_notes);
    TimerClocks second_cycle_starts = tones[c.cycle_notes].start - (run.typed_at + c.in_pause_after);
    EXPECT_GE(second_cycle_starts, 0);
    EXPECT_LE(second_cycle_starts, 2 * kFastTickClocks);
}

TEST_P(ClosingPause, AKeyBeforeThePauseDoesNotShortenIt)
{
    const PauseCase& c = GetParam();
    ScreenRun run;
    run.type(c.answers);
    run.type("x", kDuringFirstCycle);
    run.play(c.screen);
    std::vector<ScheduledTone> tones = run.headless.tone.tones();
    ASSERT_EQ(tones.size(), 2 * c.cycle_notes);
    const ScheduledTone& last = tones[c.cycle_notes - 1];
    // The pause begins while the cycle's last two notes still sound.
    TimerClocks gap = tones[c.cycle_notes].start - (last.start + last.length);
    EXPECT_GE(gap, (c.pause_ticks - 1) * kClockTickClocks - 2 * last.length - kFastTickClocks);
    EXPECT_LE(gap, c.pause_ticks * kClockTickClocks + kFastTickClocks);
}

INSTANTIATE_TEST_SUITE_P(
    Effects, ClosingPause,
    ::testing::Values(PauseCase{"Fading", FadingEffect, "4000\r100\r.03\r", 82, 18, kTimerHz / 2},
                      PauseCase{"Timed", TimedWaitEffect, "5700\r15000\r", 140, 36, 5 * kTimerHz},
                      PauseCase{"Warble", WarblePauseEffect, "523.25\r659.26\r", 60, 36, 2 * kTimerHz}),
    CaseName<PauseCase>);

// Silent cycles take no time at all, so the loop must wait for the key rather than spin (a spin
// never lets the virtual clock reach the key and hangs here).
TEST(PlayLoop, SilentPulsesPassUntilAKeyWithoutSpinning)
{
    ScreenRun run;
    run.type("600\r1600\r0\r");
    run.type("x", 5 * kTimerHz);
    run.play(PulseEffect);
    EXPECT_TRUE(run.notes().empty());
    EXPECT_GE(run.headless.clock.now(), run.typed_at + 5 * kTimerHz);
    EXPECT_LT(run.headless.clock.now(), run.typed_at + 5 * kTimerHz + kTimerHz / 10);
}

TEST(PlayLoop, ANegativeTypedDurationStopsTheProgramWithTheErrorReport)
{
    ScreenRun run;
    run.type("600\r1600\r-1\r");
    run.type("x", kTimerHz);
    EXPECT_THROW(run.play(PulseEffect), ProgramEnd);
    EXPECT_NE(screen_text(run.headless.session.screen()).find("Illegal function call"), std::string::npos);
}

TEST(PlayLoop, AFadingStartTooLowForSixteenBitsStopsTheFirstCycleWithOverflow)
{
    ScreenRun run;
    run.type("-40000\r\r.03\r");
    run.type("x", kTimerHz);
    EXPECT_THROW(run.play(FadingEffect), ProgramEnd);
    std::string screen = screen_text(run.headless.session.screen());
    EXPECT_NE(screen.find("BELOW-40000"), std::string::npos);
    EXPECT_NE(screen.find("Overflow"), std::string::npos);
}

// --- What each screen shows ----------------------------------------------------------------------

std::string typed(const std::vector<std::string>& answers)
{
    std::string keys;
    for (const std::string& answer : answers)
        keys += answer + "\r";
    return keys + "x";
}

void expect_yellow_on_blue(const Screen& screen, const char* what)
{
    EXPECT_EQ(screen.cell(25, 80), (Cell{' ', 14, 1, false})) << what;
    EXPECT_EQ(screen.border(), 1) << what;
}

// Each screen of the frame shows the texts of its registry entry at their places, the answers
// after the prompts, and nothing else, in yellow on blue on a colour monitor.
TEST(ScreenLayout, EveryFramedScreenShowsItsLayoutAndTheAnswers)
{
    const std::pair<char, std::vector<std::string>> answers[] = {
        {'R', {"37", "39"}},          {'F', {"4000", "100", ".03"}}, {'P', {"600", "1600", ".5"}},
        {'S', {"200", "1000", "15"}}, {'B', {"500", "3000"}},        {'G', {"37", "40"}},
        {'T', {"5700", "15000"}},     {'W', {"523.25", "659.26"}},
    };
    std::size_t framed = 0;
    for (const EffectEntry* entry : effect_screens()) {
        if (entry->layout == nullptr)
            continue;
        ++framed;
        const auto* found = std::find_if(std::begin(answers), std::end(answers),
                                         [&](const auto& a) { return a.first == entry->letter; });
        ASSERT_NE(found, std::end(answers)) << entry->title;
        ScreenRun run;
        run.headless.console.set_colour_monitor(-1);
        run.type(typed(found->second));
        run.play(entry->procedure);
        const Screen& screen = run.headless.session.screen();
        EXPECT_EQ(screen_text(screen), framed_screen(*entry->layout, found->second)) << entry->title;
        expect_yellow_on_blue(screen, entry->title.data());
    }
    EXPECT_EQ(framed, std::size(answers));
}

// A first prompt that stays on its line asks again one row lower after "Redo from start", at
// column 1, and the reminder is written over the new answer.
TEST(ScreenLayout, ARejectedFirstAnswerIsAskedAgainBelowAndTheReminderCoversIt)
{
    const EffectLayout& layout = *kBurstEntry.layout;
    ASSERT_EQ(layout.first.stay, StayOnLine::yes);
    ScreenRun run;
    run.type("1,2\r500\r3000\rx");
    run.play(BurstEffect);

    ModelScreen model;
    model.texts(layout);
    model.prompt(layout.first, "1,2");
    model.write(layout.first.row + 1, 1, "Redo from start");
    model.prompt({layout.first.row + 2, 1, layout.first.prompt}, "500");
    model.reminder(*layout.reminder, 500);
    model.prompt(layout.second, "3000");
    EXPECT_EQ(screen_text(run.headless.session.screen()), model.text());
}

// The plain tone's screen asks on every pass at the same places, each answer over the last.
TEST(ScreenLayout, NormalSoundsSecondPassAnswersStandWhereTheFirstPasssStood)
{
    ScreenRun first;
    first.headless.console.set_colour_monitor(-1);
    first.type("440\r1\rq");
    first.play(NormalSound);
    ScreenRun second;
    second.headless.console.set_colour_monitor(-1);
    second.type("32767\r.5\rx5\r2\rQ");
    second.play(NormalSound);

    const Screen& once = first.headless.session.screen();
    const Screen& twice = second.headless.session.screen();
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string expected = row_text(once, row);
        if (row == 10)
            expected.replace(expected.size() - 3, 3, "5");
        if (row == 12)
            expected.replace(expected.size() - 1, 1, "2");
        EXPECT_EQ(row_text(twice, row), expected) << "row " << row;
    }
    EXPECT_NE(row_text(once, 10).find("? 440"), std::string::npos);
    EXPECT_NE(row_text(once, 12).find("? 1"), std::string::npos);
    expect_yellow_on_blue(once, "first pass");
    expect_yellow_on_blue(twice, "second pass");
}

TEST(ScreenLayout, OnAMonochromeMonitorTheColoursInForceStay)
{
    const std::pair<EffectScreen, const char*> screens[] = {
        {NormalSound, "440\r1\rq"},   {RisingEffect, "\r\rx"},    {FadingEffect, "\r\r\rx"},
        {PulseEffect, "\r\r\rx"},     {SirenEffect, "\r\r\rx"},   {BurstEffect, "\r\rx"},
        {GradualRiseEffect, "\r\rx"}, {TimedWaitEffect, "\r\rx"}, {WarblePauseEffect, "\r\rx"},
    };
    for (auto [screen, keys] : screens) {
        ScreenRun run;
        run.headless.console.Color(4, 6, 3);
        run.type(keys);
        run.play(screen);
        EXPECT_EQ(run.headless.session.screen().cell(25, 80), (Cell{' ', 4, 6, false})) << keys;
        EXPECT_EQ(run.headless.session.screen().border(), 3) << keys;
    }
}

} // namespace
} // namespace brimtone
