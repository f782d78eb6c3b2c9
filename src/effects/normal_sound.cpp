// The plain tone: a frequency and a duration, one tone, then Q back to the menu or a new pair.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"

namespace brimtone {
namespace {

constexpr std::array<TextView, 6> kNotes = {
    "        Please note that you should not limit yourself to",
    "        just whole numbers. Duration can be as quick as",
    "        .03 (altho some machines may permit even lower",
    "        durations your ear may not be able to determine it.)",
    "      Try some examples for duration such as [.05] or [.5] or [5].",
    "     Frequencies can be entered the same way (38 or 39.5 or 100.25",
};

constexpr PromptPlace kFrequencyPrompt{10, 15, "Frequency Range [37-32767]"};
constexpr PromptPlace kDurationPrompt{12, 15, "Duration [to sustain sound]"};

constexpr std::array<PlacedText, 2> kChoiceLines = {{
    {16, 20, "Press 'Q' to return to Main Menu."},
    {17, 20, "Anything else will allow you to enter new ranges."},
}};

// Wipes columns 15 to 78, the previous pass's prompt and answer.
constexpr TextView kClearingLine = "                                                                ";
static_assert(kClearingLine.size() == 64);

// Clears the prompt's row, then asks at it.
double ClearAndPrompt(Console& console, const PromptPlace& place)
{
    console.Locate(place.row, place.column);
    console.PrintText(kClearingLine, LineEnd::yes);
    return PromptStep(console, place);
}

} // namespace

void NormalSound(Console& console)
{
    EffectSetUp(console);
    for (TextView note : kNotes)
        console.PrintText(note, LineEnd::yes);
    for (;;) {
        double frequency_hz = FrequencyClamp(ClearAndPrompt(console, kFrequencyPrompt));
        double duration_ticks = ClearAndPrompt(console, kDurationPrompt);
        console.Sound(RoundToInteger(console, frequency_hz), NarrowDuration(duration_ticks));
        PrintPlaced(console, kChoiceLines);
        Text key;
        while (key.empty())
            key = console.Inkey();
        if (UCase(key) == "Q")
            return;
    }
}

} // namespace brimtone
