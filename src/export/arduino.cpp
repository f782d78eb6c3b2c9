// An Arduino Uno sketch: the effect's loops over the fixed player, which sounds the PC's pitches on
// Timer1 and counts every length on Timer2.
#include <algorithm>
#include <cmath>

#include "console/sound.h"
#include "export/arduino_player.h"
#include "export/formats.h"

namespace brimtone {
namespace {

// Turns an exported effect into the text of an Arduino sketch. print_arduino() fills an
// ArduinoSketch with the heading, the constants, a helper if the cycle needs one, the effect's
// routine and the body of loop(), and arduino_sketch_text() puts the player around them. The
// routine's lines come from SketchWriter, whose methods walk_cycle() calls for the steps of the
// cycle. Declarations and uses both take their names from constant_name(), so the unit words given
// to it must agree on both sides, or the sketch names a constant it never declares.
std::string constant_name(std::string_view name, std::string_view unit)
{
    std::string spelled = "k";
    spelled += camel(name, unit);
    return spelled;
}

// A pause is the screen's Sleep, which the sketch's pc_sleep_clocks() waits as the screen does: from
// the call, the queued notes sounding on.
TimerClocks sleep_clocks(const Constant& pause)
{
    // The pause's whole number becomes clock ticks first and then timer clocks, the unit
    // pc_sleep_clocks() takes.
    return static_cast<TimerClocks>(SleepTicks(static_cast<std::int32_t>(pause.whole))) * kClockTickClocks;
}

SketchConstant sketch_constant(const Constant& constant)
{
    // These values suit a constant that is a plain whole number; lengths and pauses replace the
    // type and value below.
    SketchConstant sketch{.type = "const int",
                          .name = constant_name(constant.name, unit_of(constant.kind, "ticks", "clocks")),
                          .value = std::to_string(constant.whole),
                          .note = constant_note(constant)};
    if (constant.kind == Constant::Kind::length) {
        sketch.type = "const float";
        // A length is printed from ticks, not from whole, because it can be a fraction such as
        // 0.07.
        sketch.value = arduino_float_literal(constant.ticks);
    } else if (constant.kind == Constant::Kind::pause) {
        sketch.type = "const unsigned long";
        // An int has 16 bits on the AVR, and two seconds are already more than two million timer
        // clocks, hence unsigned long and the UL suffix.
        sketch.value = std::to_string(sleep_clocks(constant)) + "UL";
        // The line break inside this note is allowed: arduino_sketch_text() puts comment signs
        // after it.
        sketch.note = "Sleep " + std::to_string(constant.whole) + " as the screen pauses: " +
                      std::to_string(SleepTicks(static_cast<std::int32_t>(constant.whole))) +
                      " clock ticks from the call,\nin timer clocks, 1193180 a second";
    }
    return sketch;
}

constexpr int kIndentWidth = 2;

constexpr PitchSpelling kPitch{
    .name = constant_name,
    .counter = "f",
    .companion =
        [](const Pitch& pitch) {
            // The cast to float makes the sketch divide with a fraction: 100 / 3 would give 33 in
            // whole numbers before the addend is added and the sum rounded.
            return "lrintf((float)f / " + std::to_string(pitch.number) + " + " +
                   std::to_string(pitch.addend) + ")";
        },
    .multiple = [](const Pitch& pitch) { return "multiple(f, " + std::to_string(pitch.number) + ")"; },
};

class SketchWriter final : public CycleWriter {
public:
    // Only a reference is kept, so the exported effect must outlive the writer.
    explicit SketchWriter(const ExportedEffect& exported) : exported_(exported) {}

    void note(const Step& note, int depth) override
    {
        // A note too short to sound leaves a comment in the sketch in place of a call. The return
        // comes before the frequency test is written, so no "if" is left without a statement.
        if (const Constant& length = constant_named(constants_, Constant::Kind::length, note.length.name);
            plays_nothing(length)) {
            lines.push_back(indent(depth, kIndentWidth) + "// " + too_short_note(length));
            return;
        }
        // The test is on the sweep's counter f, not on the note's own pitch, so such a note
        // belongs inside a sweep. No braces are written: the pc_sound() line that follows, one
        // level deeper, is the whole body.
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
        // The sign of the step picks the comparison. A falling step is a negative constant, so "f
        // +=" serves both directions. The test comes before the first note, so a range that runs
        // against its step plays nothing.
        lines.push_back(indent(depth, kIndentWidth) + "for (long f = " + entered(sweep.from) + "; f " +
                        (sweep.step_hz > 0 ? "<=" : ">=") + " " + entered(sweep.to) +
                        "; f += " + constant_name(sweep.step_name, "hz") + ") {");
    }
    void end_sweep(const Step&, int depth) override { lines.push_back(indent(depth, kIndentWidth) + "}"); }
    void begin_repeat(const Step& repeat, int depth) override
    {
        // The counter's name comes from the count's name, and the same name without a unit gives
        // the limit.
        const std::string counter = loop_counter(repeat.count_name);
        lines.push_back(indent(depth, kIndentWidth) + "for (int " + counter + " = 0; " + counter + " < " +
                        constant_name(repeat.count_name, {}) + "; ++" + counter + ") {");
    }
    void end_repeat(const Step&, int depth) override { lines.push_back(indent(depth, kIndentWidth) + "}"); }
    void pause(const Step& pause, int depth) override
    {
        lines.push_back(indent(depth, kIndentWidth) + "pc_sleep_clocks(" +
                        constant_name(pause.seconds_name, "clocks") + ");");
    }

    // Finished lines, indented but without line ends, in the order walk_cycle() produced them;
    // print_arduino() adds the line ends.
    std::vector<std::string> lines;

private:
    std::string entered(Entered which) const { return entered_constant(exported_, which, constant_name); }
    std::string pitch(const Pitch& pitch) const { return pitch_expression(exported_, pitch, kPitch); }
    const ExportedEffect& exported_;
    // This must stay below exported_: members are initialised in the order of declaration, and
    // constants_of() reads that reference.
    const std::vector<Constant> constants_ = constants_of(exported_);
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
            // The comparison is with the pitch the PC really makes from the whole divisor, not
            // with the frequency asked for. A divisor of 0 is skipped above, since it has no pitch
            // and cannot be divided by.
            const double pc_hz = static_cast<double>(kTimerHz) / tone.divisor;
            const double played_hz = arduino_played_hz(arduino_tone_for(tone.divisor));
            // The absolute value lets a flat pitch count as much as a sharp one.
            worst = std::max(worst, std::abs(1200.0 * std::log2(played_hz / pc_hz)));
        }
    return worst;
}

} // namespace

std::string print_arduino(const ExportedEffect& exported)
{
    const std::string stem = file_stem(exported);
    const std::string routine = effect_routine_name(exported);
    // Zero cycles stands for playing without end, which decides both the constants and the shape
    // of loop() below.
    const bool for_ever = exported.cycles == 0;
    ArduinoSketch sketch;
    sketch.heading = {
        describe(exported) + ".",
        "Printed by: " + command_line(exported, "arduino"),
        "For an Arduino Uno (ATmega328P, 16 MHz) with a piezo buzzer from BUZZER_PIN to GND.",
        "In the Arduino IDE: save it as " + stem + "/" + stem + ".ino, choose the Uno, upload.",
        "The effect is " + routine + "(), one cycle, which loop() calls; in a sketch of your own",
        "call it as loop() does, with the constants and the player above it. A sound that Sound",
        "refuses (after a constant is changed) is reported on the serial port at 9600 baud and",
        "stops it. This run's pitches sound within " + arduino_cents_text(worst_cents_of(exported.schedule)) +
            " cents of the PC's.",
    };
    const std::vector<Constant> constants = constants_of(exported);
    // The plain tone's next pass waits for its tone to end, and the player starts the next one a fast
    // tick after the call, as the screen's does: no constant of its own.
    bool next_pass = false;
    // The pause named next_pass becomes a pc_drain() call in loop(). The number of cycles is left
    // out when the effect runs for ever, because no line of that sketch would read it.
    for (const Constant& constant : constants) {
        if (constant.kind == Constant::Kind::pause && constant.name == "next_pass")
            next_pass = true;
        else if (constant.kind != Constant::Kind::cycles || !for_ever)
            sketch.constants.push_back(sketch_constant(constant));
    }
    // The helper goes in only when the cycle has a pitch of this kind, so other sketches carry no
    // unused function.
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::multiple))
        sketch.helpers = kMultipleCode;

    // The walk starts at depth 1 because the lines land inside the braces of the routine.
    SketchWriter writer{exported};
    // No key ends a sketch: it has no last cycle.
    walk_cycle(exported.effect->cycle, writer, 1, false);
    sketch.effect = "// ---- The effect: one cycle of it. ----\nvoid " + routine + "()\n{\n";
    for (const std::string& line : writer.lines)
        sketch.effect += line + "\n";
    sketch.effect += "}\n";

    // Both forms of loop() below are built from these lines, so a wait for the last note belongs
    // here, after the call of the routine.
    std::vector<std::string> cycle = {routine + "();"};
    if (next_pass)
        cycle.push_back("pc_drain();");
    if (for_ever) {
        sketch.loop_note = {"The effect again and again, as the screen plays it until a key."};
        sketch.loop_body = cycle;
    } else {
        sketch.loop_note = {
            "The effect's cycles once after reset; then loop() returns at once, the last notes",
            "sounding on."};
        // The count is static because loop() is entered again after it returns. The name kCycles
        // is written out here, so the constant kept above has to come out of constant_name()
        // spelled the same.
        sketch.loop_body = {"static int cycles_played = 0;", "if (cycles_played < kCycles) {"};
        for (const std::string& line : cycle)
            sketch.loop_body.push_back("  " + line);
        // Counted after the cycle has been queued, so with 3 cycles the passes run at 0, 1 and 2,
        // and the fourth call finds 3 and does nothing.
        sketch.loop_body.push_back("  ++cycles_played;");
        sketch.loop_body.push_back("}");
    }
    return arduino_sketch_text(sketch);
}

} // namespace brimtone
