// The lines that keep what was tried, as a user meets them: the built program in a pseudo-terminal,
// effects answered by typing, then quit; each line it leaves on the terminal is run by a shell, and
// what it writes is the effect the screen played.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_run.h"
#include "support/program_screens.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCommandStart = "brimtone-render --effect";

void open_menu(PtyTerminal& terminal)
{
    ASSERT_TRUE(terminal.wait_for_text("Do you have a color monitor?"));
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text(kMenuLastChoice));
}

// Answers the screen behind `key` and lets one cycle play before a key ends it.
void try_effect(PtyTerminal& terminal, std::string_view key, std::string_view prompt, std::string_view first,
                std::string_view second)
{
    terminal.send(key);
    ASSERT_TRUE(terminal.wait_for_text(prompt));
    terminal.send(std::string(first) + "\r");
    terminal.pump_for(100ms);
    terminal.send(std::string(second) + "\r");
    terminal.pump_for(300ms);
    terminal.send("x");
    ASSERT_TRUE(terminal.wait_for_text(kMenuLastChoice, 30s));
}

// The lines the program left that begin as a command of the renderer.
std::vector<std::string> command_lines(const std::string& output)
{
    std::vector<std::string> lines;
    for (std::size_t at = output.find(kCommandStart); at != std::string::npos;
         at = output.find(kCommandStart, at + 1)) {
        // The line ends where the terminal is told to clear the rest of its row, or with it.
        const std::size_t end = output.find_first_of("\r\n\x1b", at);
        lines.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return lines;
}

CommandResult tones_of(const std::string& effect, const std::string& values)
{
    return run_command(
        {BRIMTONE_RENDER, "--effect", effect, "--values", values, "--as", "tones", "--out", "-"});
}

TEST(KeepLines, EachTriedEffectIsACommandThatWritesWhatTheScreenPlayed)
{
    PtyOptions options;
    PtyTerminal terminal(options);
    open_menu(terminal);
    try_effect(terminal, "r", "Start Range [37+]?", "1e3", "1010");
    try_effect(terminal, "w", "First  Range [37+]?", "\"523.25\"", " 659.26");
    terminal.send("q");
    const std::optional<ExitStatus> status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);

    const std::vector<std::string> lines = command_lines(terminal.output());
    ASSERT_EQ(lines,
              (std::vector<std::string>{
                  "brimtone-render --effect R --values 1e3,1010 --as c --out rising.c",
                  "brimtone-render --effect W --values '\"523.25\", 659.26' --as c --out warble_pause.c",
              }));
    // What the screens took, as they showed it.
    const std::vector<std::pair<std::string, std::string>> played = {{"R", "1000,1010"},
                                                                     {"W", "523.25,659.26"}};

    ScratchFolder folder("keep-lines");
    const std::string path = std::filesystem::path(BRIMTONE_RENDER).parent_path().string() + ":" +
                             (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const CommandResult kept =
            run_command({"sh", "-c", "cd '" + folder.path().string() + "' && " + lines[i]}, {{"PATH", path}});
        ASSERT_EQ(kept.status, 0) << kept.errors;
        const std::string file = lines[i].substr(lines[i].rfind(' ') + 1);
        EXPECT_GT(std::filesystem::file_size(folder / file), 0u);

        // The same command as a list of tones: the screen's.
        std::string as_tones = lines[i].substr(0, lines[i].find(" --as c"));
        const CommandResult listed =
            run_command({"sh", "-c", as_tones + " --as tones --out -"}, {{"PATH", path}});
        ASSERT_EQ(listed.status, 0) << listed.errors;
        const CommandResult screen = tones_of(played[i].first, played[i].second);
        ASSERT_EQ(screen.status, 0) << screen.errors;
        EXPECT_EQ(listed.out, screen.out);
    }
}

TEST(KeepLines, NoneWhenNothingWasTriedOrWithQuiet)
{
    for (bool quiet : {false, true}) {
        PtyOptions options;
        if (quiet)
            options.arguments = {"--quiet"};
        PtyTerminal terminal(options);
        open_menu(terminal);
        if (quiet)
            try_effect(terminal, "r", "Start Range [37+]?", "1000", "1010");
        terminal.send("q");
        const std::optional<ExitStatus> status = terminal.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0);
        EXPECT_EQ(command_lines(terminal.output()), std::vector<std::string>{}) << (quiet ? "--quiet" : "");
    }
}

} // namespace
} // namespace brimtone::testing
