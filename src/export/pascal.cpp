// Pascal with the CRT unit's Sound, Delay and NoSound; lengths in whole milliseconds.
#include <algorithm>
#include <set>

#include "export/formats.h"

namespace brimtone {
namespace {

constexpr int kIndentWidth = 2;

constexpr PitchSpelling kPitch{
    .name = camel,
    .counter = "F",
    .companion =
        [](const Pitch& pitch) {
            return "Round(F / " + std::to_string(pitch.number) + " + " + std::to_string(pitch.addend) + ")";
        },
    .multiple = [](const Pitch& pitch) { return "Multiple(F, " + std::to_string(pitch.number) + ")"; },
};

// Delay takes a Word: a longer wait is made of several.
constexpr long long kLongestDelayMs = 65535;

bool needs_long_delay(const Constant& constant)
{
    return (constant.kind == Constant::Kind::length || constant.kind == Constant::Kind::pause) &&
           whole_milliseconds(constant.clocks) > kLongestDelayMs;
}

constexpr const char* kLongDelayCode = R"(
{ Delay takes at most 65535 ms at a time. }
procedure LongDelay(Ms: LongInt);
begin
  while Ms > 65535 do
  begin
    Delay(65535);
    Ms := Ms - 65535;
  end;
  Delay(Ms);
end;
)";

class PascalWriter final : public CycleWriter {
public:
    explicit PascalWriter(const ExportedEffect& exported) : exported_(exported) {}

    void note(const Step& note, int depth) override
    {
        if (const Constant& length = constant_named(constants_, Constant::Kind::length, note.length.name);
            plays_nothing(length)) {
            out += indent(depth, kIndentWidth) + "{ " + too_short_note(length) + " }\n";
            return;
        }
        if (note.below_hz != 0) {
            out += indent(depth, kIndentWidth) + "if F < " + camel(note.below_name, "hz") + " then\n" +
                   indent(depth, kIndentWidth) + "begin\n";
            play(note, depth + 1);
            out += indent(depth, kIndentWidth) + "end;\n";
            return;
        }
        play(note, depth);
    }
    void begin_sweep(const Step& sweep, int depth) override
    {
        out += indent(depth, kIndentWidth) + "F := " + entered(sweep.from) + ";\n";
        out += indent(depth, kIndentWidth) + "while F " + (sweep.step_hz > 0 ? "<=" : ">=") + " " +
               entered(sweep.to) + " do\n";
        out += indent(depth, kIndentWidth) + "begin\n";
    }
    void end_sweep(const Step& sweep, int depth) override
    {
        out += indent(depth + 1, kIndentWidth) + "F := F + " + camel(sweep.step_name, "hz") + ";\n";
        out += indent(depth, kIndentWidth) + "end;\n";
    }
    void begin_repeat(const Step& repeat, int depth) override
    {
        const std::string counter = camel(loop_counter(repeat.count_name));
        counters.insert(counter);
        out +=
            indent(depth, kIndentWidth) + "for " + counter + " := 1 to " + camel(repeat.count_name) + " do\n";
        out += indent(depth, kIndentWidth) + "begin\n";
    }
    void end_repeat(const Step&, int depth) override { out += indent(depth, kIndentWidth) + "end;\n"; }
    void pause(const Step& pause, int depth) override
    {
        const Constant& constant = constant_named(constants_, Constant::Kind::pause, pause.seconds_name);
        // A pause that is over before the last tones are leaves no silence; the next tones follow.
        if (constant.clocks == 0) {
            out += indent(depth, kIndentWidth) + "{ " + camel(pause.seconds_name, "ms") +
                   " is 0: the screen's pause is over before its last tones are }\n";
            return;
        }
        out += indent(depth, kIndentWidth) + "NoSound;\n" + indent(depth, kIndentWidth) + delay(constant) +
               camel(pause.seconds_name, "ms") + ");\n";
    }

    std::string out;
    std::set<std::string> counters;

private:
    void play(const Step& note, int depth)
    {
        const Constant& length = constant_named(constants_, Constant::Kind::length, note.length.name);
        out += indent(depth, kIndentWidth) + "Sound(" + pitch(note.pitch) + ");\n";
        out += indent(depth, kIndentWidth) + delay(length) + camel(note.length.name, "ms") + ");\n";
    }
    std::string delay(const Constant& constant) const
    {
        return needs_long_delay(constant) ? "LongDelay(" : "Delay(";
    }
    std::string entered(Entered which) const { return entered_constant(exported_, which, camel); }
    std::string pitch(const Pitch& pitch) const { return pitch_expression(exported_, pitch, kPitch); }
    const ExportedEffect& exported_;
    const std::vector<Constant> constants_ = constants_of(exported_);
};

constexpr const char* kMultipleCode = R"(
{ A multiple above the speaker's top frequency, brought down by whole octaves until it fits. }
function Multiple(F, Factor: LongInt): LongInt;
var
  Hz: Double;
begin
  Hz := F * Factor;
  while Hz > 32767 do
    Hz := Hz / 2;
  Multiple := Round(Hz);
end;
)";

} // namespace

std::string print_pascal(const ExportedEffect& exported)
{
    const std::string stem = file_stem(exported);
    std::string out = "{ " + describe(exported) + ".\n";
    out += "  Printed by: " + command_line(exported, "pascal") + "\n";
    out += "  Build and run: fpc " + source_name(exported, ".pas") + " && ./" + stem + "\n";
    for (const std::string& line : rounding_lines(exported, "Delay"))
        out += "  " + line + "\n";
    out += "  Crt's Sound sounds in DOS (Turbo Pascal, or Free Pascal's go32v2 target) and, under\n"
           "  Free Pascal on Linux, only on a text console: there it is a KIOCSOUND ioctl on standard\n"
           "  output, which a terminal window takes silently.\n";
    out.back() = ' ';
    out += "}\n";
    out += "program " + camel(effect_stem(exported)) + ";\n\nuses\n  Crt;\n\nconst\n";
    for (const Constant& constant : constants_of(exported)) {
        const long long value =
            constant.kind == Constant::Kind::length || constant.kind == Constant::Kind::pause
                ? static_cast<long long>(whole_milliseconds(constant.clocks))
                : static_cast<long long>(constant.whole);
        out += "  " + camel(constant.name, unit_of(constant.kind, "ms", "ms")) + " = " +
               std::to_string(value) + ";";
        if (std::string note = constant_note(constant); !note.empty())
            out += " { " + note + " }";
        out += "\n";
    }
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::multiple))
        out += kMultipleCode;
    const std::vector<Constant> constants = constants_of(exported);
    if (std::ranges::any_of(constants, needs_long_delay))
        out += kLongDelayCode;

    PascalWriter writer{exported};
    walk_cycle(exported.effect->cycle, writer, 1);
    std::string variables;
    for (const std::string& counter : writer.counters)
        variables += (variables.empty() ? "" : ", ") + counter;
    if (writer.out.find("F :=") != std::string::npos)
        variables += (variables.empty() ? "" : ", ") + std::string("F");
    const std::string procedure = camel(effect_routine_name(exported));
    out += "\n{ The effect: one cycle of it. }\nprocedure " + procedure + ";\n";
    if (!variables.empty())
        out += "var\n  " + variables + ": LongInt;\n";
    out += "begin\n" + writer.out + "end;\n";

    std::string next_pass;
    for (const Constant& constant : constants)
        if (constant.kind == Constant::Kind::pause && constant.name == "next_pass")
            next_pass = "    NoSound;\n    Delay(NextPassMs);\n";
    out += "\n{ Runs the effect; a program of your own calls it as this does. }\n";
    if (exported.cycles == 0) {
        // Until a key, as the screen plays it: the key found at the top of a cycle ends the loop
        // after that cycle, and is read so that it does not reach the shell.
        out += "var\n  Found: Boolean;\n\nbegin\n  repeat\n    Found := KeyPressed;\n    " + procedure +
               ";\n" + next_pass;
        out += "  until Found;\n  if ReadKey = #0 then\n    ReadKey;\n  NoSound;\nend.\n";
        return out;
    }
    out +=
        "var\n  Cycle: LongInt;\n\nbegin\n  for Cycle := 1 to Cycles do\n  begin\n    " + procedure + ";\n";
    out += next_pass + "  end;\n  NoSound;\nend.\n";
    return out;
}

} // namespace brimtone
