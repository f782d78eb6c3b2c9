// brimtone-render: plays one effect screen headless, with the answers given on the command line
// typed at its prompts, and writes what it sounded to a WAV file, or its cycle as a program in
// another language; the same bytes on every run.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "cli/version.h"
#include "com_program.h"
#include "effect_player.h"
#include "effects/registry.h"
#include "export/formats.h"
#include "export/program.h"
#include "headless/schedule.h"
#include "platform/audio/wav_render.h"
#include "platform/files/output_file.h"

namespace {

using namespace brimtone;

// The screens' entry line holds at most this many characters.
constexpr std::size_t kLongestAnswer = 255;
// Also the ceiling behind the digit count in parse_cycles: 1000 has four digits, so raising this
// past 9999 needs the length check there raised too.
constexpr int kMostCycles = 1000;
// The exit status of a run whose file was written whole but whose status line could not be.
constexpr int kStatusLineLost = 3;
// Five digits, which is as many as parse lets through for --tail before it converts them.
constexpr int kLongestTailMs = 60000;

// Printed by run for --help, and named in each message of usage_error. The limits and the formats
// that accept --cycles 0 are enforced in parse, so a change there has to be repeated here by hand.
constexpr const char* kUsage =
    "Usage: brimtone-render --effect LETTER --values V1,V2[,V3] [--cycles COUNT]\n"
    "                       [--as FORMAT] [--tail MS] --out FILE\n"
    "       brimtone-render --effect LETTER --values V1,V2[,V3] [--cycles COUNT] --play\n"
    "       brimtone-render --help | --version\n"
    "\n"
    "Plays an effect screen headless, with the values typed at its prompts, and\n"
    "writes what it sounds as a 48 kHz WAV file, or as a program that plays exactly\n"
    "that.\n"
    "\n"
    "Options:\n"
    "  --effect LETTER   the menu key of the effect:\n"
    "                      N frequency,duration      R start,ending\n"
    "                      F start,ending,fall rate  P start,ending,duration rate\n"
    "                      S start,ending,peak pause B start,ending\n"
    "                      G start,ending            T start,ending\n"
    "                      W first,second\n"
    "  --values V1,V2[,V3]\n"
    "                    typed at the prompts in order; a value may be empty\n"
    "                    (an empty answer), e.g. --values 440,\n"
    "  --cycles COUNT    whole cycles to play (default 1); the plain tone (N) is\n"
    "                    played COUNT times. A WAV file ends where the next cycle\n"
    "                    would begin (a closing pause kept), so every effect's file\n"
    "                    loops without a seam\n"
    "  --tail MS         milliseconds of silence after the last cycle of a WAV file\n"
    "                    (default 0; the file then loops with that gap)\n"
    "  --as FORMAT       wav (the default), tones (CSV of every tone and rest in\n"
    "                    timer clocks), basic, pascal, c (Linux, the PC speaker's\n"
    "                    input device), beep (a script for the beep utility),\n"
    "                    arduino (a sketch for an Uno, the buzzer on pin 9),\n"
    "                    svg (a picture of pitch over time), nasm (a DOS .COM\n"
    "                    program; it plays until a key unless --cycles is given)\n"
    "                    or com (that program assembled into a .COM file, which\n"
    "                    needs nasm installed).\n"
    "                    With --cycles 0, basic, pascal, c, beep, nasm and com play\n"
    "                    until a key, arduino for ever\n"
    "  --out FILE        where to write; - is standard output. A file is replaced\n"
    "                    only once it is whole\n"
    "  --play            play it through the sound output the program uses (a\n"
    "                    PulseAudio server, else SDL's) instead of writing it; on\n"
    "                    a terminal a line shows the cycle and the time; Ctrl+C\n"
    "                    stops it at once\n"
    "  --help, --version this text, or the version\n"
    "\n"
    "Read more in brimtone-render(1).\n";

// The command line after checking. parse fills it and render works from it, and the combinations
// parse refuses are relied on later without a second test.
struct Arguments {
    // Null only until parse has succeeded: an unknown letter is a usage error, so render and fail
    // dereference this unchecked.
    const EffectEntry* effect = nullptr;
    // One entry for each of the effect's value names, in prompt order. Each is at most
    // kLongestAnswer printable ASCII characters and may be empty.
    std::vector<std::string> values;
    // 0 means until a key. parse lets it through only for formats that can play that way, and sets
    // it by default for nasm and com.
    int cycles = 1;
    // Silence after a WAV file's last cycle.
    TimerClocks tail_ms = 0;
    // Null for the WAV file and the .COM file.
    const TextFormat* format = nullptr;
    // Kept apart from `format`, which is null for both binary outputs. This flag is what tells a
    // .COM file from a WAV file.
    bool com = false;
    // "-" stands for standard output. It is empty only with --play, since parse otherwise insists
    // on a name.
    std::string out;
    bool play = false;
};

// Status 2 marks a command line that was refused, as against 1 for a run that was accepted and
// then failed.
int usage_error(const std::string& message)
{
    std::fprintf(stderr, "brimtone-render: %s (see 'brimtone-render --help')\n", message.c_str());
    return 2;
}

// Empty pieces are kept, because an empty answer is a valid one: "440," gives "440" and "", and an
// empty text gives a single empty value. The result therefore holds at least one entry, and parse
// compares its size with what the effect asks for.
std::vector<std::string> split_values(std::string_view text)
{
    std::vector<std::string> values;
    for (;;) {
        std::size_t comma = text.find(',');
        // Without a comma, `comma` is npos and substr takes all that is left, so the last value
        // needs no case of its own.
        values.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return values;
        // After a trailing comma this leaves an empty text, and the next round adds it as the
        // empty last value before returning.
        text.remove_prefix(comma + 1);
    }
}

// Gives nothing for text that is not a plain number up to kMostCycles. Zero is returned like any
// other count, and parse decides whether the format can take it.
std::optional<int> parse_cycles(const std::string& text)
{
    // Signs and blanks are refused along with letters. Four digits bound the number at 9999, so
    // atoi cannot overflow; "0012" is read as 12, while "00012" is too long.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int cycles = std::atoi(text.c_str());
    if (cycles > kMostCycles)
        return std::nullopt;
    return cycles;
}

// Fills `arguments` or returns the message of a usage error.
std::optional<std::string> parse(int argc, char** argv, Arguments& arguments)
{
    // Optional, so that an option left out differs from one given an empty value: "--values=" is
    // present and means one empty answer. The checks between options wait until the loop is over,
    // which leaves their order on the command line free.
    std::optional<std::string> effect;
    std::optional<std::string> values;
    std::optional<std::string> cycles;
    std::optional<std::string> tail;
    std::optional<std::string> format;
    std::optional<std::string> out;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Handled before the split at "=", as the one option without a value. "--play=1" falls
        // through to the table of slots, finds none and is refused as unknown.
        if (option == "--play") {
            if (arguments.play)
                return option + " is given twice";
            arguments.play = true;
            continue;
        }
        std::optional<std::string> value;
        // Only the first "=" splits, so "--out=a=b" names the file "a=b". An argument without
        // leading dashes stays whole and is quoted whole in the error.
        if (std::size_t equals = option.find('='); option.starts_with("--") && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        // Points at the variable the option fills, so that the missing value and the repeated
        // option are each tested once for all six.
        std::optional<std::string>* slot = option == "--effect"   ? &effect
                                           : option == "--values" ? &values
                                           : option == "--cycles" ? &cycles
                                           : option == "--tail"   ? &tail
                                           : option == "--as"     ? &format
                                           : option == "--out"    ? &out
                                                                  : nullptr;
        if (slot == nullptr)
            return "unknown argument '" + option + "'";
        if (!value) {
            if (i + 1 >= argc)
                return option + " needs a value";
            // Steps past the value so that the loop does not read it as an option. It is taken
            // whatever it begins with, which is how "--out -" works.
            value = argv[++i];
        }
        if (slot->has_value())
            return option + " is given twice";
        *slot = *value;
    }
    if (!effect)
        return std::string("--effect is missing");
    if (!values)
        return std::string("--values is missing");
    // Tested before the demand for --out, which would otherwise have to make room for a run that
    // writes nothing.
    if (arguments.play && (out || format))
        return std::string("--play writes nothing: it takes no --out or --as");
    if (!arguments.play && (!out || out->empty()))
        return std::string("--out is missing");

    // A longer name is not cut to its first letter: the pointer stays null and the next test
    // reports the name as typed.
    if (effect->size() == 1)
        arguments.effect = find_effect((*effect)[0]);
    if (arguments.effect == nullptr)
        return "no effect '" + *effect + "' (one of N, R, F, P, S, B, G, T, W)";

    arguments.values = split_values(*values);
    const std::span<const std::string_view> names = arguments.effect->value_names;
    // For an effect with two names, "440" is refused as one value, while "440," passes with an
    // empty second answer.
    if (arguments.values.size() != names.size()) {
        std::string asked;
        for (std::string_view name : names)
            asked += (asked.empty() ? "" : ",") + std::string(name);
        return std::string("effect ") + arguments.effect->letter + " takes " + std::to_string(names.size()) +
               " values (" + asked + "), not " + std::to_string(arguments.values.size());
    }
    for (const std::string& value : arguments.values) {
        if (value.size() > kLongestAnswer)
            return "a value is longer than the " + std::to_string(kLongestAnswer) +
                   " characters a prompt takes";
        for (char c : value)
            if (c < ' ' || c > '~')
                return "a value holds a character that cannot be typed at a prompt";
    }

    // The format in either case, as the effect's letter is taken.
    if (format)
        std::ranges::transform(*format, format->begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An absent --as compares unequal to any text, so this is false without the option.
    arguments.com = format == "com";
    if (format && *format != "wav" && !arguments.com) {
        arguments.format = find_text_format(*format);
        // The list is built from the table, so a format added there appears in the message by
        // itself; wav and com are named by hand because they are not looked up there.
        if (arguments.format == nullptr) {
            std::string known = "wav, com";
            for (const TextFormat& text_format : text_formats())
                known += ", " + std::string(text_format.name);
            return "no format '" + *format + "' (one of " + known + ")";
        }
    }
    // A DOS program plays until a key, as the screen does, unless told otherwise.
    const bool dos_program =
        arguments.com || (arguments.format != nullptr && arguments.format->name == "nasm");
    // With --play no format is set, so this is false and a count of 0 is refused there, just as
    // for a WAV file.
    const bool until_key_taken = dos_program || (arguments.format != nullptr && arguments.format->until_key);
    if (dos_program)
        arguments.cycles = 0;
    // Comes after the default for DOS programs so that a given count replaces it: nasm alone has 0
    // cycles, nasm with --cycles 3 has 3.
    if (cycles) {
        std::optional<int> count = parse_cycles(*cycles);
        if (!count || (*count == 0 && !until_key_taken))
            return "--cycles must be a whole number from " + std::string(until_key_taken ? "0" : "1") +
                   " to " + std::to_string(kMostCycles);
        arguments.cycles = *count;
    }
    if (tail) {
        if (arguments.format != nullptr || arguments.com || arguments.play)
            return std::string("--tail is for a WAV file");
        // The order matters: atoi runs only once the text is known to be one to five digits, at
        // most 99999, which fits an int.
        if (tail->empty() || tail->size() > 5 || tail->find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(tail->c_str()) > kLongestTailMs)
            return "--tail must be a whole number of milliseconds from 0 to " +
                   std::to_string(kLongestTailMs);
        arguments.tail_ms = std::atoi(tail->c_str());
    }
    arguments.out = out.value_or("");
    return std::nullopt;
}

// Opens the output, has `produce` write it and makes it final: a regular file appears only once
// whole, and what stood there before is left alone when anything fails.
bool write_output(const std::string& path, const std::function<bool(OutputFile&, std::string&)>& produce,
                  std::string& error)
{
    // Each step runs only if the one before it succeeded, so a file that `produce` could not
    // complete is never committed. All three report through the same `error`.
    std::unique_ptr<OutputFile> out = OutputFile::open(path, error);
    return out && produce(*out, error) && out->commit(error);
}

// For failures tied to the effect or its values, hence the letter. Call it only after parse has
// succeeded, since it reads the effect.
int fail(const Arguments& arguments, const std::string& why)
{
    std::fprintf(stderr, "brimtone-render: effect %c: %s\n", arguments.effect->letter, why.c_str());
    return 1;
}

// Needs a format that is not null, which render sees to. The whole text exists before the output
// is opened.
int print_program(const Arguments& arguments, const ExportedEffect& exported)
{
    const std::string text = arguments.format->print(exported);
    std::string error;
    if (!write_output(
            arguments.out, [&](OutputFile& out, std::string& why) { return out.write(text, why); }, error)) {
        std::fprintf(stderr, "brimtone-render: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Assembles first and opens the output afterwards, so when nasm is not installed or rejects the
// source, the destination has not been touched.
int write_com_file(const Arguments& arguments, const ExportedEffect& exported)
{
    std::string bytes;
    std::string error;
    if (!assemble_com(print_nasm(exported), bytes, error))
        return fail(arguments, error);
    if (!write_output(
            arguments.out, [&](OutputFile& out, std::string& why) { return out.write(bytes, why); }, error)) {
        std::fprintf(stderr, "brimtone-render: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// The tail is converted to timer clocks by multiplying before dividing, so that a tail under a
// second is not rounded away: 500 ms is 500 * kTimerHz / 1000, half a second of clocks.
int render_wav_file(const Arguments& arguments, const Schedule& schedule)
{
    const std::vector<SpeakerChange> changes = speaker_changes(schedule);
    // The file ends where the next cycle would begin, or that much silence later.
    const TimerClocks end = schedule_end(schedule) + arguments.tail_ms * kTimerHz / 1000;
    std::string error;
    std::int64_t samples = 0;
    if (!write_output(
            arguments.out,
            [&](OutputFile& out, std::string& why) {
                // Adapts the output file to the sink the renderer writes through. It holds `out`
                // by reference, so it must not outlive this call; a write error travels back
                // through `reason`.
                ByteSink sink = [&out](std::span<const std::byte> bytes, std::string& reason) {
                    return out.write(bytes, reason);
                };
                return render_wav(changes, sink, why, samples, end);
            },
            error)) {
        std::fprintf(stderr, "brimtone-render: %s\n", error.c_str());
        return 1;
    }
    // With "-" the samples themselves go to standard output, so the report must go elsewhere or it
    // would end up inside the WAV data.
    std::FILE* report = arguments.out == "-" ? stderr : stdout;
    if (samples == 0)
        std::fprintf(report, "%s: nothing sounds with these values; the file holds no samples\n",
                     arguments.out.c_str());
    else
        std::fprintf(report, "%s: %lld samples, %.3f s at 48 kHz\n", arguments.out.c_str(),
                     static_cast<long long>(samples), static_cast<double>(samples) / kSampleRateHz);
    // The file is whole whatever becomes of the line, so its loss is not the file's failure.
    errno = 0;
    // Flushing here brings a failed write to light while the file's name is still at hand; ferror
    // also catches one that happened earlier. A report on standard error is not checked.
    if (report == stdout && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        // Saved before the next fprintf, which may change errno. It can be 0 when the failure came
        // before errno was cleared, and then the general wording is used.
        const int flush_error = errno;
        std::fprintf(stderr, "brimtone-render: %s was written, but its status line was not: %s\n",
                     arguments.out.c_str(),
                     flush_error != 0 ? std::strerror(flush_error) : "the write fell short");
        // Not zero, so render prints no further lines about changed values, and
        // close_standard_output passes the status on without a second message.
        return kStatusLineLost;
    }
    return 0;
}

// The values typed as the screen takes them, then its schedule, from which every format is made
// and which --play plays.
int render(const Arguments& arguments)
{
    ExportedEffect exported;
    exported.effect = arguments.effect;
    exported.typed = arguments.values;
    exported.cycles = arguments.cycles;
    if (arguments.out != "-")
        exported.written_name = written_name_of(arguments.out);
    // The values go through the screen's own entry rules, so what is planned may differ from what
    // was typed. `typed` keeps the original beside the result.
    TakenValues taken = enter_values_offline(*arguments.effect, arguments.values);
    if (!taken.error.empty())
        return fail(arguments, taken.error);
    exported.values = taken.values;
    // A run until a key is planned as one cycle: every cycle is the same.
    exported.schedule = plan_schedule(*arguments.effect, exported.values, std::max(arguments.cycles, 1));
    // No output has been opened up to this point, so values or a schedule that fail leave an
    // existing file as it was.
    if (!exported.schedule.error.empty())
        return fail(arguments, exported.schedule.error);
    // The progress line rewrites itself with carriage returns, so it is shown only where standard
    // error is a terminal.
    if (arguments.play)
        return play_effect(exported, isatty(STDERR_FILENO) ? stderr : nullptr);
    // The .COM case has to be asked first: its format is null too, and the second test would turn
    // it into a WAV file.
    const int status = arguments.com                 ? write_com_file(arguments, exported)
                       : arguments.format == nullptr ? render_wav_file(arguments, exported.schedule)
                                                     : print_program(arguments, exported);
    // What the screen made of what was typed, beside the file's own line.
    if (status == 0)
        for (const std::string& line : changed_values(exported))
            std::fprintf(arguments.out == "-" ? stderr : stdout, "%s: %s\n", arguments.out.c_str(),
                         line.c_str());
    return status;
}

int run(int argc, char** argv)
{
    // A pass of its own before parse, so that help and version work beside incomplete or mistaken
    // options. Whichever comes first on the line wins.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::string_view(argv[i]) == "--version") {
            std::printf("brimtone-render %s\n", kVersion);
            return 0;
        }
    Arguments arguments;
    if (std::optional<std::string> problem = parse(argc, argv, arguments))
        return usage_error(*problem);

    // A run that plays writes no file, and answers the signals itself.
    if (!arguments.play)
        remove_temporary_output_on_signals();
    return render(arguments);
}

// A status line, the help or the version lost to a full disk or a closed pipe must not pass for
// shown. A run that has already failed has said why; one line is enough.
int close_standard_output(int status)
{
    // Cleared so that a value left by some earlier call is not reported as the cause of a failed
    // flush.
    errno = 0;
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    // Kept now because fclose may overwrite errno. The close is tested as well, since it can
    // report an error that the flush did not.
    const int flush_error = errno;
    const bool unclosed = std::fclose(stdout) != 0;
    if (status != 0 || (!lost && !unclosed))
        return status;
    // Takes the error of whichever step failed first: a failed flush explains itself, otherwise
    // errno is still the one fclose set.
    const int error_number = lost ? flush_error : errno;
    std::fprintf(stderr, "brimtone-render: cannot write standard output: %s\n",
                 error_number != 0 ? std::strerror(error_number) : "the write fell short");
    return 1;
}

} // namespace

// The run finishes before standard output is closed, so a loss found at the close can still turn a
// status of 0 into 1.
int main(int argc, char** argv) { return close_standard_output(run(argc, argv)); }
