// The plain tone: a frequency and a duration, one tone, then Q back to the menu or a new pair.
#include <array>

#include "console/console.h"
#include "effects/effects.h"
#include "effects/frame.h"
#include "effects/playing_title.h"
#include "effects/registry.h"

namespace brimtone {
namespace {

// Printed without Locate, these take rows 1 to 6, above the first prompt at row 10.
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
// From column 15, 64 blanks end at column 78 (15 + 64 - 1).
static_assert(kClearingLine.size() == 64);

// Clears the prompt's row, then asks at it.
double clear_and_prompt(Console& console, const PromptPlace& place)
{
    console.Locate(place.row, place.column);
    console.PrintText(kClearingLine, LineEnd::yes);
    // The blanks ended their line and moved the cursor down, so prompt_step has to locate the row
    // again.
    return prompt_step(console, place);
}

// One pass's answers: the clamped frequency and the duration as typed.
EnteredValues enter_pass(Console& console)
{
    EnteredValues values;
    // Fractions survive until the note is played, where halves go to the even neighbour: 38.5
    // sounds as 38 and 39.5 as 40.
    values.first_hz = frequency_clamp(clear_and_prompt(console, kFrequencyPrompt));
    values.further = clear_and_prompt(console, kDurationPrompt);
    return values;
}

void set_up(Console& console)
{
    effect_set_up(console);
    for (TextView note : kNotes)
        console.PrintText(note, LineEnd::yes);
}

// Draws the screen and asks once without playing. NormalSound calls the two parts itself, so later
// passes ask again without a redraw.
EnteredValues enter(Console& console)
{
    set_up(console);
    return enter_pass(console);
}

// The second name belongs to `further`, not to second_hz, which stays 0 on this screen.
constexpr std::array<std::string_view, 2> kValueNames = {"frequency", "duration"};
constexpr Step kPass[] = {note_step(entered_pitch(Entered::first), entered_length("duration"))};

} // namespace

void NormalSound(Console& console)
{
    set_up(console);
    for (;;) {
        const EnteredValues values = enter_pass(console);
        console.ShowTitle(playing_title(kNormalSoundEntry, values));
        // No key is polled before the tone, and kPass has no sweep that would look at one.
        play_once(console, values, kPass, false);
        print_placed(console, kChoiceLines);
        // UCase lets q and Q both leave; another key starts a new pass, with the old title kept
        // until new values are in.
        if (UCase(wait_for_key(console)) == "Q") {
            console.ShowTitle(kIdleTitle);
            return;
        }
    }
}

// No layout is given, as this screen draws itself. tone_per_pass makes playing_title show the
// duration instead of a second frequency.
const EffectEntry kNormalSoundEntry{'N',
                                    "[N]ormal Sound (no EFX)",
                                    "Normal sound",
                                    NormalSound,
                                    ScreenLoop::tone_per_pass,
                                    kValueNames,
                                    enter,
                                    kPass};

} // namespace brimtone
