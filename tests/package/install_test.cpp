// The programs as a user gets them from `cmake --install`: installed into a prefix of their own and
// run from there, their manual pages read with man.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/version.h"
#include "support/command_run.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks the programs first where the README says the build puts them, then as installed under a
// scratch prefix. Each fixture test installs afresh, so nothing it writes there reaches another
// test. The installed programs are run both with captured output and inside a pseudo-terminal,
// where the terminal's modes must be the same after the program as before it. The manual pages are
// rendered by man and compared with the help text the programs print, so the two cannot drift
// apart unnoticed.
constexpr const char* kPrograms[] = {"brimtone", "brimtone-render"};

// The README's commands run the programs from the build tree `build/` that scripts/run and its
// install section make: each program it names there must be where this build tree has it.
TEST(Readme, NamesEachProgramWhereTheBuildTreeHasIt)
{
    std::ifstream readme(std::string(BRIMTONE_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme) << "no README.md in the source tree";
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    // Group 1 is the path below build/: "build/bin/brimtone-render" gives "bin/brimtone-render",
    // which is then looked up in the real build directory, whatever that is called.
    const std::regex named(R"(\bbuild/([A-Za-z0-9_/.-]*brimtone(-render)?)\b)");
    int programs = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator();
         ++it) {
        ++programs;
        const std::string path = std::string(BRIMTONE_BUILD_DIR) + "/" + (*it)[1].str();
        struct stat status {};
        // stat follows symbolic links, so a link to an executable passes too. A directory does
        // not, even though it has the execute bit.
        EXPECT_TRUE(stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                    (status.st_mode & S_IXUSR) != 0)
            << "the README names build/" << (*it)[1] << ", which the build does not make";
    }
    // Without this a README that matches nothing would pass, since the loop would check nothing.
    // It counts mentions, so one program named twice is enough.
    EXPECT_GE(programs, 2) << "the README names no program in the build tree";
}

// The prefix is a plain member, made anew with the fixture object for each test, and so it exists
// before SetUp installs into it.
class Installed : public ::testing::Test {
protected:
    void SetUp() override
    {
        const CommandResult install =
            run_command({BRIMTONE_CMAKE, "--install", BRIMTONE_BUILD_DIR, "--prefix", prefix_.path()});
        // A fatal failure here keeps the test body from running on a half-filled prefix.
        ASSERT_EQ(install.status, 0) << install.out << install.errors;
    }

    std::string program(const std::string& name) const { return prefix_ / ("bin/" + name); }
    std::string manual_page(const std::string& name) const
    {
        return prefix_ / ("share/man/man1/" + name + ".1.gz");
    }

    ScratchFolder prefix_{"prefix"};
};

TEST_F(Installed, PutsEachFileInItsPlace)
{
    std::set<std::string> files;
    // Paths are taken relative to the prefix, whose own name differs from run to run. Directories
    // are left out, so an empty one would go unnoticed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix_.path()))
        if (!entry.is_directory())
            files.insert(std::filesystem::relative(entry.path(), prefix_.path()).string());
    const std::set<std::string> expected = {
        "bin/brimtone",
        "bin/brimtone-render",
        "share/man/man1/brimtone.1.gz",
        "share/man/man1/brimtone-render.1.gz",
        "share/doc/brimtone/README.md",
        "share/doc/brimtone/copyright",
        "share/doc/brimtone/changelog.gz",
    };
    EXPECT_EQ(files, expected);
    for (const char* name : kPrograms) {
        struct stat info {};
        ASSERT_EQ(stat(program(name).c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also holds, leaving the permissions.
        EXPECT_EQ(info.st_mode & 0777, 0755u) << name;
    }
    // The manual page sends the reader to the documents in this prefix, wherever it is.
    EXPECT_THAT(run_command({"gzip", "-dc", manual_page("brimtone")}).out,
                HasSubstr(".IR " + (prefix_ / "share/doc/brimtone").string() + "/ ."));
}

TEST_F(Installed, ProgramsAnswerHelpVersionAndMistakes)
{
    // A std::string rather than the array's const char*, so that + joins text below.
    for (const std::string name : kPrograms) {
        const CommandResult version = run_command({program(name), "--version"});
        EXPECT_EQ(version.status, 0) << name;
        EXPECT_EQ(version.out, name + " " + kVersion + "\n");
        EXPECT_EQ(version.errors, "");

        const CommandResult help = run_command({program(name), "--help"});
        EXPECT_EQ(help.status, 0) << name;
        // Without its first letter, so that both "Usage" and "usage" match.
        EXPECT_THAT(help.out, HasSubstr("sage: " + name + " "));
        EXPECT_THAT(help.out, HasSubstr("--version"));
        EXPECT_THAT(help.out, HasSubstr(name + "(1)")) << "help says where to read more";
        EXPECT_EQ(help.errors, "");

        // stdin is not a terminal here, so a program that went on would fail with status 1.
        for (const std::string wrong : {"--loud", "stray"}) {
            const CommandResult mistake = run_command({program(name), wrong});
            EXPECT_EQ(mistake.status, 2) << name << " " << wrong;
            EXPECT_EQ(mistake.out, "");
            // One newline means the complaint is a single line, not the whole help text.
            EXPECT_EQ(std::count(mistake.errors.begin(), mistake.errors.end(), '\n'), 1) << mistake.errors;
            EXPECT_THAT(mistake.errors, HasSubstr("'" + wrong + "'"));
            EXPECT_THAT(mistake.errors, HasSubstr(name + " --help"));
        }
    }
}

TEST_F(Installed, RendererWritesAWav)
{
    const std::string wav = prefix_ / "rising.wav";
    const CommandResult render =
        run_command({program("brimtone-render"), "--effect", "R", "--values", "37,39", "--out", wav});
    ASSERT_EQ(render.status, 0) << render.errors;
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A plain WAV header takes 44 bytes: 12 for RIFF, 24 for the format chunk and 8 for the head
    // of the data chunk. More than that means there are samples.
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // Bytes 4 to 7 hold the size, which depends on the sound, so they are passed over.
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
}

TEST_F(Installed, InteractiveProgramReachesItsMenuAndQuits)
{
    PtyOptions options;
    options.program = program("brimtone");
    PtyTerminal terminal(options);
    // Each key is sent only once the screen that asks for it has appeared, so that it answers the
    // right question.
    ASSERT_TRUE(terminal.wait_for_text("Do you have a color monitor?")) << "no title screen";
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text("[Q]uit - Exit to DOS")) << "no menu";
    terminal.send("Q");
    const std::optional<ExitStatus> end = terminal.wait_exit();
    // Fatal, since the next line reads the value of end.
    ASSERT_TRUE(end.has_value()) << "still running after Q";
    EXPECT_EQ(end->code, 0);
    EXPECT_EQ(modes_text(terminal.modes()), modes_text(terminal.initial_modes()));
}

TEST_F(Installed, MistakeIsRefusedBeforeTheTerminalIsTouched)
{
    PtyOptions options;
    options.program = program("brimtone");
    // The wrong option comes second, so the program has to read the whole command line before it
    // acts on --window.
    options.arguments = {"--window", "--loud"};
    PtyTerminal terminal(options);
    const std::optional<ExitStatus> end = terminal.wait_exit();
    ASSERT_TRUE(end.has_value());
    // The text expected below ends in \r\n because the terminal turns each newline written to it
    // into that pair.
    EXPECT_EQ(end->code, 2);
    // Not one control sequence: the terminal still is as the shell left it.
    EXPECT_EQ(terminal.output(), "brimtone: unknown option '--loud' (see 'brimtone --help')\r\n");
    EXPECT_EQ(modes_text(terminal.modes()), modes_text(terminal.initial_modes()));
}

// The page as man shows it in an 80-column terminal; fails the test on any warning.
std::string rendered(const std::string& page)
{
    // -l reads the page as a local file instead of searching the manual path. The fixed width and
    // locale keep the layout from depending on who runs the test.
    const CommandResult man =
        run_command({"man", "--warnings", "-l", page}, {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(man.status, 0) << page;
    EXPECT_EQ(man.errors, "") << page;
    return man.out;
}

TEST_F(Installed, ManualPagesRenderWithoutWarningsAndCoverTheHelp)
{
    if (!on_path("man"))
        GTEST_SKIP() << "man (man-db) is not installed";
    for (const std::string name : kPrograms) {
        const std::string page = rendered(manual_page(name));
        std::vector<std::string> headings;
        std::istringstream lines(page);
        for (std::string line; std::getline(lines, line);) {
            // Body text is indented, so a capital in the first column marks a heading. The page's
            // top and bottom lines start there too, but their parts are spread apart by runs of
            // spaces.
            if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z' && line.find("  ") == std::string::npos)
                headings.push_back(line);
            // Count glyphs, not bytes: the page holds typographic quotes.
            const auto glyphs =
                std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
            // UTF-8 continuation bytes, 10xxxxxx in binary, are not counted: a curly quote takes
            // three bytes and counts as one.
            EXPECT_LE(glyphs, 80) << name << ": " << line;
        }
        const std::vector<std::string> sections = {"NAME",        "SYNOPSIS",    "DESCRIPTION", "OPTIONS",
                                                   "ENVIRONMENT", "EXIT STATUS", "EXAMPLES",    "SEE ALSO"};
        // Comparing vectors checks the order of the sections as well as their names.
        EXPECT_EQ(headings, sections) << name;
        for (const char* variable : {"TERM", "SDL_AUDIODRIVER", "LC_ALL"})
            EXPECT_THAT(page, HasSubstr(variable)) << name;
        EXPECT_THAT(page, HasSubstr(kVersion)) << name;

        // Every option the help names is in the page.
        const std::string help = run_command({program(name), "--help"}).out;
        // Kept in a variable because the iterator only points to the regex, as it does to the text
        // of help. A second hyphen ends the match: "--foo-bar" would be looked up as "--foo".
        const std::regex option("--[a-z]+");
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator();
             ++it)
            EXPECT_THAT(page, HasSubstr(it->str())) << name;
    }
}

} // namespace
} // namespace brimtone::testing
