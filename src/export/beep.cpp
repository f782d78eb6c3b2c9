// A shell script for the beep utility: the effect's loops keep Sound's queue and write its tones a
// line each, and a player hands them to beep a few hundred at a time in whole milliseconds.
#include "export/formats.h"

namespace brimtone {
namespace {

// Prints a shell script in which two sides of a pipe share the work. BeepWriter turns one cycle
// into shell loops that call note, cut and pause; these keep Sound's queue in shell variables and
// write finished tones and rests as lines. The play function reads the lines on the other side,
// converts clocks to milliseconds and starts beep. Variables set on one side are not seen on the
// other, so the lines are the only way from the loops to the player. print_beep puts the constants
// and functions ahead of the pipe, since both sides need them once it runs.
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
            // The arguments are f, divisor and addend, in the order companion() reads them as $1,
            // $2 and $3. The outer quotes keep its output a single word, so the length stays the
            // second argument of note.
            return "\"$(companion \"$f\" " + std::to_string(pitch.number) + " " +
                   std::to_string(pitch.addend) + ")\"";
        },
    .multiple =
        [](const Pitch& pitch) { return "\"$(multiple \"$f\" " + std::to_string(pitch.number) + ")\""; },
};

// Collects the shell lines of one cycle as walk_cycle calls it step by step. Each begin_ method
// opens a while loop and its end_ method adds the counting line before done, so a loop whose notes
// all became comments still has a command in its body, which the shell requires.
class BeepWriter final : public CycleWriter {
public:
    explicit BeepWriter(const ExportedEffect& exported) : exported_(exported) {}

    void note(const Step& note, int depth) override
    {
        const Constant& length = constant_named(constants_, Constant::Kind::length, note.length.name);
        // This comes before the test of below_hz because the shell rejects an if with nothing but
        // a comment between then and fi.
        if (plays_nothing(length)) {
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
        // The shell has no counting loop with a step, so the direction is fixed here, when the
        // script is printed. The end is included both ways: 100 to 200 by 50 sounds 100, 150 and
        // 200, and stops when f reaches 250.
        out += indent(depth, kIndentWidth) + "while [ \"$f\" " + (sweep.step_hz > 0 ? "-le" : "-ge") +
               " \"$" + entered(sweep.to) + "\" ]; do\n";
    }
    void end_on_last_cycle(const Step&, int depth) override
    {
        // Unlike an exit from the loop, may_end only puts a mark among the queued tones. The loops
        // run on and write the rest of the cycle; the player stops at the mark if this cycle's
        // start found a key.
        out += indent(depth, kIndentWidth) + "may_end # " + std::string(kLastCycleNote) + "\n";
    }
    void end_sweep(const Step& sweep, int depth) override
    {
        // One addition serves both directions, so the constant has to carry the sign of the step:
        // a falling sweep adds a negative number.
        out += indent(depth + 1, kIndentWidth) + "f=$((f + " + upper_snake(sweep.step_name, "hz") + "))\n";
        out += indent(depth, kIndentWidth) + "done\n";
    }
    void begin_repeat(const Step& repeat, int depth) override
    {
        const std::string counter = loop_counter(repeat.count_name);
        // The counter runs from 0 and is tested before each pass, so a count of 3 gives passes 0,
        // 1 and 2, and a count of 0 gives none.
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
        // The script's queue reckons in timer clocks, so the pause is named in clocks too, though
        // the step's name speaks of seconds.
        out += indent(depth, kIndentWidth) + "pause \"$" + upper_snake(pause.seconds_name, "clocks") + "\"\n";
    }

    std::string out;

private:
    void play(const Step& note, int depth)
    {
        // A length that cuts off calls cut without arguments, as no pitch is sounded. Passing it
        // to note instead would first wait for room in the queue, and the sounding tone would end
        // too late.
        if (cuts_off(constant_named(constants_, Constant::Kind::length, note.length.name)))
            out += indent(depth, kIndentWidth) + "cut # " + std::string(kCutNote) + "\n";
        else
            out += indent(depth, kIndentWidth) + "note " + pitch(note.pitch) + " \"$" +
                   upper_snake(note.length.name, "clocks") + "\"\n";
    }
    std::string entered(Entered which) const { return entered_constant(exported_, which, upper_snake); }
    std::string pitch(const Pitch& pitch) const { return pitch_expression(exported_, pitch, kPitch); }
    const ExportedEffect& exported_;
    // Initialised from exported_, so it must stay declared after it: members are set up in the
    // order of their declaration.
    const std::vector<Constant> constants_ = constants_of(exported_);
};

// Doubling keeps the half in whole-number arithmetic. For 101 / 2 + 100, twice is 602 and q comes
// out as 151; the remainder test finds an exact half and q odd, so the result is 150.
constexpr const char* kCompanionCode = R"(
# f / divisor + addend, rounded to the nearest whole hertz, a half to the even neighbour.
companion() {
    twice=$((2 * ($1 + $2 * $3)))
    q=$(((twice / $2 + 1) / 2))
    if [ $((q * 2 * $2 - twice)) -eq "$2" ] && [ $((q % 2)) -eq 1 ]; then q=$((q - 1)); fi
    echo "$q"
}
)";

// The divisor d doubles instead of m being halved, so no remainder is lost before the one rounding
// at the end. For 13107 times 5, m is 65535 and d stops at 4, as 65535 is still above 2 * 32767; q
// is 16383 with remainder 3, which rounds up to 16384.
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

// The effect's loops keep Sound's queue as the screen does and write out each tone once nothing can
// change it, a line each; a player hands them to beep a few hundred at a time. Lines rather than
// one growing string keep the work linear in the notes, and no command line outgrows what the
// system takes.
constexpr const char* kQueueCode = R"script(
# Sound's queue as the PC keeps it, in timer clocks: the moment the effect has reached, the tone
# queued last, and what is not yet written out ("hertz,start,end" for a tone, which a cut may still
# shorten or drop, "cycle" where a cycle begins and "may_end" where the last one ends early).
FAST_TICK_CLOCKS=2048
now=0 last_start=0 last_end=0 queued="" written_end=""

# Writes out, a line each, what has ended by the moment $1, which nothing can change any more:
# "tone HZ CLOCKS", "rest CLOCKS" for the silence before a tone (none before the first), "cycle"
# and "may_end". beep takes 1 to 19999 Hz: a tone whose pitch on the PC (1193180 / divisor) is
# 20000 Hz or more, far above hearing, is a rest of its length.
settle() {
    left=""
    for entry in $queued; do
        if [ -n "$left" ]; then
            left="$left $entry"
        elif [ "${entry%%,*}" = "$entry" ]; then
            echo "$entry"
        elif [ "${entry##*,}" -gt "$1" ]; then
            left=$entry
        else
            hz=${entry%%,*} start=${entry#*,} end=${entry##*,}
            start=${start%,*}
            if [ -n "$written_end" ] && [ "$start" -gt "$written_end" ]; then
                echo "rest $((start - written_end))"
            fi
            if [ $((1193180 / hz)) -le 59 ]; then echo "rest $((end - start))"; else echo "tone $hz $((end - start))"; fi
            written_end=$end
        fi
    done
    queued=$left
}

# Sound: queues $1 Hz for $2 clocks after the tones before it, back to back, once fewer than two
# tones wait and the sounding one has at most a fast tick left; a tone queued to a silent speaker
# starts at the next fast tick.
note() {
    # Before the last tone has started, the one before it is the sounding one.
    if [ "$now" -lt "$last_start" ]; then release=$((last_start - FAST_TICK_CLOCKS)); else release=$((last_end - FAST_TICK_CLOCKS)); fi
    if [ "$release" -gt "$now" ]; then now=$release; fi
    settle "$now"
    if [ "$now" -ge "$last_end" ]; then last_start=$((now + FAST_TICK_CLOCKS)); else last_start=$last_end; fi
    last_end=$((last_start + $2))
    queued="$queued $1,$last_start,$last_end"
}

# Sound with a length of 0: the sounding tone ends now, and the queued ones are dropped.
cut() {
    left=""
    for entry in $queued; do
        if [ "${entry%%,*}" = "$entry" ]; then
            left="$left $entry"
        else
            start=${entry#*,}
            if [ "${start%,*}" -lt "$now" ]; then left="$left ${entry%,*},$now"; fi
        fi
    done
    queued=$left last_start=$now last_end=$now
    settle "$now"
}

# Sleep: $1 clocks from the last note queued, while the queued tones sound on.
pause() {
    now=$((now + $1))
    settle "$now"
}

# Waits until the queued tones have ended.
drain() {
    if [ "$last_end" -gt "$now" ]; then now=$last_end; fi
    settle "$now"
}

# The end: every tone written out, and the silence up to where the next cycle would begin.
finish() {
    settle "$last_end"
    if [ -n "$written_end" ] && [ $((now + FAST_TICK_CLOCKS)) -gt "$written_end" ]; then
        echo "rest $((now + FAST_TICK_CLOCKS - written_end))"
    fi
}
)script";

// Plays the lines the loops write, as beep plays them.
constexpr const char* kPlayerCode = R"script(
# Plays the lines: NOTES_PER_BEEP notes to a beep, joined with -n, each silence a -D after the note
# before it (or, before the first note, a sleep). Lengths come in timer clocks and go to beep in
# whole milliseconds, each rounded where it ends counted from the first tone, so the roundings do
# not add up.
NOTES_PER_BEEP=500
flush() {
    if [ "$silence" -gt 0 ] && [ "$notes" -gt 0 ]; then args="$args -D $silence" silence=0; fi
    # shellcheck disable=SC2086
    if [ "$notes" -gt 0 ]; then beep $args; fi
    args="" notes=0
}
play() {
    args="" notes=0 silence=0 at=0 at_ms=0 found="" heard=yes
    while read -r word hz clocks; do
        if [ "$word" = cycle ]; then
            # A cycle begins once the one before it has played: the one whose start found a key is
            # the last, up to its may_end where it has one. After a cycle that sounds nothing it
            # waits for the key rather than going round and round.
            flush
            if [ -n "$found" ]; then return 0; fi
            if [ -z "$heard" ]; then
                wait_for_key
                found=yes
            elif key_pressed; then
                found=yes
            fi
            heard=""
            continue
        fi
        if [ "$word" = may_end ]; then
            if [ -n "$found" ]; then
                flush
                return 0
            fi
            continue
        fi
        heard=yes
        if [ "$word" = rest ]; then clocks=$hz; fi
        at=$((at + clocks))
        ms=$(((at * 1000 + 596590) / 1193180 - at_ms))
        at_ms=$((at_ms + ms))
        if [ "$word" = rest ]; then
            silence=$((silence + ms))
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
        if [ "$notes" -eq "$NOTES_PER_BEEP" ]; then flush; fi
        args="$args${args:+ -n} -f $hz -l $ms"
        notes=$((notes + 1))
    done
    flush
}
)script";

// Keys for a run until a key: the terminal's come one at a time and unechoed, and its modes are
// given back however the script ends.
constexpr const char* kKeyCode = R"script(
# Until a key on the terminal; without one, a single cycle.
exec 3<&0
if [ -t 3 ]; then
    modes=$(stty -g <&3)
    trap 'stty "$modes" <&3' EXIT
    trap 'exit 130' INT TERM HUP
    stty -icanon -echo min 0 time 0 <&3
fi
key_pressed() { [ ! -t 3 ] || [ "$(dd bs=1 count=1 2>/dev/null <&3 | wc -c)" -gt 0 ]; }
# Waits for a key, asleep in the read.
wait_for_key() {
    if [ -t 3 ]; then
        stty min 1 <&3
        dd bs=1 count=1 <&3 >/dev/null 2>&1
        stty min 0 <&3
    fi
}

# Marks where a cycle begins, written out once the tones before it are.
begin_cycle() { queued="$queued cycle"; }
)script";

// For an effect whose last cycle is shorter.
constexpr const char* kMayEndCode =
    R"script(# Marks where the last cycle, the one whose start found the key, ends.
may_end() { queued="$queued may_end"; }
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
    // The system looks for the interpreter in the very first bytes of a script, so nothing may be
    // printed ahead of this line.
    std::string out = "#!/bin/sh\n# " + describe(exported) + ".\n";
    out += "# Printed by: " + command_line(exported, "beep") + "\n";
    out += "# Run: sh " + source_name(exported, ".sh") +
           "   (needs the beep utility and access to the speaker)\n";
    if (exported.cycles == 0)
        out += "# It plays the effect again and again until a key is pressed, as the screen does.\n";
    out += "# beep takes whole milliseconds: each length is rounded where it ends, so no tone starts more\n"
           "# than 0.5 ms from the screen's moment; beep also leaves a short gap of its own between\n"
           "# notes, and a longer one between the groups of notes it is started with.\n";
    if (const int above = notes_above_beep(exported.schedule); above > 0)
        out += "# " + std::to_string(above) +
               (above == 1 ? " note of this run lies" : " notes of this run lie") +
               " at 20000 Hz or more, above the 19999 Hz that beep takes:\n"
               "# each is a rest of its length here, as it lies above hearing anyway.\n";
    // With -u an unset variable ends the script, so each constant that the loops name must be
    // among those assigned below.
    out += "set -eu\n\n";
    for (const Constant& constant : queue_program_constants(exported)) {
        const long long value = clocks_value(constant);
        if (std::string note = constant_note(constant); !note.empty())
            out += "# " + note + "\n";
        out += upper_snake(constant.name, unit_of(constant.kind, "clocks", "clocks")) + "=" +
               std::to_string(value) + "\n";
    }
    // For example, three notes of 65536 clocks from the start: the first is set for 2048 to 67584
    // and the second for 67584 to 133120, both without waiting. The third moves now to 65536, a
    // fast tick before the second begins, and only then joins the queue.
    out += kQueueCode;
    // Four tones of 1500 clocks, 1.26 ms each, show the rounding: their ends fall at 1, 3, 4 and 5
    // ms, so beep gets 1, 2, 1 and 1 ms. Rounded one by one they would last 4 ms in place of 5.03.
    out += kPlayerCode;
    const bool shorter = last_cycle_shorter(exported, exported.cycles == 0);
    // This has to stand before the pipe: it copies the script's input to descriptor 3, and inside
    // the pipe play's own input is the stream of lines, so keys can reach it only through 3.
    if (exported.cycles == 0)
        out += kKeyCode;
    // The same flag goes to walk_cycle below, so may_end is defined when the loops are asked to
    // call it.
    if (shorter)
        out += kMayEndCode;
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::companion))
        out += kCompanionCode;
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::multiple))
        out += kMultipleCode;
    BeepWriter writer{exported};
    walk_cycle(exported.effect->cycle, writer, 1, shorter);
    // With drain, a pass ends only when its tones have ended. Without it, tones still queued carry
    // over and the next cycle's first one follows them back to back.
    const std::string pass_end = exported.effect->loop == ScreenLoop::tone_per_pass ? "    drain\n" : "";
    out += "\n# Every tone and silence in order, played as they come.\n";
    // The loops never end by themselves here. They run ahead of the sound until the pipe is full,
    // and stop at a write once play has returned and closed its end.
    if (exported.cycles == 0) {
        out += "{\nwhile :; do\n    begin_cycle\n" + writer.out + pass_end + "done\n} | play\n";
        return out;
    }
    // No cycle marks are written in a counted run, so play never asks for a key, whose functions
    // are not printed here.
    out += "{\ncycle=0\nwhile [ \"$cycle\" -lt \"$CYCLES\" ]; do\n" + writer.out + pass_end;
    // finish belongs inside the braces: the queue's variables live in that side of the pipe, and
    // the last tones would be lost with them.
    out += "    cycle=$((cycle + 1))\ndone\nfinish\n} | play\n";
    return out;
}

} // namespace brimtone
