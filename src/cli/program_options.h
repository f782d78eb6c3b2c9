// The interactive program's command line: what it asks for, read before anything touches the
// terminal, so that a mistyped option costs one line on standard error and nothing else.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace brimtone {

struct ProgramOptions {
    bool window = false;
    bool square_pixels = false; // with window: the picture's pixels square, not the 4:3 monitor's
    bool speaker = false;
    std::string speaker_device; // empty: the speaker's event device is looked for
    bool quiet = false;         // no lines at the end that keep what was tried
};

enum class CommandAction { run, help, version, refuse };

struct CommandLine {
    CommandAction action = CommandAction::run;
    ProgramOptions options;
    std::string problem; // when refused: what was wrong, naming the argument
};

// `arguments` without the program's name. --help and --version win as soon as they are met; the
// first argument that is not understood refuses the whole line.
CommandLine parse_program_options(std::span<const char* const> arguments);

// The text of --help, in the usual form.
std::string program_usage();

// Reads the command line and answers --help, --version and mistakes on `out` and `errors`;
// returns the exit status when the program should end here, nullopt when it should run.
std::optional<int> answer_command_line(int argc, const char* const* argv, ProgramOptions& options,
                                       std::FILE* out = stdout, std::FILE* errors = stderr);

} // namespace brimtone
