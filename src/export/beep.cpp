// A shell script for the beep utility: the tones gathered by the effect's loops into one chain of
// notes joined with -n, lengths in whole milliseconds.
#include "export/formats.h"

namespace brimtone {
namespace {

constexpr int kIndentWidth = 4;

// A pitch is a word of the note's command line, so every expansion is quoted.
std::string quoted_variable(std::string_view name, std::string_view unit)
{
    return "\"$" + upper_snake(name, unit) + "\"";
}

constexpr PitchSpelling kPitch{
    .name = quoted_variable,
    .counter = "\"$f\"",
    .companion =
        [](const Pitch& pitch) {
            return "\"$(companion \"$f\" " + std::to_string(pitch.number) + " " +
                   std::to_string(pitch.addend) + ")\"";
        },
    .multiple =
        [](const Pitch& pitch) { return "\"$(multiple \"$f\" " + std::to_string(pitch.number) + ")\""; },
};

class BeepWriter final : public CycleWriter {
public:
    explicit BeepWriter(const ExportedEffect& exported) : exported_(exported) {}

    void note(const Step& note, int depth) override
    {
        if (note.below_hz != 0) {
            out += indent(depth, kIndentWidth) + "if [ \"$f\" -lt \"$" + upper_snake(note.below_name, "hz") +
                   "\" ]; then\n";
            play(note, depth + 1);
            out += indent(depth, kIndentWidth) + "fi\n";
            return;
        }
        play(note, depth);
    }
    void begin_sweep(const Step& sweep, int depth) override
    {
        out += indent(depth, kIndentWidth) + "f=$" + entered(sweep.from) + "\n";
        out += indent(depth, kIndentWidth) + "while [ \"$f\" " + (sweep.step_hz > 0 ? "-le" : "-ge") +
               " \"$" + entered(sweep.to) + "\" ]; do\n";
    }
    void end_sweep(const Step& sweep, int depth) override
    {
        out += indent(depth + 1, kIndentWidth) + "f=$((f + " + upper_snake(sweep.step_name, "hz") + "))\n";
        out += indent(depth, kIndentWidth) + "done\n";
    }
    void begin_repeat(const Step& repeat, int depth) override
    {
        const std::string counter = loop_counter(repeat.count_name);
        out += indent(depth, kIndentWidth) + counter + "=0\n";
        out += indent(depth, kIndentWidth) + "while [ \"$" + counter + "\" -lt \"$" +
               upper_snake(repeat.count_name) + "\" ]; do\n";
    }
    void end_repeat(const Step& repeat, int depth) override
    {
        const std::string counter = loop_counter(repeat.count_name);
        out += indent(depth + 1, kIndentWidth) + counter + "=$((" + counter + " + 1))\n";
        out += indent(depth, kIndentWidth) + "done\n";
    }
    void pause(const Step& pause, int depth) override
    {
        out += indent(depth, kIndentWidth) + "rest \"$" + upper_snake(pause.seconds_name, "ms") + "\"\n";
    }

    std::string out;

private:
    void play(const Step& note, int depth)
    {
        out += indent(depth, kIndentWidth) + "note " + pitch(note.pitch) + " \"$" +
               upper_snake(note.length.name, "ms") + "\"\n";
    }
    std::string entered(Entered which) const { return entered_constant(exported_, which, upper_snake); }
    std::string pitch(const Pitch& pitch) const { return pitch_expression(exported_, pitch, kPitch); }
    const ExportedEffect& exported_;
};

constexpr const char* kCompanionCode = R"(
# f / divisor + addend, rounded to the nearest whole hertz, a half to the even neighbour.
companion() {
    twice=$((2 * ($1 + $2 * $3)))
    q=$(((twice / $2 + 1) / 2))
    if [ $((q * 2 * $2 - twice)) -eq "$2" ] && [ $((q % 2)) -eq 1 ]; then q=$((q - 1)); fi
    echo "$q"
}
)";

constexpr const char* kMultipleCode = R"(
# f * factor, brought down by whole octaves until it fits the speaker's range, rounded to the
# nearest whole hertz, a half to the even neighbour.
multiple() {
    m=$(($1 * $2)) d=1
    while [ $((m)) -gt $((32767 * d)) ]; do d=$((d * 2)); done
    q=$((m / d)) r=$((m % d))
    if [ $((2 * r)) -gt "$d" ] || { [ $((2 * r)) -eq "$d" ] && [ $((q % 2)) -eq 1 ]; }; then q=$((q + 1)); fi
    echo "$q"
}
)";

} // namespace

std::string print_beep(const ExportedEffect& exported)
{
    std::string out = "#!/bin/sh\n# " + describe(exported) + ".\n";
    out += "# Printed by: " + command_line(exported, "beep") + "\n";
    out += "# Run: sh " + source_name(exported, ".sh") +
           "   (needs the beep utility and access to the speaker)\n";
    for (const std::string& line : rounding_lines(exported, "beep"))
        out += "# " + line + "\n";
    out += "# beep also leaves a short gap of its own between notes.\n";
    out += "set -eu\n\n";
    for (const Constant& constant : constants_of(exported)) {
        const long long value =
            constant.kind == Constant::Kind::length || constant.kind == Constant::Kind::pause
                ? static_cast<long long>(whole_milliseconds(constant.clocks))
                : static_cast<long long>(constant.whole);
        if (std::string note = constant_note(constant); !note.empty())
            out += "# " + note + "\n";
        out += upper_snake(constant.name, unit_of(constant.kind, "ms", "ms")) + "=" + std::to_string(value) +
               "\n";
    }
    out += R"(
# The notes gathered so far, each "-f HZ -l MS" with a "-D MS" delay after it where a rest follows.
chain=""
note() { chain="$chain -n -f $1 -l $2"; }
rest() { chain="$chain -D $1"; }
)";
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::companion))
        out += kCompanionCode;
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::multiple))
        out += kMultipleCode;
    BeepWriter writer{exported};
    walk_cycle(exported.effect->cycle, writer, 1);
    out += "\ncycle=0\nwhile [ \"$cycle\" -lt \"$CYCLES\" ]; do\n" + writer.out;
    for (const Constant& constant : constants_of(exported))
        if (constant.kind == Constant::Kind::pause && constant.name == "next_pass")
            out += "    rest \"$NEXT_PASS_MS\"\n";
    out += "    cycle=$((cycle + 1))\ndone\n\n";
    out += "# The chain starts with a -n that joins it to nothing.\n";
    out += "# shellcheck disable=SC2086\nexec beep ${chain# -n}\n";
    return out;
}

} // namespace brimtone
