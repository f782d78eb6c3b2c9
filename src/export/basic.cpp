// BASIC with SOUND in clock ticks and SLEEP in seconds: the statements the screen itself is made
// of, so the timing carries over exactly.
#include "export/formats.h"

namespace brimtone {
namespace {

std::string indent(int depth) { return std::string(4 * static_cast<std::size_t>(depth), ' '); }

std::string unit_of(Constant::Kind kind)
{
    switch (kind) {
    case Constant::Kind::frequency:
    case Constant::Kind::step:
        return "hz";
    case Constant::Kind::length:
        return "ticks";
    case Constant::Kind::pause:
        return "seconds";
    case Constant::Kind::count:
    case Constant::Kind::cycles:
        return {};
    }
    return {};
}

// ".07" rather than "0.07", as BASIC lists it.
std::string basic_number(float value)
{
    std::string text = shortest_float(value);
    if (text.starts_with("0."))
        text.erase(0, 1);
    return text;
}

class BasicWriter final : public CycleWriter {
public:
    explicit BasicWriter(const ExportedEffect& exported) : exported_(exported) {}

    void note(const Step& note, int depth) override
    {
        out += indent(depth) +
               (note.below_hz != 0 ? "IF f& < " + camel(note.below_name, "hz") + " THEN " : "") + "SOUND " +
               pitch(note.pitch) + ", " + camel(note.length.name, "ticks") + "\n";
    }
    void begin_sweep(const Step& sweep, int depth) override
    {
        out += indent(depth) + "FOR f& = " + entered(sweep.from) + " TO " + entered(sweep.to) + " STEP " +
               camel(sweep.step_name, "hz") + "\n";
    }
    void end_sweep(const Step&, int depth) override { out += indent(depth) + "NEXT f&\n"; }
    void begin_repeat(const Step& repeat, int depth) override
    {
        out += indent(depth) + "FOR " + loop_counter(repeat.count_name) + "% = 1 TO " +
               camel(repeat.count_name) + "\n";
    }
    void end_repeat(const Step& repeat, int depth) override
    {
        out += indent(depth) + "NEXT " + loop_counter(repeat.count_name) + "%\n";
    }
    void pause(const Step& pause, int depth) override
    {
        out += indent(depth) + "SLEEP " + camel(pause.seconds_name, "seconds") + "\n";
    }

    std::string out;

private:
    std::string entered(Entered which) const { return camel(entered_name(exported_, which), "hz"); }
    std::string pitch(const Pitch& pitch) const
    {
        switch (pitch.kind) {
        case Pitch::Kind::counter:
            return "f&";
        case Pitch::Kind::entered:
            return entered(pitch.entered);
        case Pitch::Kind::fixed:
            return camel(pitch.name, "hz");
        case Pitch::Kind::companion:
            return "CINT(f& / " + std::to_string(pitch.number) + " + " + std::to_string(pitch.addend) + ")";
        case Pitch::Kind::multiple:
            return "Multiple&(f&, " + std::to_string(pitch.number) + ")";
        }
        return "f&";
    }
    const ExportedEffect& exported_;
};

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
    if (multiple)
        out += "DECLARE FUNCTION Multiple& (f&, factor%)\n";
    for (const Constant& constant : constants_of(exported)) {
        if (constant.kind == Constant::Kind::pause && constant.whole == 0)
            continue;
        const std::string value = constant.kind == Constant::Kind::length ? basic_number(constant.ticks)
                                                                          : std::to_string(constant.whole);
        out += "CONST " + camel(constant.name, unit_of(constant.kind)) + " = " + value;
        if (constant.kind == Constant::Kind::frequency && constant.entered &&
            constant.entered_value != static_cast<double>(constant.whole))
            out += " ' " + constant_note(constant);
        out += "\n";
    }
    BasicWriter writer{exported};
    walk_cycle(exported.effect->cycle, writer, 1);
    out += "\nFOR cycle% = 1 TO Cycles\n" + writer.out + "NEXT cycle%\n";
    if (multiple)
        out += kMultipleCode;
    return out;
}

} // namespace brimtone
