// Pascal with the CRT unit's Sound and NoSound, each change made at its moment on a running clock
// (SysUtils' GetTickCount64 on Linux), over a player that keeps Sound's queue as the screen does.
#include <set>

#include "export/formats.h"

namespace brimtone {
namespace {

// Turns an exported effect into the text of one complete Free Pascal program. print_pascal lays it
// down in the order Pascal needs: player, constants, the procedure for one cycle, then the main
// block. walk_cycle drives PascalWriter, which gathers the procedure's body in out and its loop
// variables in counters, so the walk must finish before the var section above that body can be
// written. Names in the body match the declared constants because both go through camel with the
// same units.
constexpr int kIndentWidth = 2;

// Pascal's / gives a real number even for a LongInt F, so the companion needs Round before
// SpeakerTone can take it. Multiple calls the function in kMultipleCode.
constexpr PitchSpelling kPitch{
    .name = camel,
    .counter = "F",
    .companion =
        [](const Pitch& pitch) {
            return "Round(F / " + std::to_string(pitch.number) + " + " + std::to_string(pitch.addend) + ")";
        },
    .multiple = [](const Pitch& pitch) { return "Multiple(F, " + std::to_string(pitch.number) + ")"; },
};

class PascalWriter final : public CycleWriter {
public:
    explicit PascalWriter(const ExportedEffect& exported) : exported_(exported) {}

    // The below_hz guard is an "if ... then" without begin, so it governs one statement, and play
    // prints exactly one. A note that plays nothing leaves just a comment and must return before
    // the guard is written, or the guard would take hold of whatever statement follows.
    void note(const Step& note, int depth) override
    {
        if (const Constant& length = constant_named(constants_, Constant::Kind::length, note.length.name);
            plays_nothing(length)) {
            out += indent(depth, kIndentWidth) + "{ " + too_short_note(length) + " }\n";
            return;
        }
        if (note.below_hz != 0) {
            out += indent(depth, kIndentWidth) + "if F < " + camel(note.below_name, "hz") + " then\n";
            ++depth;
        }
        play(note, depth);
    }
    // Pascal's for counts by one, so a sweep becomes a while loop that includes its end value.
    // From 100 to 300 in steps of 100, F plays 100, 200 and 300 and the loop ends at 400.
    void begin_sweep(const Step& sweep, int depth) override
    {
        out += indent(depth, kIndentWidth) + "F := " + entered(sweep.from) + ";\n";
        out += indent(depth, kIndentWidth) + "while F " + (sweep.step_hz > 0 ? "<=" : ">=") + " " +
               entered(sweep.to) + " do\n";
        out += indent(depth, kIndentWidth) + "begin\n";
    }
    // depth is already that of the loop's body here, while end_sweep gets the loop's own depth and
    // adds one. The Break follows the body, so the last cycle leaves the sweep after its first
    // frequency.
    void end_on_last_cycle(const Step&, int depth) override
    {
        out += indent(depth, kIndentWidth) + "if " + camel(kLastCycle) + " then { " +
               std::string(kLastCycleNote) + " }\n" + indent(depth + 1, kIndentWidth) + "Break;\n";
    }
    void end_sweep(const Step& sweep, int depth) override
    {
        out += indent(depth + 1, kIndentWidth) + "F := F + " + camel(sweep.step_name, "hz") + ";\n";
        out += indent(depth, kIndentWidth) + "end;\n";
    }
    void begin_repeat(const Step& repeat, int depth) override
    {
        const std::string counter = camel(loop_counter(repeat.count_name));
        // A set, so that a counter shared by two repeats is declared once in the procedure's var
        // section.
        counters.insert(counter);
        out +=
            indent(depth, kIndentWidth) + "for " + counter + " := 1 to " + camel(repeat.count_name) + " do\n";
        out += indent(depth, kIndentWidth) + "begin\n";
    }
    void end_repeat(const Step&, int depth) override { out += indent(depth, kIndentWidth) + "end;\n"; }
    void pause(const Step& pause, int depth) override
    {
        out += indent(depth, kIndentWidth) + "SpeakerPause(" + camel(pause.seconds_name, "clocks") + ");\n";
    }

    std::string out;
    std::set<std::string> counters;

private:
    // A length of 0 ticks is a command to cut, not a short tone: SpeakerTone would queue its start
    // and its silence at the same moment. Either branch writes one statement, as note relies on.
    void play(const Step& note, int depth)
    {
        const Constant& length = constant_named(constants_, Constant::Kind::length, note.length.name);
        if (cuts_off(length))
            out += indent(depth, kIndentWidth) + "SpeakerCut; { " + std::string(kCutNote) + " }\n";
        else
            out += indent(depth, kIndentWidth) + "SpeakerTone(" + pitch(note.pitch) + ", " +
                   camel(note.length.name, "clocks") + ");\n";
    }
    std::string entered(Entered which) const { return entered_constant(exported_, which, camel); }
    std::string pitch(const Pitch& pitch) const { return pitch_expression(exported_, pitch, kPitch); }
    const ExportedEffect& exported_;
    // Must stay declared after exported_, from which it is built: members are initialised in order
    // of declaration. The effect behind that reference has to outlive the writer.
    const std::vector<Constant> constants_ = constants_of(exported_);
};

// With F 10000 and Factor 8, Hz goes from 80000 to 40000 to 20000, which fits and is returned.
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

// After SpeakerOpen a tone of 20480 clocks starts at 2048 and ends at 22528. A second replaces the
// silence at 22528 and ends at 43008; both calls return at moment 0. A third waits until 20480,
// one fast tick before the first ends. PlayUntil makes the changes strictly before its moment, so
// after SpeakerDrain the closing silence is still queued, and SpeakerOff asks for one clock more
// to bring it out.
constexpr const char* kPlayerCode = R"(
{ ---- The player: what a program of your own calls. ----
  SpeakerOpen              starts the clock.
  SpeakerTone(Hz, Clocks)  Sound: queues Hz (37 to 32767; 0 is a rest) for Clocks timer clocks
                           (1193180 a second) after the tones before it, back to back. It returns
                           once fewer than two tones wait and the sounding one has at most a fast
                           tick (2048 clocks) left; a tone queued to a silent speaker starts at the
                           next fast tick.
  SpeakerCut               Sound with a length of 0: cuts the sounding tone off and forgets the
                           queued ones.
  SpeakerPause(Clocks)     Sleep: waits Clocks timer clocks while the queued tones sound on.
  SpeakerDrain             waits until the queued tones have ended.
  SpeakerOff               lets the last tone end and silences the speaker. }

const
  TimerHz = 1193180;
  FastTickClocks = 2048;

var
  StartMs: Int64;
  { The queue as the PC's Sound keeps it, in timer clocks from the start: the moment the program
    has reached, the tone queued last, and the changes of the speaker still to come (a tone's
    hertz at its start, 0 where the speaker falls silent). Sound keeps at most three tones. }
  NowClocks, LastStartClocks, LastEndClocks: Int64;
  ComingAt: array[0..7] of Int64;
  ComingHz: array[0..7] of LongInt;
  ComingCount, SoundingHz: LongInt;
  TonesQueued: LongWord;

{$IFDEF UNIX}
{ The running clock: milliseconds of the monotonic clock. }
function ClockMs: Int64;
begin
  ClockMs := Int64(GetTickCount64);
end;

procedure Wait(Ms: Word);
begin
  Delay(Ms);
end;
{$ELSE}
{ Under DOS GetTickCount64 steps with the 18.2 Hz clock tick: there the clock is what Delay has
  waited. }
var
  WaitedMs: Int64 = 0;

function ClockMs: Int64;
begin
  ClockMs := WaitedMs;
end;

procedure Wait(Ms: Word);
begin
  Delay(Ms);
  WaitedMs := WaitedMs + Ms;
end;
{$ENDIF}

{ Waits until the moment, in whole milliseconds from the start on the running clock: however late
  one Delay wakes, the next change is still timed from the start, so the lateness does not add up.
  Delay takes at most 65535 ms at a time. }
procedure SleepUntil(AtClocks: Int64);
var
  DueMs, LeftMs: Int64;
begin
  DueMs := (AtClocks * 1000 + TimerHz div 2) div TimerHz;
  LeftMs := DueMs - (ClockMs - StartMs);
  while LeftMs > 0 do
  begin
    if LeftMs > 65535 then
      Wait(65535)
    else
      Wait(LeftMs);
    LeftMs := DueMs - (ClockMs - StartMs);
  end;
end;

procedure Change(Hz: LongInt);
begin
  if Hz = 0 then
    NoSound
  else
    Sound(Hz);
  SoundingHz := Hz;
end;

{ Makes the changes that come before the moment, each at its own, then waits until it. }
procedure PlayUntil(AtClocks: Int64);
var
  I: LongInt;
begin
  while (ComingCount > 0) and (ComingAt[0] < AtClocks) do
  begin
    SleepUntil(ComingAt[0]);
    if (ComingHz[0] <> 0) or (SoundingHz <> 0) then
      Change(ComingHz[0]);
    for I := 1 to ComingCount - 1 do
    begin
      ComingAt[I - 1] := ComingAt[I];
      ComingHz[I - 1] := ComingHz[I];
    end;
    ComingCount := ComingCount - 1;
  end;
  SleepUntil(AtClocks);
end;

procedure SpeakerOpen;
begin
  StartMs := ClockMs;
  NowClocks := 0;
  LastStartClocks := 0;
  LastEndClocks := 0;
  ComingCount := 0;
  SoundingHz := 0;
  TonesQueued := 0;
end;

procedure SpeakerTone(Hz: LongInt; Clocks: Int64);
var
  Release, StartClocks: Int64;
begin
  { Before the last tone has started, the one before it is the sounding one. }
  if NowClocks < LastStartClocks then
    Release := LastStartClocks - FastTickClocks
  else
    Release := LastEndClocks - FastTickClocks;
  if Release > NowClocks then
    NowClocks := Release;
  PlayUntil(NowClocks);
  if NowClocks >= LastEndClocks then
    StartClocks := NowClocks + FastTickClocks
  else
    StartClocks := LastEndClocks;
  { Back to back: the silence at the last tone's end gives way to this one. }
  if (ComingCount > 0) and (ComingAt[ComingCount - 1] = StartClocks) then
    ComingCount := ComingCount - 1;
  ComingAt[ComingCount] := StartClocks;
  ComingHz[ComingCount] := Hz;
  ComingAt[ComingCount + 1] := StartClocks + Clocks;
  ComingHz[ComingCount + 1] := 0;
  ComingCount := ComingCount + 2;
  LastStartClocks := StartClocks;
  LastEndClocks := StartClocks + Clocks;
  TonesQueued := TonesQueued + 1;
end;

procedure SpeakerCut;
begin
  ComingCount := 0;
  if SoundingHz <> 0 then
    Change(0);
  LastStartClocks := NowClocks;
  LastEndClocks := NowClocks;
end;

procedure SpeakerPause(Clocks: Int64);
begin
  NowClocks := NowClocks + Clocks;
  PlayUntil(NowClocks);
end;

procedure SpeakerDrain;
begin
  if LastEndClocks > NowClocks then
    NowClocks := LastEndClocks;
  PlayUntil(NowClocks);
end;

procedure SpeakerOff;
begin
  SpeakerDrain;
  PlayUntil(NowClocks + 1);
end;
)";

// For a run until a key: where nothing has sounded since the last look, as in a cycle that sounds
// nothing, it waits for the key rather than going round and round.
constexpr const char* kKeyCode = R"(var
  TonesSeen: LongWord = High(LongWord);

function KeyFound: Boolean;
begin
  if TonesSeen = TonesQueued then
    while not KeyPressed do
      Delay(20);
  TonesSeen := TonesQueued;
  KeyFound := KeyPressed;
end;
)";

} // namespace

std::string print_pascal(const ExportedEffect& exported)
{
    const std::string stem = file_stem(exported);
    // The header is one Pascal comment up to the brace added below, so no text put in between may
    // hold a closing brace.
    std::string out = "{ " + describe(exported) + ".\n";
    out += "  Printed by: " + command_line(exported, "pascal") + "\n";
    out += "  Build and run: fpc " + source_name(exported, ".pas") + " && ./" + stem + "\n";
    out += "  Every change of the speaker is made at its moment counted from the start on a running\n"
           "  clock (GetTickCount64 on Linux), in whole milliseconds: no more than 0.5 ms from the\n"
           "  screen's moment, and the clock's own millisecond steps and however late one Delay wakes\n"
           "  never add up over the run. Under DOS, where GetTickCount64 steps with the 18.2 Hz clock\n"
           "  tick, the clock is the sum of the Delays, each as close as Crt makes it there.\n";
    out += "  Crt's Sound sounds in DOS (Free Pascal's go32v2 target) and, under Free Pascal on Linux,\n"
           "  only on a text console: there it is a KIOCSOUND ioctl on standard output, which a\n"
           "  terminal window takes silently.\n";
    out.back() = ' ';
    out += "}\n";
    // Named after the effect and not after stem, because a written file name may hold hyphens and
    // dots, which a Pascal identifier cannot. SysUtils is needed just where ClockMs calls
    // GetTickCount64.
    out += "program " + camel(file_stem(*exported.effect)) +
           ";\n\nuses\n  Crt{$IFDEF UNIX}, SysUtils{$ENDIF};\n";
    out += kPlayerCode;
    out += "\nconst\n";
    for (const Constant& constant : queue_program_constants(exported)) {
        const long long value = clocks_value(constant);
        // Lengths and pauses are both printed in timer clocks and take the ending PascalWriter
        // uses in its calls: a length named "beep" is declared as BeepClocks.
        out += "  " + camel(constant.name, unit_of(constant.kind, "clocks", "clocks")) + " = " +
               std::to_string(value) + ";";
        if (std::string note = constant_note(constant); !note.empty())
            out += " { " + note + " }";
        out += "\n";
    }
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::multiple))
        out += kMultipleCode;

    PascalWriter writer{exported};
    // This flag decides the Break in the body, the procedure's Boolean parameter and the argument
    // in the call, which have to agree for the program to compile.
    const bool shorter = last_cycle_shorter(exported, exported.cycles == 0);
    walk_cycle(exported.effect->cycle, writer, 1, shorter);
    std::string variables;
    for (const std::string& counter : writer.counters)
        variables += (variables.empty() ? "" : ", ") + counter;
    // Sweeps assign F without entering it in counters, so the body is searched for it. With a
    // counter Burst the section then reads "Burst, F: LongInt".
    if (writer.out.find("F :=") != std::string::npos)
        variables += (variables.empty() ? "" : ", ") + std::string("F");
    const std::string procedure = camel(effect_routine_name(exported));
    if (shorter)
        out += "\n{ ---- The effect: one cycle of it; " + camel(kLastCycle) +
               " when it is the last. ---- }\nprocedure " + procedure + "(" + camel(kLastCycle) +
               ": Boolean);\n";
    else
        out += "\n{ ---- The effect: one cycle of it. ---- }\nprocedure " + procedure + ";\n";
    if (!variables.empty())
        out += "var\n  " + variables + ": LongInt;\n";
    out += "begin\n" + writer.out + "end;\n";

    // SpeakerDrain moves NowClocks to the end of the tone, and the next one then starts a fast
    // tick later. That makes the gap between passes without a constant for it.
    const std::string pass_end =
        exported.effect->loop == ScreenLoop::tone_per_pass ? "    SpeakerDrain;\n" : "";
    out += "\n{ ---- Runs the effect; a program of your own calls the player and the effect as this does. "
           "---- }\n";
    if (exported.cycles == 0) {
        // Until a key, as the screen plays it: the key found at the top of a cycle ends the loop
        // after that cycle, and is read so that it does not reach the shell.
        out += kKeyCode;
        // TonesSeen starts at High(LongWord), unlike TonesQueued at 0, so the first look does not
        // wait for a key. Found is set before the cycle, in time to be passed to it.
        out += "\nvar\n  Found: Boolean;\n\nbegin\n  SpeakerOpen;\n  repeat\n    Found := KeyFound;\n    " +
               procedure + (shorter ? "(Found)" : "") + ";\n" + pass_end;
        // For an extended key ReadKey returns #0 and then a code, so a second read takes the rest.
        out += "  until Found;\n  if ReadKey = #0 then\n    ReadKey;\n  SpeakerOff;\nend.\n";
        return out;
    }
    // cycles is not 0 here, so queue_program_constants has kept the Cycles constant. shorter is
    // false on this path, so the call has no argument.
    out += "var\n  Cycle: LongInt;\n\nbegin\n  SpeakerOpen;\n  for Cycle := 1 to Cycles do\n  begin\n    " +
           procedure + ";\n";
    out += pass_end + "  end;\n  SpeakerOff;\nend.\n";
    return out;
}

} // namespace brimtone
