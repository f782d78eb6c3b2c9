// The sketch's player built by avr-gcc and run in simavr: the pitches and note starts read back
// from the pin, the lengths the chip computes, and what it says when Sound refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/sound.h"
#include "export/arduino_player.h"

#ifdef BRIMTONE_HAVE_SIMAVR
#include "avr/avr_pin_recorder.h"
#include "avr/pin_schedule.h"
#include "avr/sketch_build.h"
#endif

namespace brimtone {
namespace {

constexpr double kPcTimerHz = 1193180.0;

#ifdef BRIMTONE_HAVE_SIMAVR
#define BRIMTONE_NEED_SIMAVR()
#else
#define BRIMTONE_NEED_SIMAVR() GTEST_SKIP() << "libsimavr is missing (Debian package libsimavr-dev)"
#endif

class ArduinoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(BRIMTONE_AVR_GXX).empty())
            GTEST_SKIP() << "avr-g++ is missing (Debian packages gcc-avr and avr-libc)";
        char pattern[] = "/tmp/brimtone-avr-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

#ifdef BRIMTONE_HAVE_SIMAVR
    // The sketch's firmware; empty, with the compiler's complaint, on failure.
    std::string build(const ArduinoSketch& sketch, const std::string& name)
    {
        SketchBuild built = build_sketch(arduino_sketch_text(sketch), dir_, name);
        if (built.elf.empty())
            ADD_FAILURE() << "avr-g++ failed:\n" << built.errors;
        return built.elf;
    }
#endif

    std::filesystem::path dir_;
};

// One note of the proof's cycle: a pc_sound() call.
struct ProofNote {
    std::int16_t freq_hz = 0;
    float duration_ticks = 0;
};

std::vector<ProofNote> proof_cycle()
{
    std::vector<ProofNote> notes;
    // A rising run of short notes: each lasts 3 fast ticks, so every start after the first is
    // the sum of lengths of 6144 timer clocks, which are no whole number of the chip's cycles.
    for (int i = 0; i < 50; ++i)
        notes.push_back({static_cast<std::int16_t>(400 + 60 * i), 0.07f});
    notes.push_back({0, 0.5f});
    // The lowest and highest pitches: Timer1's two prescalers, and the change between them.
    notes.push_back({37, 1.0f});
    notes.push_back({32767, 1.0f});
    notes.push_back({50, 0.05f});
    // The same pitch twice sounds as one tone.
    notes.push_back({1000, 2.0f});
    notes.push_back({1000, 0.4f});
    notes.push_back({2000, 0.1f});
    return notes;
}

ArduinoSketch proof_sketch(int pin)
{
    ArduinoSketch sketch;
    sketch.heading = {"A rising run and the extremes, to measure the player."};
    sketch.pin = pin;
    sketch.constants = {{"const float", "kShortTicks", arduino_float_literal(0.07f), ""}};
    sketch.loop_body = {"for (int16_t f = 400; f < 400 + 50 * 60; f += 60)",
                        "  pc_sound(f, kShortTicks);",
                        "pc_sound(0, 0.5f);",
                        "pc_sound(37, 1.0f);",
                        "pc_sound(32767, 1.0f);",
                        "pc_sound(50, 0.05f);",
                        "pc_sound(1000, 2.0f);",
                        "pc_sound(1000, 0.4f);",
                        "pc_sound(2000, 0.1f);"};
    return sketch;
}

// `cycles` cycles back to back, as loop() plays them.
std::vector<ScheduledTone> proof_schedule(int cycles)
{
    std::vector<ScheduledTone> tones;
    TimerClocks at = 0;
    for (int cycle = 0; cycle < cycles; ++cycle)
        for (const ProofNote& note : proof_cycle()) {
            const TimerClocks length = TimerClocks{tone_length_fast_ticks(note.duration_ticks)} * 2048;
            tones.push_back(
                {at, length,
                 note.freq_hz == 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(1193180 / note.freq_hz)});
            at += length;
        }
    return tones;
}

TEST(ArduinoPlayerHost, PitchesAndLiterals)
{
    // Prescaler 1 up to divisor 9774, 8 above: the top always fits 16 bits and is the nearest.
    for (std::uint32_t divisor = 18; divisor <= 65535; ++divisor) {
        Timer1Tone tone = arduino_tone_for(static_cast<std::uint16_t>(divisor));
        double exact_counts = 16e6 * divisor / (2 * kPcTimerHz) / tone.prescaler;
        ASSERT_LE(std::abs(tone.top + 1 - exact_counts), 0.5) << divisor;
    }
    double worst = arduino_worst_cents();
    EXPECT_GT(worst, 0.1);
    EXPECT_LT(worst, 5.0);
    for (float value : {0.07f, 0.1f, 1.0f, 15.0f, 1e-7f, 65535.4f, 3.4e38f})
        EXPECT_EQ(std::strtof(arduino_float_literal(value).c_str(), nullptr), value)
            << arduino_float_literal(value);
    EXPECT_EQ(arduino_float_literal(2.0f), "2.0f");
    EXPECT_FALSE(arduino_pin_problem(8));
    EXPECT_FALSE(arduino_pin_problem(19));
    EXPECT_TRUE(arduino_pin_problem(1));
    EXPECT_TRUE(arduino_pin_problem(20));
}

class ArduinoPlayerPinTest : public ArduinoPlayerTest, public ::testing::WithParamInterface<int> {};

// Pins 9 and 10 are toggled by Timer1 itself, 8 and 14 by its compare interrupt, which Timer0's
// (the core's millis()) holds up now and then.
TEST_P(ArduinoPlayerPinTest, LongRunKeepsPitchAndSchedule)
{
    BRIMTONE_NEED_SIMAVR();
#ifdef BRIMTONE_HAVE_SIMAVR
    const int pin = GetParam();
    std::string elf = build(proof_sketch(pin), "proof");
    ASSERT_FALSE(elf.empty());
    constexpr double kRunSeconds = 20;
    AvrRecording recording =
        record_avr_pin(elf, uno_pin_port(pin), static_cast<std::uint64_t>(kRunSeconds * kAvrCyclesPerSecond));
    ASSERT_TRUE(recording.error.empty()) << recording.error;
    ASSERT_FALSE(recording.halted) << recording.serial;
    ASSERT_FALSE(recording.edges.empty());

    const std::vector<PinNote> notes = pin_notes(proof_schedule(static_cast<int>(kRunSeconds / 0.5) + 1));
    const bool hardware = pin == 9 || pin == 10;
    const PinTolerance tolerance{
        .change_cycles = 200, .start_cycles = 16000, .edge_cycles = hardware ? 6.0 : 120.0};
    const double until = kRunSeconds * kAvrCyclesPerSecond - static_cast<double>(recording.edges[0].cycle);
    const PinFigures figures = check_pin_edges(recording.edges, notes, tolerance, until);
    EXPECT_EQ(figures.fault, "");
    EXPECT_GT(figures.toggles.size(), 20000U);
    // Over a note's run of edges the jitter averages out: within the chip's worst of all pitches.
    EXPECT_LE(figures.worst_cents, arduino_worst_cents() + (hardware ? 0.1 : 1.0));
    std::printf("pin %d: %zu edges over %.0f s: worst %.3f cents, change %.2f us, edge %.0f cycles\n", pin,
                figures.edges, kRunSeconds, figures.worst_cents, figures.worst_change_us,
                figures.worst_edge_cycles);
#endif
}

INSTANTIATE_TEST_SUITE_P(Pins, ArduinoPlayerPinTest, ::testing::Values(8, 9, 10, 14));

// The chip turns ticks into fast ticks bit for bit as the program does, halves to even included.
TEST_F(ArduinoPlayerTest, LengthsMatchTheProgram)
{
    BRIMTONE_NEED_SIMAVR();
#ifdef BRIMTONE_HAVE_SIMAVR
    const std::vector<float> durations = {0.03f,   0.05f,   0.07f,    0.1f,       0.25f,  0.4f,
                                          0.5f,    0.75f,   1.0f,     1.25f,      2.0f,   15.0f,
                                          18.2f,   0.0227f, 0.02273f, 1e-20f,     1e-40f, 2978.86f,
                                          2979.0f, 5000.f,  65535.4f, 0.3333333f, 111.11f};
    std::string list;
    for (float d : durations)
        list += (list.empty() ? "" : ", ") + arduino_float_literal(d);
    ArduinoSketch sketch;
    sketch.constants = {{"const float", "kDurations[]", "{" + list + "}", ""}};
    sketch.loop_body = {
        "UBRR0 = 103;",
        "UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);",
        "UCSR0B = 1 << TXEN0;",
        "for (uint8_t i = 0; i < sizeof kDurations / sizeof kDurations[0]; ++i) {",
        "  uint16_t length = pc_length_fast_ticks(kDurations[i]);",
        "  while (!(UCSR0A & (1 << UDRE0))) {",
        "  }",
        "  UDR0 = length & 0xff;",
        "  while (!(UCSR0A & (1 << UDRE0))) {",
        "  }",
        "  UDR0 = length >> 8;",
        "}",
        "pc_refuse(\"done\", 0);",
    };
    std::string elf = build(sketch, "lengths");
    ASSERT_FALSE(elf.empty());
    AvrRecording recording = record_avr_pin(elf, uno_pin_port(8), 2 * kAvrCyclesPerSecond);
    ASSERT_TRUE(recording.halted) << recording.error;
    ASSERT_GE(recording.serial.size(), 2 * durations.size());
    for (std::size_t i = 0; i < durations.size(); ++i) {
        auto low = static_cast<unsigned char>(recording.serial[2 * i]);
        auto high = static_cast<unsigned char>(recording.serial[2 * i + 1]);
        EXPECT_EQ(low | high << 8, tone_length_fast_ticks(durations[i]))
            << arduino_float_literal(durations[i]);
    }
#endif
}

// What Sound refuses, the chip says on its serial port, falls silent and stops.
TEST_F(ArduinoPlayerTest, RefusedSoundsAreReported)
{
    BRIMTONE_NEED_SIMAVR();
#ifdef BRIMTONE_HAVE_SIMAVR
    struct Case {
        const char* call;
        const char* report;
    };
    const Case cases[] = {
        {"pc_sound(36, 1.0f);", "Sound refused: Illegal function call (frequency 36 Hz)\r\n"},
        {"pc_sound(-32768, 0.1f);", "Sound refused: Illegal function call (frequency -32768 Hz)\r\n"},
        {"pc_sound(440, -1.0f);", "Sound refused: Illegal function call (frequency 440 Hz)\r\n"},
        {"pc_sound(440, 65535.5f);", "Sound refused: Illegal function call (frequency 440 Hz)\r\n"},
        {"pc_sound(440, 3e9f);", "Sound refused: Overflow (frequency 440 Hz)\r\n"},
    };
    for (const Case& c : cases) {
        ArduinoSketch sketch;
        // A tone already sounds, and what is too short to sound is no refusal.
        sketch.loop_body = {"pc_sound(1000, 1.0f);", "pc_sound(5, 0.01f);", c.call};
        std::string elf = build(sketch, "refusal");
        ASSERT_FALSE(elf.empty());
        AvrRecording recording = record_avr_pin(elf, uno_pin_port(8), kAvrCyclesPerSecond);
        EXPECT_TRUE(recording.halted) << c.call;
        EXPECT_EQ(recording.serial, c.report) << c.call;
        EXPECT_TRUE(recording.edges.empty() || !recording.edges.back().high) << c.call;
    }
#endif
}

} // namespace
} // namespace brimtone
