// The interactive program's command line: what each form asks for, what is refused and how the
// refusal reads, and what --help and --version write where.
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/program_options.h"
#include "cli/version.h"

namespace brimtone {
namespace {

using ::testing::HasSubstr;

// Takes a vector so that each test can pass a braced list. The list holds only what follows the
// program's name; answer() below adds the name for the function that takes a whole argv.
CommandLine parse(const std::vector<const char*>& arguments) { return parse_program_options(arguments); }

TEST(ProgramOptions, ReadsWhatEachFormAsksFor)
{
    struct Case {
        std::vector<const char*> arguments;
        bool window;
        bool speaker;
        const char* device;
        bool square_pixels = false;
    };
    // Only the argument right after --speaker is taken as its device, and a repeated --window
    // changes nothing. A lone -- at the end is accepted and sets no option.
    const Case cases[] = {
        {{}, false, false, ""},
        {{"--window"}, true, false, ""},
        {{"--speaker"}, false, true, ""},
        {{"--speaker", "/dev/input/event7"}, false, true, "/dev/input/event7"},
        {{"--speaker=/dev/input/event7"}, false, true, "/dev/input/event7"},
        // An argument that starts with '-' is the next option, not the device.
        {{"--speaker", "--window"}, true, true, ""},
        {{"--window", "--speaker", "event3", "--window"}, true, true, "event3"},
        {{"--window", "--"}, true, false, ""},
        {{"--window", "--square-pixels"}, true, false, "", true},
        // The window may come after it: the pair is judged once the line is read.
        {{"--square-pixels", "--speaker", "--window"}, true, true, "", true},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        ASSERT_EQ(line.action, CommandAction::run) << line.problem;
        EXPECT_EQ(line.options.window, c.window);
        EXPECT_EQ(line.options.square_pixels, c.square_pixels);
        EXPECT_EQ(line.options.speaker, c.speaker);
        EXPECT_EQ(line.options.speaker_device, c.device);
    }
}

TEST(ProgramOptions, HelpAndVersionWinWhereTheyAreMet)
{
    EXPECT_EQ(parse({"--help"}).action, CommandAction::help);
    EXPECT_EQ(parse({"-h"}).action, CommandAction::help);
    // The line is settled at --version, so the unknown --bogus after it is not refused; the check
    // below has the unknown option first.
    EXPECT_EQ(parse({"--window", "--version", "--bogus"}).action, CommandAction::version);
    // A mistake before them is still a mistake.
    EXPECT_EQ(parse({"--bogus", "--help"}).action, CommandAction::refuse);
}

TEST(ProgramOptions, RefusesWhatItDoesNotKnowNamingIt)
{
    struct Case {
        std::vector<const char*> arguments;
        const char* problem;
    };
    // The quoted text differs by form: --loud=yes is reported as '--loud', without its value,
    // while --speaker= keeps the equals sign because the device after it is empty. After -- even
    // --window is an ordinary argument, and is refused as one.
    const Case cases[] = {
        {{"--loud"}, "unknown option '--loud'"},
        {{"-w"}, "unknown option '-w'"},
        {{"--loud=yes"}, "unknown option '--loud'"},
        {{"menu"}, "unexpected argument 'menu'"},
        {{"-"}, "unexpected argument '-'"},
        {{""}, "unexpected argument ''"},
        {{"--window", "R"}, "unexpected argument 'R'"},
        {{"--", "--window"}, "unexpected argument '--window'"},
        {{"--window=1"}, "option '--window' takes no value"},
        {{"--help=all"}, "option '--help' takes no value"},
        {{"--speaker="}, "option '--speaker=' needs a device"},
        // Only the one after --speaker is its device.
        {{"--speaker", "event3", "event4"}, "unexpected argument 'event4'"},
        {{"--square-pixels"}, "option '--square-pixels' needs '--window'"},
        {{"--square-pixels", "--speaker"}, "option '--square-pixels' needs '--window'"},
        {{"--window", "--square-pixels=yes"}, "option '--square-pixels' takes no value"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, CommandAction::refuse) << c.problem;
        EXPECT_EQ(line.problem, c.problem);
    }
}

// What one command line led to. No status means that nothing was answered and the program is to go
// on and run; a number is its exit status.
struct Answer {
    std::optional<int> status;
    std::string out;
    std::string errors;
};

// Reads a stream back from its start and closes it, so call it once for each file and after the
// last write. rewind() also makes the switch from writing to reading that a stream open for both
// requires.
std::string contents(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    // The int keeps EOF apart from a byte of 0xFF, which a char could not.
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

Answer answer(std::vector<const char*> arguments)
{
    // argv[0] is the program's name, so {"--help"} reaches the function as two arguments. The
    // vector is a copy, so the insertion leaves the caller's list alone.
    arguments.insert(arguments.begin(), "brimtone");
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    ProgramOptions options;
    Answer result;
    result.status =
        answer_command_line(static_cast<int>(arguments.size()), arguments.data(), options, out, errors);
    result.out = contents(out);
    result.errors = contents(errors);
    return result;
}

TEST(ProgramOptions, AnswersOnTheRightStreamWithTheRightStatus)
{
    const Answer help = answer({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, program_usage());
    EXPECT_EQ(help.errors, "");
    for (const char* part :
         {"Usage: brimtone", "--window", "--square-pixels", "--speaker [DEVICE]", "--version", "brimtone(1)"})
        EXPECT_THAT(help.out, HasSubstr(part));

    const Answer version = answer({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("brimtone ") + kVersion + "\n");

    // One line naming the argument and pointing to the help, not the usage again.
    const Answer wrong = answer({"--loud"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.errors, "brimtone: unknown option '--loud' (see 'brimtone --help')\n");

    EXPECT_EQ(answer({"--speaker", "event3"}).status, std::nullopt);
}

TEST(ProgramOptions, HelpThatCannotBeWrittenFails)
{
    // /dev/full opens normally but refuses each write for lack of space. stdio buffers, so the
    // error may show only at a flush: to return 1, the call has to notice it before the fclose()
    // below.
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "/dev/full is not there to refuse the write";
    std::FILE* errors = std::tmpfile();
    const char* argv[] = {"brimtone", "--help"};
    ProgramOptions options;
    EXPECT_EQ(answer_command_line(2, argv, options, full, errors), 1);
    std::fclose(full);
    EXPECT_THAT(contents(errors), HasSubstr("could not be written"));
}

} // namespace
} // namespace brimtone
