// An Arduino Uno sketch: the effect's loops over the fixed player, which sounds the PC's pitches on
// Timer1 and counts every length on Timer2.
#include <algorithm>
#include <cmath>

#include "export/arduino_player.h"
#include "export/formats.h"

namespace brimtone {
namespace {

std::string constant_name(std::string_view name, std::string_view unit)
{
    std::string spelled = "k";
    spelled += camel(name, unit);
    return spelled;
}

SketchConstant sketch_constant(const Constant& constant)
{
    SketchConstant sketch{.type = "const int",
                          .name = constant_name(constant.name, unit_of(constant.kind, "ticks", "clocks")),
                          .value = std::to_string(constant.whole),
                          .note = constant_note(constant)};
    if (constant.kind == Constant::Kind::length) {
        sketch.type = "const float";
        sketch.value = arduino_float_literal(constant.ticks);
    } else if (constant.kind == Constant::Kind::pause) {
        sketch.type = "const unsigned long";
        sketch.value = std::to_string(constant.clocks) + "UL";
        sketch.note += ";\nin timer clocks, 1193180 a second";
    }
    return sketch;
}

constexpr int kIndentWidth = 2;

constexpr PitchSpelling kPitch{
    .name = constant_name,
    .counter = "f",
    .companion =
        [](const Pitch& pitch) {
            return "lrintf((float)f / " + std::to_string(pitch.number) + " + " +
                   std::to_string(pitch.addend) + ")";
        },
    .multiple = [](const Pitch& pitch) { return "multiple(f, " + std::to_string(pitch.number) + ")"; },
};

class SketchWriter final : public CycleWriter {
public:
    explicit SketchWriter(const ExportedEffect& exported) : exported_(exported) {}

    void note(const Step& note, int depth) override
    {
        if (note.below_hz != 0) {
            lines.push_back(indent(depth, kIndentWidth) + "if (f < " + constant_name(note.below_name, "hz") +
                            ")");
            ++depth;
        }
        lines.push_back(indent(depth, kIndentWidth) + "pc_sound(" + pitch(note.pitch) + ", " +
                        constant_name(note.length.name, "ticks") + ");");
    }
    // The counter is a long: an int of the AVR would wrap at 32767 instead of ending the sweep.
    void begin_sweep(const Step& sweep, int depth) override
    {
        lines.push_back(indent(depth, kIndentWidth) + "for (long f = " + entered(sweep.from) + "; f " +
                        (sweep.step_hz > 0 ? "<=" : ">=") + " " + entered(sweep.to) +
                        "; f += " + constant_name(sweep.step_name, "hz") + ") {");
    }
    void end_sweep(const Step&, int depth) override { lines.push_back(indent(depth, kIndentWidth) + "}"); }
    void begin_repeat(const Step& repeat, int depth) override
    {
        const std::string counter = loop_counter(repeat.count_name);
        lines.push_back(indent(depth, kIndentWidth) + "for (int " + counter + " = 0; " + counter + " < " +
                        constant_name(repeat.count_name, {}) + "; ++" + counter + ") {");
    }
    void end_repeat(const Step&, int depth) override { lines.push_back(indent(depth, kIndentWidth) + "}"); }
    void pause(const Step& pause, int depth) override
    {
        lines.push_back(indent(depth, kIndentWidth) + "pc_pause_clocks(" +
                        constant_name(pause.seconds_name, "clocks") + ");");
    }

    std::vector<std::string> lines;

private:
    std::string entered(Entered which) const { return entered_constant(exported_, which, constant_name); }
    std::string pitch(const Pitch& pitch) const { return pitch_expression(exported_, pitch, kPitch); }
    const ExportedEffect& exported_;
};

// The AVR's double is a float; the product stays below 2^24, so halving and rounding it are exact.
constexpr const char* kMultipleCode = R"(
// A multiple above the speaker's top frequency, brought down by whole octaves until it fits.
static int16_t multiple(long f, int factor)
{
  float hz = (float)(f * factor);
  while (hz > 32767)
    hz /= 2;
  return (int16_t)lrintf(hz);
}
)";

// The furthest any pitch of this run lies from the PC's.
double worst_cents_of(const Schedule& schedule)
{
    double worst = 0;
    for (const ScheduledTone& tone : schedule.tones)
        if (tone.divisor != 0) {
            const double pc_hz = static_cast<double>(kTimerHz) / tone.divisor;
            const double played_hz = arduino_played_hz(arduino_tone_for(tone.divisor));
            worst = std::max(worst, std::abs(1200.0 * std::log2(played_hz / pc_hz)));
        }
    return worst;
}

} // namespace

std::string print_arduino(const ExportedEffect& exported)
{
    const std::string stem = file_stem(exported);
    ArduinoSketch sketch;
    sketch.heading = {
        describe(exported) + ".",
        "Printed by: " + command_line(exported, "arduino"),
        "For an Arduino Uno (ATmega328P, 16 MHz) with a piezo buzzer from BUZZER_PIN to GND.",
        "In the Arduino IDE: save it as " + stem + "/" + stem + ".ino, choose the Uno, upload.",
        "It plays its cycles once from reset, then falls silent and sleeps. A sound that Sound",
        "refuses (after a constant is changed) is reported on the serial port at 9600 baud and",
        "stops it. This run's pitches sound within " + arduino_cents_text(worst_cents_of(exported.schedule)) +
            " cents of the PC's.",
    };
    const std::vector<Constant> constants = constants_of(exported);
    for (const Constant& constant : constants)
        sketch.constants.push_back(sketch_constant(constant));
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::multiple))
        sketch.helpers = kMultipleCode;

    SketchWriter writer{exported};
    writer.lines.push_back("for (int cycle = 0; cycle < kCycles; ++cycle) {");
    walk_cycle(exported.effect->cycle, writer, 1);
    for (const Constant& constant : constants)
        if (constant.kind == Constant::Kind::pause && constant.name == "next_pass")
            writer.lines.push_back("  pc_pause_clocks(kNextPassClocks);");
    writer.lines.push_back("}");
    writer.lines.push_back("pc_end();");
    sketch.loop_body = std::move(writer.lines);
    return arduino_sketch_text(sketch);
}

} // namespace brimtone
