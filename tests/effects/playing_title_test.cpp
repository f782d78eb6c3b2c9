// The title while an effect plays: its values as the screen took them, the ending key's rule for
// its kind of loop, and a cycle's length from its notes and pauses.
#include "effects/playing_title.h"

#include <string>

#include <gtest/gtest.h>

#include "effects/registry.h"

namespace brimtone {
namespace {

TEST(PlayingTitle, NamesTheValuesTheEndingKeyAndTheCycle)
{
    struct Case {
        const EffectEntry* effect;
        EnteredValues values;
        std::string title;
    };
    const Case cases[] = {
        // Eleven notes of three fast ticks.
        {&kRisingEntry,
         {1000, 1010, 0},
         "Brimtone - Rising 1000 to 1010, a key ends it after this cycle and the next (57 ms each)"},
        {&kWarblePauseEntry,
         {523.25, 659.26, 0},
         "Brimtone - Warble pause 523.25 and 659.26, a key ends it after this cycle and the next (3.3 s "
         "each)"},
        // The pulse looks at the key after every note.
        {&kPulseEntry,
         {600, 1600, .5},
         "Brimtone - Pulse 600 to 1600, duration rate .5, a key ends it after this cycle and one note (165 "
         "ms "
         "each)"},
        // The plain tone: sixteen fast ticks.
        {&kNormalSoundEntry,
         {440, 0, .5},
         "Brimtone - Normal sound 440 for .5 ticks (27 ms), Q returns to the menu, another key asks again"},
        // Sound refuses a negative duration: no length to tell.
        {&kFadingEntry,
         {4000, 100, -1},
         "Brimtone - Fading 4000 to 100, fall rate -1, a key ends it after this "
         "cycle and the next"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(playing_title(*c.effect, c.values), c.title);
}

} // namespace
} // namespace brimtone
