// BASIC with SOUND in clock ticks and SLEEP in seconds: the statements the screen itself is made
// of, so the timing carries over exactly.
#include "export/formats.h"

namespace brimtone {
namespace {

// Turns an exported effect into the source of a QBasic program. print_basic writes the heading,
// declarations and CONSTs, then the main loop, then a SUB holding one cycle. walk_cycle drives
// BasicWriter through the steps of that cycle, and the writer collects their BASIC lines in a
// string of its own until the SUB is printed. Those lines name the CONSTs through the same camel()
// spelling, so a name or unit suffix changed in one place must change in the other.
constexpr int kIndentWidth = 4;

// ".07" rather than "0.07", as BASIC lists it.
std::string basic_number(float value)
{
    // Only a leading zero goes: 0.07 becomes .07, while 1.5 and 10.5 stay as they are.
    std::string text = shortest_float(value);
    if (text.starts_with("0."))
        text.erase(0, 1);
    return text;
}

// CINT rounds a half to the even neighbour: f& = 101 with number 2 and addend 100 gives 150.5,
// which becomes 150.
constexpr PitchSpelling kPitch{
    .name = camel,
    .counter = "f&",
    .companion =
        [](const Pitch& pitch) {
            return "CINT(f& / " + std::to_string(pitch.number) + " + " + std::to_string(pitch.addend) + ")";
        },
    .multiple = [](const Pitch& pitch) { return "Multiple&(f&, " + std::to_string(pitch.number) + ")"; },
};

class BasicWriter final : public CycleWriter {
public:
    explicit BasicWriter(const ExportedEffect& exported) : exported_(exported) {}

    void note(const Step& note, int depth) override
    {
        // A one-line IF needs no END IF, so a limited note still takes a single line and leaves no
        // block to close.
        out += indent(depth, kIndentWidth) +
               (note.below_hz != 0 ? "IF f& < " + camel(note.below_name, "hz") + " THEN " : "") + "SOUND " +
               pitch(note.pitch) + ", " + camel(note.length.name, "ticks") + "\n";
    }
    void begin_sweep(const Step& sweep, int depth) override
    {
        // FOR includes its end value and takes its direction from the sign of STEP, so rising and
        // falling sweeps share this line.
        out += indent(depth, kIndentWidth) + "FOR f& = " + entered(sweep.from) + " TO " + entered(sweep.to) +
               " STEP " + camel(sweep.step_name, "hz") + "\n";
    }
    void end_on_last_cycle(const Step&, int depth) override
    {
        // EXIT FOR leaves only the innermost loop, so this line has to stand directly in the sweep
        // it ends.
        out += indent(depth, kIndentWidth) + "IF " + camel(kLastCycle) + "% THEN EXIT FOR ' " +
               std::string(kLastCycleNote) + "\n";
    }
    void end_sweep(const Step&, int depth) override { out += indent(depth, kIndentWidth) + "NEXT f&\n"; }
    void begin_repeat(const Step& repeat, int depth) override
    {
        out += indent(depth, kIndentWidth) + "FOR " + loop_counter(repeat.count_name) + "% = 1 TO " +
               camel(repeat.count_name) + "\n";
    }
    void end_repeat(const Step& repeat, int depth) override
    {
        // NEXT must name the counter that its FOR opened, hence the same loop_counter() call in
        // both.
        out += indent(depth, kIndentWidth) + "NEXT " + loop_counter(repeat.count_name) + "%\n";
    }
    void pause(const Step& pause, int depth) override
    {
        out += indent(depth, kIndentWidth) + "SLEEP " + camel(pause.seconds_name, "seconds") + "\n";
    }

    std::string out;

private:
    std::string entered(Entered which) const { return entered_constant(exported_, which, camel); }
    std::string pitch(const Pitch& pitch) const { return pitch_expression(exported_, pitch, kPitch); }
    const ExportedEffect& exported_;
};

// The limit is tested before rounding, so CINT is never given more than 32767: 12000 Hz times 4 is
// 48000, halved once to 24000.
constexpr const char* kMultipleCode = R"(
' A multiple above the speaker's top frequency, brought down by whole octaves until it fits.
FUNCTION Multiple& (f&, factor%)
    hz# = f& * factor%
    DO WHILE hz# > 32767
        hz# = hz# / 2
    LOOP
    Multiple& = CINT(hz#)
END FUNCTION
)";

} // namespace

std::string print_basic(const ExportedEffect& exported)
{
    const bool multiple = uses_pitch(exported.effect->cycle, Pitch::Kind::multiple);
    std::string out = "' " + describe(exported) + ".\n";
    out += "' Printed by: " + command_line(exported, "basic") + "\n";
    out += "' SOUND takes clock ticks (18.2 a second) and SLEEP whole seconds, as the screen does,\n";
    out += "' so this plays with the screen's own timing. Run it in QBasic or QuickBASIC.\n";
    const std::string sub = camel(effect_routine_name(exported));
    // One flag settles the SUB's parameter, the argument in the key loop and the early exit that
    // walk_cycle asks for; they have to agree.
    const bool shorter = last_cycle_shorter(exported, exported.cycles == 0);
    const std::string parameter = shorter ? " (" + camel(kLastCycle) + "%)" : "";
    out += "DECLARE SUB " + sub + (shorter ? parameter : " ()") + "\n";
    if (multiple)
        out += "DECLARE FUNCTION Multiple& (f&, factor%)\n";
    for (const Constant& constant : constants_of(exported)) {
        // A pause of zero seconds gets no CONST, so no printed line may name it: BASIC would take
        // the unknown name for a new variable.
        if (constant.kind == Constant::Kind::pause && constant.whole == 0)
            continue;
        const std::string value = constant.kind == Constant::Kind::length ? basic_number(constant.ticks)
                                                                          : std::to_string(constant.whole);
        out += "CONST " + camel(constant.name, unit_of(constant.kind, "ticks", "seconds")) + " = " + value;
        if (constant.kind == Constant::Kind::frequency && !constant_note(constant).empty())
            out += " ' " + constant_note(constant);
        out += "\n";
    }
    BasicWriter writer{exported};
    walk_cycle(exported.effect->cycle, writer, 1, shorter);
    // Until a key, as the screen plays it: the key found at the top of a cycle ends the loop
    // after that cycle.
    if (exported.cycles == 0)
        out +=
            "\nDO\n    k$ = INKEY$\n    " + sub + (shorter ? " k$ <> \"\"" : "") + "\nLOOP WHILE k$ = \"\"\n";
    else
        out += "\nFOR cycle% = 1 TO Cycles\n    " + sub + "\nNEXT cycle%\n";
    // Module-level CONSTs are visible inside a SUB, so the cycle needs no parameters for its
    // pitches and lengths.
    out += "\n' The effect: one cycle of it, to copy into a program of your own with its CONSTs.\nSUB " +
           sub + parameter + "\n" + writer.out + "END SUB\n";
    if (multiple)
        out += kMultipleCode;
    return out;
}

} // namespace brimtone
