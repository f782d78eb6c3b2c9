/*
 * Turns the program's arguments into either a set of options to run with or an exit status. The
 * parser only builds a value and prints nothing; the answering function calls it, writes help,
 * version or the complaint to the streams it was given, and tells the caller whether to go on. A
 * mistake travels between the two as a refused command line that carries its own message.
 */
#include "cli/program_options.h"

#include <string_view>
#include <utility>

#include "cli/version.h"

namespace brimtone {
namespace {

// Exit status for a command line that was refused.
constexpr int kUsageStatus = 2;
// Exit status when help or version was asked for but could not be written out.
constexpr int kFailureStatus = 1;

// Starts from a fresh CommandLine, so options read before the mistake are dropped and a refused
// line carries only defaults and the message.
CommandLine refused(std::string problem)
{
    CommandLine line;
    line.action = CommandAction::refuse;
    line.problem = std::move(problem);
    return line;
}

} // namespace

// Goes through the arguments once, left to right, so the first decisive one wins: "--help --bogus"
// gives help, while "--bogus --help" is refused. What depends on two options together is checked
// after the loop, so their order does not matter.
CommandLine parse_program_options(std::span<const char* const> arguments)
{
    CommandLine line;
    // Set by "--". No operands are taken, so whatever follows it is refused, even a word that
    // looks like an option.
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" and an empty argument count as operands too, and are refused here.
        if (options_ended || !argument.starts_with('-') || argument == "-")
            return refused("unexpected argument '" + std::string(argument) + "'");

        std::string_view name = argument;
        // Stays empty without an equals sign, which differs from a value of no characters:
        // "--quiet=" has a value and is refused.
        std::optional<std::string_view> value;
        // Only long options split, and at the first equals sign: "--speaker=a=b" gives the device
        // "a=b", while "-h=1" stays whole and is unknown.
        if (const std::size_t equals = argument.find('=');
            argument.starts_with("--") && equals != argument.npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }

        if (name == "--") {
            options_ended = true;
            continue;
        }
        if (name == "--help" || name == "-h" || name == "--version" || name == "--window" ||
            name == "--square-pixels" || name == "--quiet") {
            if (value)
                return refused("option '" + std::string(name) + "' takes no value");
            if (name == "--window")
                line.options.window = true;
            else if (name == "--square-pixels")
                line.options.square_pixels = true;
            else if (name == "--quiet")
                line.options.quiet = true;
            else {
                // Returning at once leaves later arguments unread and skips the check after the
                // loop, so "--square-pixels --help" still shows the help.
                line.action = name == "--version" ? CommandAction::version : CommandAction::help;
                return line;
            }
        } else if (name == "--speaker") {
            line.options.speaker = true;
            if (value) {
                // An empty device in the options means that one is looked for, so an empty value
                // given explicitly is refused rather than taken for that.
                if (value->empty())
                    return refused("option '--speaker=' needs a device");
                line.options.speaker_device = *value;
            } else if (i + 1 < arguments.size() && !std::string_view(arguments[i + 1]).starts_with('-')) {
                // The next word is the device only when it does not begin with a dash, and
                // stepping the index keeps it from being read again as an operand. In "--speaker
                // --quiet" the second word is left for the next turn of the loop.
                line.options.speaker_device = arguments[++i];
            }
        } else {
            return refused("unknown option '" + std::string(name) + "'");
        }
    }
    // The terminal's cells have no pixels to shape.
    if (line.options.square_pixels && !line.options.window)
        return refused("option '--square-pixels' needs '--window'");
    return line;
}

std::string program_usage()
{
    return "Usage: brimtone [--window [--square-pixels]] [--speaker [DEVICE]] [--quiet]\n"
           "       brimtone --help | --version\n"
           "\n"
           "Try out PC-speaker sound effects before writing them into a program of your\n"
           "own: choose one of nine effects from a boxed menu, type its frequencies and\n"
           "durations, and hear it repeated until a key is pressed. Runs full screen in a\n"
           "terminal of at least 80x25 and plays its square-wave tones through the sound\n"
           "card.\n"
           "\n"
           "Options:\n"
           "  --window            show the screen in a window instead of the terminal\n"
           "  --square-pixels     with --window: square pixels, not the tall ones of the\n"
           "                      text mode on a 4:3 monitor\n"
           "  --speaker [DEVICE]  play through the machine's PC speaker (its pcspkr event\n"
           "                      device, found by capability, or the console's KIOCSOUND)\n"
           "                      instead of the sound card; DEVICE names the event device\n"
           "                      or console; where the speaker cannot be used, the sound\n"
           "                      card plays and one line at the end says why\n"
           "  --quiet             at the end, no lines of the commands that keep the\n"
           "                      effects tried\n"
           "  -h, --help          print this help and exit\n"
           "  --version           print the name and version and exit\n"
           "\n"
           "Keep an effect as a WAV file, a program or a picture with brimtone-render: at\n"
           "the end, a line for each effect tried says how. Read more in brimtone(1).\n";
}

// Writes to the caller's options only when the program should run; in the other cases they keep
// what they held.
std::optional<int> answer_command_line(int argc, const char* const* argv, ProgramOptions& options,
                                       std::FILE* out, std::FILE* errors)
{
    // The count is held at zero when there is nothing after the program's name, so the subtraction
    // cannot turn into a huge size.
    const std::span<const char* const> arguments(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    CommandLine line = parse_program_options(arguments);
    switch (line.action) {
    case CommandAction::run:
        options = std::move(line.options);
        return std::nullopt;
    case CommandAction::help:
    case CommandAction::version:
        // Both texts go through the stream's buffer, so a failed write may first show at the flush
        // below.
        if (line.action == CommandAction::help)
            std::fputs(program_usage().c_str(), out);
        else
            std::fprintf(out, "brimtone %s\n", kVersion);
        // Help piped into a full disk or a closed pipe must not pass for shown.
        if (std::fflush(out) != 0 || std::ferror(out)) {
            std::fputs("brimtone: the text could not be written to standard output\n", errors);
            return kFailureStatus;
        }
        return 0;
    case CommandAction::refuse:
        std::fprintf(errors, "brimtone: %s (see 'brimtone --help')\n", line.problem.c_str());
        return kUsageStatus;
    }
    // Each named action has returned by now; this gives the function a result for any other value
    // of the enum.
    return kUsageStatus;
}

} // namespace brimtone
