// A shell script for the beep utility: the effect's loops write its notes a line each, and a
// player hands them to beep a few hundred at a time; lengths in whole milliseconds.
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
        if (const Constant& length = constant_named(constants_, Constant::Kind::length, note.length.name);
            plays_nothing(length)) {
            out += indent(depth, kIndentWidth) + "# " + too_short_note(length) + "\n";
            return;
        }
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
    const std::vector<Constant> constants_ = constants_of(exported_);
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

// Lines rather than one growing string, so the work is linear in the notes, and a beep for every
// few hundred notes, so no command line outgrows what the system takes.
constexpr const char* kPlayerCode = R"script(
# Each note is a line of beep's arguments, each silence a line "rest MS". beep takes 1 to 19999 Hz:
# a note whose pitch on the PC (1193180 / divisor) is 20000 Hz or more, far above hearing, is a rest
# of its length.
note() {
    if [ $((1193180 / $1)) -le 59 ]; then echo "rest $2"; else echo "-f $1 -l $2"; fi
}
rest() { echo "rest $1"; }

# Plays the lines: NOTES_PER_BEEP notes to a beep, joined with -n, each silence a -D after the note
# before it (or, before the first note, a sleep).
NOTES_PER_BEEP=500
play() {
    args="" notes=0 silence=0
    while read -r word value; do
        if [ "$word" = rest ]; then
            silence=$((silence + value))
            continue
        fi
        if [ "$silence" -gt 0 ]; then
            if [ "$notes" -eq 0 ]; then
                sleep "$((silence / 1000)).$(printf '%03d' $((silence % 1000)))"
            else
                args="$args -D $silence"
            fi
            silence=0
        fi
        if [ "$notes" -eq "$NOTES_PER_BEEP" ]; then
            # shellcheck disable=SC2086
            beep $args
            args="" notes=0
        fi
        args="$args${args:+ -n} $word $value"
        notes=$((notes + 1))
    done
    if [ "$silence" -gt 0 ] && [ "$notes" -gt 0 ]; then args="$args -D $silence"; fi
    # shellcheck disable=SC2086
    if [ "$notes" -gt 0 ]; then beep $args; fi
}
)script";

// The notes that the beep utility refuses: 20000 Hz and above.
int notes_above_beep(const Schedule& schedule)
{
    int above = 0;
    for (const ScheduledTone& tone : schedule.tones)
        if (tone.divisor != 0 && kTimerHz / tone.divisor >= 20000)
            ++above;
    return above;
}

} // namespace

std::string print_beep(const ExportedEffect& exported)
{
    std::string out = "#!/bin/sh\n# " + describe(exported) + ".\n";
    out += "# Printed by: " + command_line(exported, "beep") + "\n";
    out += "# Run: sh " + source_name(exported, ".sh") +
           "   (needs the beep utility and access to the speaker)\n";
    for (const std::string& line : rounding_lines(exported, "beep"))
        out += "# " + line + "\n";
    out += "# beep also leaves a short gap of its own between notes, and a longer one between the\n"
           "# groups of notes it is started with.\n";
    if (const int above = notes_above_beep(exported.schedule); above > 0)
        out += "# " + std::to_string(above) +
               (above == 1 ? " note of this run lies" : " notes of this run lie") +
               " at 20000 Hz or more, above the 19999 Hz that beep takes:\n"
               "# each is a rest of its length here, as it lies above hearing anyway.\n";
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
    out += kPlayerCode;
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::companion))
        out += kCompanionCode;
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::multiple))
        out += kMultipleCode;
    BeepWriter writer{exported};
    walk_cycle(exported.effect->cycle, writer, 1);
    out += "\n# Every note and silence in order, played as they come.\n";
    out += "{\ncycle=0\nwhile [ \"$cycle\" -lt \"$CYCLES\" ]; do\n" + writer.out;
    for (const Constant& constant : constants_of(exported))
        if (constant.kind == Constant::Kind::pause && constant.name == "next_pass")
            out += "    rest \"$NEXT_PASS_MS\"\n";
    out += "    cycle=$((cycle + 1))\ndone\n} | play\n";
    return out;
}

} // namespace brimtone
