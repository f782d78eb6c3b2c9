// The shared part of every printer: the values taken as the screen takes them, the constants
// named, the walk over the cycle, and the spellings every format shares.
#include "export/program.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "console/sound.h"
#include "console/val.h"
#include "headless/offline_run.h"

namespace brimtone {
namespace {

// Prepares what a printer needs from an exported effect: named constants, the walk over the cycle,
// and the spelling of names, numbers and notes. ConstantList and walk_cycle go through the same
// tree of steps, one to collect the values the steps name, the other to call a CycleWriter, which
// can look them up again through constant_named, so a new kind of step has to be added to both. An
// entered frequency is kept as typed, as taken and as played, so that notes can tell where these
// differ; a typed text that is missing or unreadable counts as the taken value.
double typed_value(const ExportedEffect& exported, Entered which)
{
    const std::size_t index = which == Entered::first ? 0 : 1;
    const double taken = which == Entered::first ? exported.values.first_hz : exported.values.second_hz;
    if (index >= exported.typed.size())
        return taken;
    const ValResult read = Val(exported.typed[index]);
    return read.error ? taken : read.value;
}

class ConstantList {
public:
    explicit ConstantList(const ExportedEffect& exported) : exported_(exported) {}

    // The first constant of a name and kind wins; a later one is dropped without comparing values.
    // Because the kind counts too, a frequency and a length may share a name. Constants keep the
    // order in which the walk meets them.
    void add(Constant constant)
    {
        for (const Constant& known : constants_)
            if (known.name == constant.name && known.kind == constant.kind)
                return;
        constants_.push_back(std::move(constant));
    }
    void entered_frequency(Entered which)
    {
        Constant c{.kind = Constant::Kind::frequency, .name = std::string(entered_name(exported_, which))};
        c.entered = true;
        c.entered_value = which == Entered::first ? exported_.values.first_hz : exported_.values.second_hz;
        // In the default rounding mode nearbyint takes halves to the even neighbour: 440.5 is
        // played as 440 and 441.5 as 442.
        c.whole = static_cast<std::int64_t>(std::nearbyint(c.entered_value));
        c.typed_value = typed_value(exported_, which);
        add(c);
    }
    void length(const Length& length)
    {
        Constant c{.kind = Constant::Kind::length, .name = std::string(length.name)};
        c.entered = length.entered;
        c.entered_value = exported_.values.further;
        c.ticks = length_ticks(length, exported_.values);
        // Going through fast ticks makes clocks an exact multiple of kFastTickClocks, so
        // constant_note can divide it back. A very short length can end at 0 clocks although its
        // ticks are not 0, which is what plays_nothing looks for.
        c.clocks = TimerClocks{tone_length_fast_ticks(c.ticks)} * kFastTickClocks;
        add(c);
    }
    void walk(Cycle cycle)
    {
        for (const Step& step : cycle) {
            switch (step.kind) {
            case Step::Kind::note:
                if (step.below_hz != 0)
                    add({.kind = Constant::Kind::frequency,
                         .name = std::string(step.below_name),
                         .whole = step.below_hz});
                // Counter, companion and multiple pitches add no constant: they are spelled from
                // the loop counter and the numbers in the step.
                if (step.pitch.kind == Pitch::Kind::entered)
                    entered_frequency(step.pitch.entered);
                if (step.pitch.kind == Pitch::Kind::fixed)
                    add({.kind = Constant::Kind::frequency,
                         .name = std::string(step.pitch.name),
                         .whole = step.pitch.fixed_hz});
                length(step.length);
                break;
            case Step::Kind::sweep:
                entered_frequency(step.from);
                entered_frequency(step.to);
                add({.kind = Constant::Kind::step,
                     .name = std::string(step.step_name),
                     .whole = step.step_hz});
                walk(step.body);
                break;
            case Step::Kind::repeat:
                add({.kind = Constant::Kind::count,
                     .name = std::string(step.count_name),
                     .whole = step.count});
                walk(step.body);
                break;
            case Step::Kind::pause:
                // whole holds the seconds given to Sleep and clocks the gap in the schedule.
                // clocks_value works from the first, while constant_note reports the second as the
                // silence.
                add({.kind = Constant::Kind::pause,
                     .name = std::string(step.seconds_name),
                     .whole = step.seconds,
                     .clocks = exported_.schedule.cycle_gap});
                break;
            }
        }
    }
    std::vector<Constant> take() { return std::move(constants_); }

private:
    const ExportedEffect& exported_;
    std::vector<Constant> constants_;
};

template <typename Matches> bool any_step(Cycle cycle, const Matches& matches)
{
    for (const Step& step : cycle)
        if (matches(step) || any_step(step.body, matches))
            return true;
    return false;
}

} // namespace

// values is assigned after enter has returned, so if enter breaks off, taken keeps its initial
// values. The caller has to look at error before using them.
TakenValues enter_values_offline(const EffectEntry& effect, const std::vector<std::string>& typed)
{
    TakenValues taken;
    OfflineSound run = run_offline(
        {[&](Console& console) { taken.values = effect.enter(console); }, ScreenLoop::play_loop, typed, 1});
    taken.error = run.error;
    return taken;
}

// Lists entered frequencies whose typed number is not the whole one played. A 440.5 taken as typed
// gives "440.5: the screen plays 440"; if the taken number differs from the typed one, the wording
// is "the screen takes".
std::vector<std::string> changed_values(const ExportedEffect& exported)
{
    std::vector<std::string> lines;
    for (const Constant& constant : constants_of(exported))
        if (constant.kind == Constant::Kind::frequency && constant.entered &&
            constant.typed_value != static_cast<double>(constant.whole))
            lines.push_back(constant.name + " " + shortest_double(constant.typed_value) +
                            (constant.typed_value != constant.entered_value ? ": the screen takes "
                                                                            : ": the screen plays ") +
                            std::to_string(constant.whole));
    return lines;
}

std::string_view entered_name(const ExportedEffect& exported, Entered which)
{
    return exported.effect->value_names[which == Entered::first ? 0 : 1];
}

// cycles is added even when it is 0, and next_pass carries its gap in clocks alone. Printers with
// no use for such entries call queue_program_constants instead.
std::vector<Constant> constants_of(const ExportedEffect& exported)
{
    ConstantList list{exported};
    list.walk(exported.effect->cycle);
    // The plain tone's next pass starts once its tone has ended: a gap the programs keep too.
    if (!has_pause(exported.effect->cycle) && exported.schedule.cycle_gap > 0)
        list.add({.kind = Constant::Kind::pause, .name = "next_pass", .clocks = exported.schedule.cycle_gap});
    list.add({.kind = Constant::Kind::cycles, .name = "cycles", .whole = exported.cycles});
    return list.take();
}

// The length is not 0 yet comes to no fast tick. Exactly 0 is left to cuts_off, so the two never
// hold for the same constant.
bool plays_nothing(const Constant& length)
{
    return length.kind == Constant::Kind::length && length.ticks != 0 && length.clocks == 0;
}

bool cuts_off(const Constant& length) { return length.kind == Constant::Kind::length && length.ticks == 0; }

// A program with a queue can make the gap between passes by draining it, and one that runs until a
// key counts no cycles, so these entries would be declared and left unused. The rest keep their
// order.
std::vector<Constant> queue_program_constants(const ExportedEffect& exported)
{
    std::vector<Constant> named = constants_of(exported);
    std::erase_if(named, [](const Constant& constant) {
        return (constant.kind == Constant::Kind::pause || constant.kind == Constant::Kind::cycles) &&
               constant.whole == 0;
    });
    return named;
}

std::int64_t clocks_value(const Constant& constant)
{
    switch (constant.kind) {
    case Constant::Kind::length:
        return constant.clocks;
    case Constant::Kind::pause:
        // Worked out from the seconds and not taken from clocks, because Sleep starts when the
        // last note is queued and runs while it still sounds: the wait can be longer than the
        // silence. whole has to fit in 32 bits.
        return SleepTicks(static_cast<std::int32_t>(constant.whole)) * kClockTickClocks;
    case Constant::Kind::frequency:
    case Constant::Kind::step:
    case Constant::Kind::count:
    case Constant::Kind::cycles:
        return constant.whole;
    }
    return constant.whole;
}

std::string too_short_note(const Constant& length)
{
    return shortest_float(length.ticks) + " clock tick is too short for a fast tick: Sound plays nothing";
}

// The reference points into constants and holds while that vector lives unchanged. A miss means
// that a writer asks for a name ConstantList did not collect, which is a mistake in the program
// and not in the input.
const Constant& constant_named(const std::vector<Constant>& constants, Constant::Kind kind,
                               std::string_view name)
{
    for (const Constant& constant : constants)
        if (constant.kind == kind && constant.name == name)
            return constant;
    throw std::logic_error("no constant " + std::string(name));
}

std::string indent(int depth, int width)
{
    return std::string(static_cast<std::size_t>(width) * static_cast<std::size_t>(depth), ' ');
}

// Counts and cycles get an empty unit, for which camel and upper_snake add no ending. Lengths and
// pauses take the unit the calling format measures them in.
std::string_view unit_of(Constant::Kind kind, std::string_view length_unit, std::string_view pause_unit)
{
    switch (kind) {
    case Constant::Kind::frequency:
    case Constant::Kind::step:
        return "hz";
    case Constant::Kind::length:
        return length_unit;
    case Constant::Kind::pause:
        return pause_unit;
    case Constant::Kind::count:
    case Constant::Kind::cycles:
        return {};
    }
    return {};
}

// The unit has to match what unit_of gives for a frequency, or the program would use a name it
// does not declare.
std::string entered_constant(const ExportedEffect& exported, Entered which, ConstantNamer name)
{
    return name(entered_name(exported, which), "hz");
}

std::string pitch_expression(const ExportedEffect& exported, const Pitch& pitch,
                             const PitchSpelling& spelling)
{
    switch (pitch.kind) {
    case Pitch::Kind::counter:
        return std::string(spelling.counter);
    case Pitch::Kind::entered:
        return entered_constant(exported, pitch.entered, spelling.name);
    case Pitch::Kind::fixed:
        return spelling.name(pitch.name, "hz");
    case Pitch::Kind::companion:
        return spelling.companion(pitch);
    case Pitch::Kind::multiple:
        return spelling.multiple(pitch);
    }
    return std::string(spelling.counter);
}

void CycleWriter::end_on_last_cycle(const Step&, int)
{
    // A format whose programs never look at a key has no last cycle to end early.
}

// The caller says whether its program looks for a key; print_pascal does so when cycles is 0.
bool last_cycle_shorter(const ExportedEffect& exported, bool looks_at_key)
{
    return looks_at_key && tests_key_after_each_note(exported.effect->cycle);
}

// A loop's begin and end are called at its own depth and its body one deeper, so a writer need not
// track depth. The flag is passed down unchanged, which lets a sweep inside a repeat end early
// too.
void walk_cycle(Cycle cycle, CycleWriter& writer, int depth, bool last_cycle_shorter)
{
    for (const Step& step : cycle) {
        switch (step.kind) {
        case Step::Kind::note:
            writer.note(step, depth);
            break;
        case Step::Kind::sweep:
            writer.begin_sweep(step, depth);
            walk_cycle(step.body, writer, depth + 1, last_cycle_shorter);
            // Comes before end_sweep, which writes the step to the next frequency and closes the
            // loop.
            if (last_cycle_shorter && step.key_test == KeyTest::after_each_note)
                writer.end_on_last_cycle(step, depth + 1);
            writer.end_sweep(step, depth);
            break;
        case Step::Kind::repeat:
            writer.begin_repeat(step, depth);
            walk_cycle(step.body, writer, depth + 1, last_cycle_shorter);
            writer.end_repeat(step, depth);
            break;
        case Step::Kind::pause:
            writer.pause(step, depth);
            break;
        }
    }
}

bool uses_pitch(Cycle cycle, Pitch::Kind kind)
{
    return any_step(
        cycle, [kind](const Step& step) { return step.kind == Step::Kind::note && step.pitch.kind == kind; });
}

bool has_pause(Cycle cycle)
{
    return any_step(cycle, [](const Step& step) { return step.kind == Step::Kind::pause; });
}

namespace {

// The fewest significant digits that read back as the same number: 0.07, not 0.0700000003.
template <typename Number> std::string fewest_digits(Number value)
{
    char text[40];
    // A whole number as it is typed: 1000, not 1e+03.
    if (std::abs(value) < Number{1e15f} && std::trunc(value) == value) {
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
        return text;
    }
    // max_digits10 digits are enough to bring back any finite value, so the last pass settles it.
    // For 440.5 the tries are 4e+02, 4.4e+02 and 440, then 440.5 matches.
    for (int digits = 1; digits <= std::numeric_limits<Number>::max_digits10; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        const Number read =
            std::is_same_v<Number, float> ? std::strtof(text, nullptr) : std::strtod(text, nullptr);
        if (read == value)
            break;
    }
    return text;
}

} // namespace

// Kept apart from the double form because a float such as 0.07, once widened, needs many more
// digits to read back.
std::string shortest_float(float value) { return fewest_digits(value); }

std::string shortest_double(double value) { return fewest_digits(value); }

// "tone_length" with the unit "ticks" gives TONE_LENGTH_TICKS. The cast to unsigned char is needed
// because toupper is undefined for negative values.
std::string upper_snake(std::string_view name, std::string_view unit)
{
    std::string spelled;
    for (char c : name)
        spelled += c == '_' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!unit.empty()) {
        spelled += '_';
        spelled += upper_snake(unit);
    }
    return spelled;
}

// Underscores and spaces are dropped and the next letter is raised; other letters stay as they
// are. "first_tone" with the unit "hz" gives FirstToneHz.
std::string camel(std::string_view name, std::string_view unit)
{
    std::string spelled;
    bool word_start = true;
    for (char c : name) {
        if (c == '_' || c == ' ') {
            word_start = true;
            continue;
        }
        spelled += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        word_start = false;
    }
    if (!unit.empty())
        spelled += camel(unit);
    return spelled;
}

namespace {

// Typed text is echoed into the comments of programs in six languages and into a shell-quoted
// command line: a character that could end a comment or a quote there would turn the rest of the
// value into code. Only what a number can be typed with passes; anything else shows as '?'.
std::string comment_safe(std::string_view typed)
{
    std::string shown;
    // Each refused character becomes one '?', so "1}2" shows as "1?2". A comma is refused too,
    // which keeps it from splitting a value in command_line.
    for (char c : typed)
        shown += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == ' ' || c == '.' || c == '+' ||
                         c == '-' || c == '&'
                     ? c
                     : '?';
    return shown;
}

} // namespace

std::string describe(const ExportedEffect& exported)
{
    std::string text = std::string(exported.effect->title) + ":";
    for (std::size_t i = 0; i < exported.typed.size(); ++i) {
        text += (i == 0 ? " " : ", ") + std::string(exported.effect->value_names[i]) + " ";
        // An empty value is named here, while command_line leaves it empty between its commas:
        // 440, nothing and 2 give 440,,2, so later values keep their place.
        text += exported.typed[i].empty() ? std::string("(empty)") : comment_safe(exported.typed[i]);
    }
    if (exported.cycles == 0)
        return text + ", until a key";
    return text + ", " + std::to_string(exported.cycles) + (exported.cycles == 1 ? " cycle" : " cycles");
}

std::string command_line(const ExportedEffect& exported, std::string_view format)
{
    std::string values;
    for (std::size_t i = 0; i < exported.typed.size(); ++i) {
        if (i > 0)
            values += ',';
        values += comment_safe(exported.typed[i]);
    }
    return "brimtone-render --effect " + std::string(1, exported.effect->letter) + " --values '" + values +
           "' --cycles " + std::to_string(exported.cycles) + " --as " + std::string(format);
}

std::string effect_routine_name(const ExportedEffect& exported) { return snake_case_title(*exported.effect); }

std::string file_stem(const ExportedEffect& exported)
{
    if (exported.written_name.empty())
        return file_stem(*exported.effect);
    // The last dot counts: siren.v2.pas gives siren.v2. A name with no dot, or whose last dot is
    // its first character, is kept whole.
    const std::size_t dot = exported.written_name.rfind('.');
    return dot == 0 || dot == std::string::npos ? exported.written_name
                                                : exported.written_name.substr(0, dot);
}

// A written name brings its own extension, so the one passed in serves just the effect's own name.
std::string source_name(const ExportedEffect& exported, std::string_view extension)
{
    return exported.written_name.empty() ? file_stem(*exported.effect) + std::string(extension)
                                         : exported.written_name;
}

// Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name. A
// leading '-' is refused because a command would read it as an option. An empty written_name makes
// file_stem and source_name fall back to the effect's name.
std::string written_name_of(std::string_view path)
{
    const std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name.front() == '-' || name == "." || name == "..")
        return {};
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-' && c != '.')
            return {};
    return std::string(name);
}

// Drops one final s, so a repeat counted by "beeps" runs on the variable beep.
std::string loop_counter(std::string_view count_name)
{
    return std::string(count_name.ends_with('s') ? count_name.substr(0, count_name.size() - 1) : count_name);
}

std::string constant_note(const Constant& constant)
{
    const double ms = static_cast<double>(constant.clocks) * 1000.0 / static_cast<double>(kTimerHz);
    switch (constant.kind) {
    case Constant::Kind::frequency:
        if (!constant.entered || constant.typed_value == static_cast<double>(constant.whole))
            return {};
        // A typed 100.7 that the screen takes as 100.5 gives "100.7 as typed: the screen takes
        // 100.5 and plays 100". If the taken number is already whole, it is printed once.
        if (constant.typed_value != constant.entered_value)
            return shortest_double(constant.typed_value) + " as typed: the screen takes " +
                   (constant.entered_value == static_cast<double>(constant.whole)
                        ? std::to_string(constant.whole)
                        : shortest_double(constant.entered_value) + " and plays " +
                              std::to_string(constant.whole));
        return shortest_double(constant.entered_value) + " as typed, played as " +
               std::to_string(constant.whole);
    case Constant::Kind::length:
        return shortest_float(constant.ticks) +
               (constant.entered ? " clock ticks as entered" : " clock tick") +
               ", as Sound plays it: " + std::to_string(constant.clocks / kFastTickClocks) +
               (constant.clocks == kFastTickClocks ? " fast tick, " : " fast ticks, ") + format_ms(ms) +
               " ms";
    case Constant::Kind::pause:
        // No seconds marks the next_pass entry of constants_of, whose gap comes from the schedule
        // and not from a Sleep.
        if (constant.whole == 0)
            return "the next pass starts one fast tick after its tone has ended: " + format_ms(ms) + " ms";
        return "Sleep " + std::to_string(constant.whole) + " as the screen pauses (" +
               std::to_string(SleepTicks(static_cast<std::int32_t>(constant.whole))) +
               " clock ticks from the last note queued): " + format_ms(ms) + " ms of silence";
    case Constant::Kind::step:
    case Constant::Kind::count:
    case Constant::Kind::cycles:
        return {};
    }
    return {};
}

// Three decimals, so 17.1642 becomes 17.164.
std::string format_ms(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

} // namespace brimtone
