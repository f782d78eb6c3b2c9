// The sketches brimtone-render prints, built by avr-g++ and run in simavr: every edge of the
// buzzer's pin held against the `tones` schedule of the same arguments, the short low notes against
// the WAV's swings, and millis() running in the user's own loop().
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "export/arduino_player.h"
#include "support/command_run.h"
#include "support/tones_csv.h"
#include "support/wav_samples.h"

#ifdef BRIMTONE_HAVE_SIMAVR
#include "avr/avr_pin_recorder.h"
#include "avr/pin_schedule.h"
#include "avr/sketch_build.h"
#endif

namespace brimtone {
namespace {

using testing::CommandResult;
using testing::ScratchFolder;

constexpr double kPcTimerHz = 1193180.0;
// What the edges' timing adds to a pitch measured over a few periods, on top of the stated cents.
constexpr double kMeasuredCents = 0.1;

struct Effect {
    const char* letter;
    const char* values;
    int cycles;
};

CommandResult render(const Effect& effect, const std::string& format, const std::string& out = "-")
{
    return testing::run_command({BRIMTONE_RENDER, "--effect", effect.letter, "--values", effect.values,
                                 "--cycles", std::to_string(effect.cycles), "--as", format, "--out", out});
}

#ifdef BRIMTONE_HAVE_SIMAVR
// Timer1 toggles pin 9 itself: simavr places its edges to within two cycles. A change lands on
// Timer2's 2 us count, after the interrupt's entry (Timer0's may be in front of it); a start from
// silence within a millisecond, after the loop's own arithmetic.
constexpr PinTolerance kPin9{.change_cycles = 200, .start_cycles = 16000, .edge_cycles = 6};

struct Played {
    std::vector<PinNote> notes;
    AvrRecording recording;
    PinFigures figures;
    std::string sketch;
};

// Builds `sketch` and runs it for the schedule of `effect` and `extra_seconds` more.
Played play_sketch(const Effect& effect, const std::string& sketch, double extra_seconds,
                   double until_seconds = 0)
{
    Played played;
    played.sketch = sketch;
    const CommandResult csv = render(effect, "tones");
    EXPECT_EQ(csv.status, 0) << csv.errors;
    const std::vector<ScheduledTone> tones = testing::read_tones_csv(csv.out);
    played.notes = pin_notes(tones);
    const double end_clocks =
        tones.empty() ? 0 : static_cast<double>(tones.back().start + tones.back().length);

    ScratchFolder folder{"arduino_sketch"};
    const SketchBuild built = build_sketch(sketch, folder.path(), "effect");
    EXPECT_NE(built.elf, "") << built.errors;
    if (built.elf.empty())
        return played;
    const double seconds = until_seconds > 0 ? until_seconds : end_clocks / kPcTimerHz + extra_seconds;
    played.recording =
        record_avr_pin(built.elf, uno_pin_port(9), static_cast<std::uint64_t>(seconds * kAvrCyclesPerSecond));
    EXPECT_EQ(played.recording.error, "");
    const double until =
        until_seconds > 0 && !played.recording.edges.empty()
            ? seconds * kAvrCyclesPerSecond - static_cast<double>(played.recording.edges[0].cycle)
            : HUGE_VAL;
    played.figures = check_pin_edges(played.recording.edges, played.notes, kPin9, until);
    return played;
}

Played play_effect(const Effect& effect, double until_seconds = 0)
{
    const CommandResult sketch = render(effect, "arduino");
    EXPECT_EQ(sketch.status, 0) << sketch.errors;
    return play_sketch(effect, sketch.out, 0.5, until_seconds);
}

// The sketch's loop() replaced by `loop`, as a user's sketch calls the effect.
std::string with_own_loop(const std::string& sketch, const std::string& loop)
{
    const std::size_t at = sketch.rfind("\nvoid loop()");
    EXPECT_NE(at, std::string::npos);
    return sketch.substr(0, at + 1) + loop;
}
#endif

class ExportedArduino : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef BRIMTONE_HAVE_SIMAVR
        GTEST_SKIP() << "libsimavr is missing (Debian package libsimavr-dev)";
#else
        if (!have_avr_compiler())
            GTEST_SKIP() << "avr-g++ is missing (Debian packages gcc-avr and avr-libc)";
#endif
    }
};

TEST_F(ExportedArduino, PlaysTheScheduleOnThePin)
{
#ifdef BRIMTONE_HAVE_SIMAVR
    // The rise's 742 notes of 3 fast ticks are the long sweep; the timed wait's repeats and
    // two-second pauses, the fall's companions (rounded to even on the chip), click and pause, with
    // a fall rate whose pause is over before the last notes are; short low notes, which only the
    // running half cycle carried across their changes lets sound; durations of 0 (Sound cuts off
    // what sounds and drops the queue) and too short for a fast tick (nothing).
    struct Case {
        Effect effect;
        // How late a start from silence may come: after a pause or a stop the loop calls at once,
        // but where only stops and notes too short to sound come before a note, the Uno works out
        // their arithmetic first, as the screen would.
        double start_us = 100;
    };
    const Case cases[] = {
        {{"R", "330,700", 2}},
        {{"T", "5700,15000", 2}},
        {{"F", "1001,100,1", 2}},
        {{"F", "400,250,20", 2}},
        {{"F", "150,150,37", 2}},
        {{"R", "37,39", 3}},
        {{"G", "37,100", 1}},
        {{"S", "200,203,0", 1}},
        {{"S", "200,230,.0001", 1}},
        {{"P", "600,1600,0", 1}},
        {{"P", "600,1600,.0001", 1}},
        {{"F", "400,100,0", 2}, 1000},
        {{"F", "400,100,.0001", 2}, 1000},
        {{"N", "440,0", 2}},
        {{"N", "440,.0001", 2}},
        {{"N", "440,1", 3}},
    };
    for (const Case& c : cases) {
        const Effect& effect = c.effect;
        SCOPED_TRACE(std::string(effect.letter) + " " + effect.values);
        const Played played = play_effect(effect);
        EXPECT_EQ(played.recording.serial, "");
        EXPECT_LT(played.figures.worst_start_us, c.start_us);
        EXPECT_EQ(played.figures.fault, "");
        std::smatch stated;
        ASSERT_TRUE(
            std::regex_search(played.sketch, stated, std::regex("pitches sound within ([0-9.]+) cents")));
        EXPECT_LE(played.figures.worst_cents, std::stod(stated[1]) + kMeasuredCents);
        std::printf(
            "%s %s x%d: %zu edges, %zu toggles, worst %.3f cents, change %.2f us, start %.2f us, edge "
            "%.0f cycles\n",
            effect.letter, effect.values, effect.cycles, played.figures.edges, played.figures.toggles.size(),
            played.figures.worst_cents, played.figures.worst_change_us, played.figures.worst_start_us,
            played.figures.worst_edge_cycles);
    }
#endif
}

// Where the WAV's wave swings, so does the pin: a new pitch takes over the running half cycle.
TEST_F(ExportedArduino, ShortLowNotesSwingAsTheWaveDoes)
{
#ifdef BRIMTONE_HAVE_SIMAVR
    const Effect effects[] = {{"R", "37,39", 3}, {"G", "37,100", 1}, {"R", "37,60", 1}};
    for (const Effect& effect : effects) {
        SCOPED_TRACE(std::string(effect.letter) + " " + effect.values);
        ScratchFolder folder{"arduino_wav"};
        const std::string wav = (folder.path() / "effect.wav").string();
        const CommandResult rendered = render(effect, "wav", wav);
        ASSERT_EQ(rendered.status, 0) << rendered.errors;
        std::ifstream file(wav, std::ios::binary);
        const std::vector<float> samples = testing::wav_samples(
            std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
        // The swings between the wave's high and low levels (0.25 of full scale), past a margin for
        // the band-limited steps' ringing.
        std::vector<double> swings_ms;
        int side = 0;
        bool started = false;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const int now = samples[i] > 0.08f ? 1 : samples[i] < -0.08f ? -1 : 0;
            if (now == 0)
                continue;
            if (started && now != side)
                swings_ms.push_back(static_cast<double>(i) * 1000.0 / 48000.0);
            side = now;
            started = true;
        }
        const Played played = play_effect(effect);
        EXPECT_EQ(played.figures.fault, "");
        std::vector<double> toggles_ms;
        for (double cycle : played.figures.toggles)
            toggles_ms.push_back(cycle * 1000.0 / kAvrCyclesPerSecond);
        ASSERT_EQ(toggles_ms.size(), swings_ms.size());
        ASSERT_FALSE(toggles_ms.empty());
        std::smatch stated;
        ASSERT_TRUE(
            std::regex_search(played.sketch, stated, std::regex("pitches sound within ([0-9.]+) cents")));
        const double stretch = std::exp2(std::stod(stated[1]) / 1200) - 1;
        double worst_ms = 0;
        for (std::size_t i = 0; i < toggles_ms.size(); ++i) {
            // The swing is found a sample or two past the edge, where the wave passes the threshold;
            // the chip's pitch, a few cents off the PC's, moves the wave on by as much.
            EXPECT_NEAR(toggles_ms[i], swings_ms[i], 0.06 + stretch * swings_ms[i]) << "swing " << i;
            worst_ms = std::max(worst_ms, std::abs(toggles_ms[i] - swings_ms[i]));
        }
        std::printf("%s %s x%d: %zu swings in the WAV and on the pin, at most %.3f ms apart\n", effect.letter,
                    effect.values, effect.cycles, toggles_ms.size(), worst_ms);
    }
#endif
}

// The sketch leaves Timer0 to the user: millis() runs on in a loop() of their own that calls the
// effect, and the pin plays the schedule meanwhile.
TEST_F(ExportedArduino, MillisRunsWhileTheEffectPlays)
{
#ifdef BRIMTONE_HAVE_SIMAVR
    const Effect effect{"T", "5700,15000", 1};
    const CommandResult sketch = render(effect, "arduino");
    ASSERT_EQ(sketch.status, 0) << sketch.errors;
    ASSERT_THAT(sketch.out, ::testing::HasSubstr("\nvoid timed_wait_effect()\n"));
    const std::string loop = R"(unsigned long millis();
void delay(unsigned long ms);

static void send(unsigned long n)
{
  UBRR0 = 103;
  UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);
  UCSR0B = 1 << TXEN0;
  for (uint8_t i = 0; i < 4; ++i) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = (uint8_t)(n >> (8 * i));
  }
}

void loop()
{
  static uint8_t runs = 0;
  static unsigned long took[2];
  if (runs == 2)
    return;
  unsigned long before = millis();
  timed_wait_effect();
  pc_drain();
  took[runs++] = millis() - before;
  if (runs == 2) {
    send(took[0]);
    send(took[1]);
  }
}
)";
    const CommandResult csv = render(effect, "tones");
    const std::vector<ScheduledTone> tones = testing::read_tones_csv(csv.out);
    ASSERT_FALSE(tones.empty());
    const double cycle_ms =
        static_cast<double>(tones.back().start + tones.back().length) * 1000.0 / kPcTimerHz;
    const Played played = play_sketch({"T", "5700,15000", 2}, with_own_loop(sketch.out, loop), 0.5);
    EXPECT_EQ(played.figures.fault, "");
    ASSERT_EQ(played.recording.serial.size(), 8U);
    for (int run = 0; run < 2; ++run) {
        std::uint32_t ms = 0;
        for (int i = 0; i < 4; ++i)
            ms |= static_cast<std::uint32_t>(static_cast<unsigned char>(played.recording.serial[run * 4 + i]))
                  << (8 * i);
        // The first run also holds the fast tick before its first note.
        EXPECT_NEAR(ms, cycle_ms, 3.0) << run;
        std::printf("run %d: millis() advanced %u ms over a cycle of %.3f ms\n", run, ms, cycle_ms);
    }
#endif
}

// With --cycles 0 the sketch plays the effect for ever, as the screen does until a key.
TEST_F(ExportedArduino, ZeroCyclesPlaysForEver)
{
#ifdef BRIMTONE_HAVE_SIMAVR
    const CommandResult sketch = render({"R", "330,400", 0}, "arduino");
    ASSERT_EQ(sketch.status, 0) << sketch.errors;
    EXPECT_THAT(sketch.out, ::testing::Not(::testing::HasSubstr("kCycles")));
    const Played played = play_sketch({"R", "330,400", 5}, sketch.out, 0, 1.0);
    EXPECT_EQ(played.figures.fault, "");
    EXPECT_GT(played.figures.toggles.size(), 500U);
#endif
}

// The pin is the sketch's to edit; one the player cannot drive stops the build with the reason.
TEST_F(ExportedArduino, AnEditedPinTheUnoCannotUseIsACompileError)
{
#ifdef BRIMTONE_HAVE_SIMAVR
    const CommandResult sketch = render({"R", "330,340", 1}, "arduino");
    ASSERT_EQ(sketch.status, 0) << sketch.errors;
    ScratchFolder folder{"arduino_pin"};
    for (const char* pin : {"1", "20"}) {
        const std::string edited = std::regex_replace(sketch.out, std::regex("\n#define BUZZER_PIN 9\n"),
                                                      std::string("\n#define BUZZER_PIN ") + pin + "\n");
        const SketchBuild built = build_sketch(edited, folder.path(), "effect");
        EXPECT_EQ(built.elf, "") << pin;
        EXPECT_THAT(built.errors, ::testing::HasSubstr("BUZZER_PIN must be 2 to 19")) << pin;
    }
#endif
}

} // namespace
} // namespace brimtone
