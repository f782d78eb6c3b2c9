// What the run keeps of the effects tried: the menu on a headless console collects each screen's
// answers as typed, the last five different tries stay, and each becomes a command a shell runs
// as written.
#include "shell/tried.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/runtime.h"
#include "shell/shell.h"
#include "support/headless.h"
#include "support/typed_keys.h"

namespace brimtone {
namespace {

using testing::Headless;

// The menu run through `script` to the closing screen; the commands of what it tried.
std::vector<std::string> commands_after(std::string_view script)
{
    Headless h;
    // A key a while after the one before, as a user types: the keyboard's buffer holds only 15.
    TimerClocks at = h.clock.now();
    for (Key key : testing::typed_keys(script))
        h.keys.add(key, at += kTimerHz / 4);
    TriedEffects tried;
    EXPECT_THROW(MainMenu(h.console, tried), ProgramEnd);
    std::vector<std::string> commands;
    for (const TriedEffect& effect : tried.tries())
        commands.push_back(keep_command(effect).value_or("(none)"));
    return commands;
}

TEST(TriedEffects, EachScreensAnswersAsTypedTheLastFiveDifferentOnes)
{
    // A key waiting when the play loop starts ends it after one cycle.
    EXPECT_EQ(commands_after("r1000{Enter}1010{Enter}x"
                             "n440{Enter}.5{Enter}x300{Enter}1e0{Enter}q"
                             "w1,2{Enter}\"523.25\"{Enter}  659.26 {Enter}x"
                             "r1000{Enter}1010{Enter}xq"),
              (std::vector<std::string>{
                  "brimtone-render --effect N --values 440,.5 --as c --out normal_sound.c",
                  "brimtone-render --effect N --values 300,1e0 --as c --out normal_sound.c",
                  // The refused line is no answer; the quotes and blanks are kept.
                  "brimtone-render --effect W --values '\"523.25\",  659.26 ' --as c --out warble_pause.c",
                  "brimtone-render --effect R --values 1000,1010 --as c --out rising.c",
              }));
    EXPECT_EQ(commands_after("q"), std::vector<std::string>{});
    EXPECT_EQ(commands_after("r37{Enter}38{Enter}xr37{Enter}39{Enter}xr37{Enter}40{Enter}x"
                             "r37{Enter}41{Enter}xr37{Enter}42{Enter}xr37{Enter}43{Enter}xq")
                  .front(),
              "brimtone-render --effect R --values 37,39 --as c --out rising.c");
}

TEST(TriedEffects, CommandsQuoteForTheShellOrAreLeftOut)
{
    struct Case {
        std::vector<Text> typed;
        std::optional<std::string> values;
    };
    const Case cases[] = {
        {{"1000", "1010"}, "1000,1010"},
        {{"", ""}, ","},
        {{"1000 ", "1010"}, "'1000 ,1010'"},
        {{"10'00", "$(true)"}, "'10'\\''00,$(true)'"},
        {{"1;rm", "`x`"}, "'1;rm,`x`'"},
        // The tool would split a quoted comma into two values, and takes printable ASCII alone.
        {{"\"1,2\"", "5"}, std::nullopt},
        {{"1\xB0", "5"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> command = keep_command({&kRisingEntry, c.typed});
        if (!c.values) {
            EXPECT_FALSE(command) << *command;
            continue;
        }
        EXPECT_EQ(command, "brimtone-render --effect R --values " + *c.values + " --as c --out rising.c");
    }
}

} // namespace
} // namespace brimtone
