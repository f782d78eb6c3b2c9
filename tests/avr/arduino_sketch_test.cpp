// The sketches brimtone-render prints, built by avr-g++ and run in simavr: the tones read back
// from the buzzer's pin held against the `tones` schedule of the same arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "export/arduino_player.h"
#include "support/command_run.h"

#ifdef BRIMTONE_HAVE_SIMAVR
#include "avr/avr_pin_recorder.h"
#include "avr/sketch_build.h"
#include "avr/tone_edges.h"
#endif

namespace brimtone {
namespace {

using testing::CommandResult;
using testing::ScratchFolder;

constexpr double kPcTimerHz = 1193180.0;
// What the edges' timing adds to a pitch measured over a few periods, on top of the stated cents.
constexpr double kMeasuredCents = 0.1;
// The pin toggled by Timer1's compare interrupt: an interrupt's entry moves an edge by a few cycles.
constexpr double kToleranceCycles = 8;

struct Effect {
    const char* letter;
    const char* values;
    int cycles;
};

CommandResult render(const Effect& effect, const std::string& format)
{
    return testing::run_command({BRIMTONE_RENDER, "--effect", effect.letter, "--values", effect.values,
                                 "--cycles", std::to_string(effect.cycles), "--as", format, "--out", "-"});
}

struct ExpectedTone {
    double start_clocks = 0;
    std::uint16_t divisor = 0;
};

// The tones the pin should show, from the `tones` CSV: rests leave it silent, and a tone that the
// chip sounds alike to the one before sounds on as one.
std::vector<ExpectedTone> expected_tones(const std::string& csv, double& end_clocks)
{
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    std::vector<ExpectedTone> tones;
    bool sounding = false;
    Timer1Tone last{};
    while (std::getline(lines, line)) {
        long long start = 0;
        long long length = 0;
        unsigned divisor = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%lld,%lld,%u,", &start, &length, &divisor), 3) << line;
        end_clocks = static_cast<double>(start + length);
        if (divisor == 0) {
            sounding = false;
            continue;
        }
        const Timer1Tone tone = arduino_tone_for(static_cast<std::uint16_t>(divisor));
        if (!sounding || tone.top != last.top || tone.prescaler != last.prescaler)
            tones.push_back({static_cast<double>(start), static_cast<std::uint16_t>(divisor)});
        sounding = true;
        last = tone;
    }
    return tones;
}

struct Figures {
    std::size_t notes = 0;
    double worst_cents = 0;
    double worst_start_ms = 0;
    double drift_ms = 0;
};

#ifdef BRIMTONE_HAVE_SIMAVR
// Builds and runs the printed sketch and holds what its pin plays against the schedule.
void expect_sketch_plays_schedule(const Effect& effect, Figures& figures)
{
    const CommandResult sketch = render(effect, "arduino");
    ASSERT_EQ(sketch.status, 0) << sketch.errors;
    std::smatch pin;
    ASSERT_TRUE(std::regex_search(sketch.out, pin, std::regex("\n#define BUZZER_PIN ([0-9]+)\n")));
    EXPECT_EQ(pin[1], "8");
    std::smatch stated;
    ASSERT_TRUE(std::regex_search(sketch.out, stated, std::regex("pitches sound within ([0-9.]+) cents")));
    const double stated_cents = std::stod(stated[1]);

    const CommandResult csv = render(effect, "tones");
    ASSERT_EQ(csv.status, 0) << csv.errors;
    double end_clocks = 0;
    const std::vector<ExpectedTone> expected = expected_tones(csv.out, end_clocks);

    ScratchFolder folder{"arduino_sketch"};
    const SketchBuild built = build_sketch(sketch.out, folder.path(), "effect");
    ASSERT_NE(built.elf, "") << built.errors;
    // The whole schedule and a second more: the sketch ends by itself, asleep.
    const auto run_cycles =
        static_cast<std::uint64_t>((end_clocks / kPcTimerHz + 1) * static_cast<double>(kAvrCyclesPerSecond));
    const AvrRecording recording = record_avr_pin(built.elf, uno_pin_port(8), run_cycles);
    ASSERT_EQ(recording.error, "");
    EXPECT_TRUE(recording.halted) << "still running after " << recording.cycles_run << " cycles";
    EXPECT_EQ(recording.serial, "");
    EXPECT_TRUE(recording.edges.empty() || !recording.edges.back().high) << "the pin is left high";

    const std::vector<EdgeTone> heard = tones_from_edges(recording.edges, kToleranceCycles);
    ASSERT_EQ(heard.size(), expected.size());
    ASSERT_FALSE(heard.empty());
    const std::size_t count = heard.size();
    const std::size_t ends = std::min<std::size_t>(50, count / 4);
    double early_ms = 0;
    double late_ms = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double pc_hz = kPcTimerHz / expected[i].divisor;
        const double cents = 1200 * std::log2(heard[i].hz() / pc_hz);
        ASSERT_LE(std::abs(cents), stated_cents + kMeasuredCents)
            << "tone " << i << ": " << heard[i].hz() << " Hz for " << pc_hz << " Hz";
        const double start_ms = (heard[i].start_cycle - heard[0].start_cycle) * 1000 / kAvrCyclesPerSecond;
        const double error_ms = start_ms - expected[i].start_clocks * 1000 / kPcTimerHz;
        ASSERT_LE(std::abs(error_ms), 0.1) << "tone " << i << " starts at " << start_ms << " ms";
        figures.worst_cents = std::max(figures.worst_cents, std::abs(cents));
        figures.worst_start_ms = std::max(figures.worst_start_ms, std::abs(error_ms));
        if (i < ends)
            early_ms += error_ms / static_cast<double>(ends);
        if (i >= count - ends)
            late_ms += error_ms / static_cast<double>(ends);
    }
    figures.notes = count;
    // A drift would show as a difference between the first and the last tones' mean error.
    figures.drift_ms = late_ms - early_ms;
    EXPECT_LT(std::abs(figures.drift_ms), 0.01);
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
    // Notes the edges tell apart: at least three edges each, and neighbours' half periods more
    // than the tolerance apart. The rise's 742 notes of 3 fast ticks are the long sweep; the timed
    // wait's repeats and two-second pauses and the fall's companions (rounded to even on the
    // chip), click and pause the other shapes.
    const Effect effects[] = {{"R", "330,700", 2}, {"T", "5700,15000", 2}, {"F", "1001,100,1", 2}};
    Figures all;
    for (const Effect& effect : effects) {
        SCOPED_TRACE(effect.letter);
        Figures figures;
        expect_sketch_plays_schedule(effect, figures);
        std::printf("%s %s x%d: %zu notes, worst %.3f cents, worst start error %.4f ms, drift %.5f ms\n",
                    effect.letter, effect.values, effect.cycles, figures.notes, figures.worst_cents,
                    figures.worst_start_ms, figures.drift_ms);
        all.notes += figures.notes;
        all.worst_cents = std::max(all.worst_cents, figures.worst_cents);
        all.worst_start_ms = std::max(all.worst_start_ms, figures.worst_start_ms);
    }
    std::printf("all: %zu notes, worst %.3f cents, worst start error %.4f ms\n", all.notes, all.worst_cents,
                all.worst_start_ms);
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
        const std::string edited = std::regex_replace(sketch.out, std::regex("\n#define BUZZER_PIN 8\n"),
                                                      std::string("\n#define BUZZER_PIN ") + pin + "\n");
        const SketchBuild built = build_sketch(edited, folder.path(), "effect");
        EXPECT_EQ(built.elf, "") << pin;
        EXPECT_THAT(built.errors, ::testing::HasSubstr("BUZZER_PIN must be 2 to 19")) << pin;
    }
#endif
}

} // namespace
} // namespace brimtone
