// An effect made ready to print as a program: the values it plays, its schedule, its named
// constants, and a walk over its cycle that each format's printer follows with its own statements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "effects/registry.h"
#include "headless/schedule.h"

namespace brimtone {

struct ExportedEffect {
    const EffectEntry* effect = nullptr;
    // As given on the command line, typed at the prompts.
    std::vector<std::string> typed;
    EnteredValues values;
    int cycles = 1;
    Schedule schedule;
    // The name of the file it is written to ("siren.c"), which its build line names; empty for
    // standard output or a name that a command line would have to quote.
    std::string written_name;
};

// The values as the screen took them, or why it refused them (empty `error`: taken).
struct TakenValues {
    EnteredValues values;
    std::string error;
};
// Runs the screen headless up to its play loop, the answers typed at its prompts.
TakenValues enter_values_offline(const EffectEntry& effect, const std::vector<std::string>& typed);

// A named number of the program. `name` is in the description's words ("note", "fall_step");
// each format spells it its own way and adds the unit.
struct Constant {
    enum class Kind {
        // Whole hertz, from an entered value (rounded as the screen rounds it) or fixed.
        frequency,
        // A duration: `ticks` as Sound takes it, `clocks` as long as the tone then sounds.
        length,
        step,
        count,
        // A closing pause of `seconds`; `clocks` is the silence it leaves before the next cycle.
        pause,
        cycles,
    };
    Kind kind = Kind::count;
    std::string name;
    std::int64_t whole = 0;
    // For an entered frequency or length: what the screen took, before rounding.
    bool entered = false;
    double entered_value = 0;
    // For an entered frequency: what Val reads of the typed text, before the screen's clamps.
    double typed_value = 0;
    float ticks = 0;
    TimerClocks clocks = 0;
};

// A length below a fast tick (not 0, which cuts off what sounds): Sound plays nothing for it, and
// the programs leave the note out, saying so in `too_short_note`'s words.
bool plays_nothing(const Constant& length);
std::string too_short_note(const Constant& length);
// A length of 0: Sound cuts off the sounding tone and forgets the queued ones at the moment it is
// called, and every program does the same, saying so in kCutNote's words.
bool cuts_off(const Constant& length);
// The constants a program that keeps Sound's queue names (the plain tone's next pass waits for its
// tone to end instead, and a run until a key counts no cycles), and the value it gives each: lengths
// in timer clocks, a pause as long as its Sleep waits from the moment it is called, the queued tones
// sounding on.
std::vector<Constant> queue_program_constants(const ExportedEffect& exported);
std::int64_t clocks_value(const Constant& constant);
inline constexpr std::string_view kCutNote = "a length of 0: Sound cuts the tone and the queue";

// Every constant the cycle uses, in the order a reader meets them; the cycle count last.
std::vector<Constant> constants_of(const ExportedEffect& exported);
const Constant& constant_named(const std::vector<Constant>& constants, Constant::Kind kind,
                               std::string_view name);

// A line for each typed frequency that the screen's clamps or rounding change: "start 40000: the
// screen takes 37".
std::vector<std::string> changed_values(const ExportedEffect& exported);

// The name of an entered frequency: "start", "ending", "first", "frequency".
std::string_view entered_name(const ExportedEffect& exported, Entered which);

// `depth` levels of `width` spaces: the format's indentation of its blocks.
std::string indent(int depth, int width);
// The unit word a constant's name ends with: hertz for frequencies and steps, none for counts, and
// for lengths and pauses the units the format's statements take them in.
std::string_view unit_of(Constant::Kind kind, std::string_view length_unit, std::string_view pause_unit);

// How a format spells a constant's name, a unit word added: upper_snake, camel or its own.
using ConstantNamer = std::string (*)(std::string_view name, std::string_view unit);
// The constant of an entered frequency, in the format's spelling.
std::string entered_constant(const ExportedEffect& exported, Entered which, ConstantNamer name);
// How a format writes a note's pitch: the pitches that are named or swept are spelled alike in
// every format, the computed ones each in its own arithmetic.
struct PitchSpelling {
    ConstantNamer name = nullptr;
    // The sweep's frequency as a statement reads it.
    std::string_view counter;
    std::string (*companion)(const Pitch& pitch) = nullptr;
    std::string (*multiple)(const Pitch& pitch) = nullptr;
};
std::string pitch_expression(const ExportedEffect& exported, const Pitch& pitch,
                             const PitchSpelling& spelling);

// The statements of one format, called in program order by walk_cycle; `depth` counts the loops
// around the statement, the cycle loop included.
class CycleWriter {
public:
    virtual ~CycleWriter() = default;
    virtual void note(const Step& note, int depth) = 0;
    virtual void begin_sweep(const Step& sweep, int depth) = 0;
    virtual void end_sweep(const Step& sweep, int depth) = 0;
    virtual void begin_repeat(const Step& repeat, int depth) = 0;
    virtual void end_repeat(const Step& repeat, int depth) = 0;
    virtual void pause(const Step& pause, int depth) = 0;
    // At the end of the body of a sweep that looks at the key after every note, in a program whose
    // last cycle is shorter: the sweep ends here when the cycle is the last (`kLastCycle`).
    virtual void end_on_last_cycle(const Step& sweep, int depth);
};
void walk_cycle(Cycle cycle, CycleWriter& writer, int depth, bool last_cycle_shorter);

// A program that looks at the key at each cycle's start plays the cycle whose start found it as the
// last, whole, as the screen does, but for a sweep that looks at the key after every note: that
// sweep then sounds its first note only. Whether such a program's last cycle is shorter, so that the
// effect's routine is told when it plays the last one (a flag or parameter of kLastCycle's name).
bool last_cycle_shorter(const ExportedEffect& exported, bool looks_at_key);
inline constexpr std::string_view kLastCycle = "last_cycle";
inline constexpr std::string_view kLastCycleNote = "the last cycle ends after one note, as the screen's does";

// Whether any note of the cycle sounds a pitch of this kind (so a helper for it is printed).
bool uses_pitch(Cycle cycle, Pitch::Kind kind);
bool has_pause(Cycle cycle);

// "fall_step" as FALL_STEP or FallStep, a unit word ("hz", "ms") added at the end when given.
std::string upper_snake(std::string_view name, std::string_view unit = {});
std::string camel(std::string_view name, std::string_view unit = {});
// "Rising effect: start 37, ending 39, 3 cycles".
std::string describe(const ExportedEffect& exported);
// The command that prints this program again.
std::string command_line(const ExportedEffect& exported, std::string_view format);
// The program's name: the written file's without its extension, else the effect's own (its file_stem).
std::string file_stem(const ExportedEffect& exported);
// The source file a build line names: the written file, else the effect's name and `extension`.
std::string source_name(const ExportedEffect& exported, std::string_view extension);
// `path` as a build line may name it (its last part, when that holds only letters, digits, '_',
// '-' and '.' and does not begin with '-'), or empty.
std::string written_name_of(std::string_view path);
// The name of the function, procedure or routine that plays one cycle: "rising_effect",
// "normal_sound".
std::string effect_routine_name(const ExportedEffect& exported);
// The name a loop over `count_name` ("sweeps") counts with: "sweep".
std::string loop_counter(std::string_view count_name);

// A comment line's worth on where a constant comes from ("0.07 clock tick as Sound plays it: ...");
// empty where the number says it all.
std::string constant_note(const Constant& constant);

// A single-precision number in the fewest digits that read back as the same float: ".07" style
// is left to the format; this gives "0.07".
std::string shortest_float(float value);
std::string shortest_double(double value);
std::string format_ms(double ms);

} // namespace brimtone
