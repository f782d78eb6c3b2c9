// The two introduction pages behind menu key I, and the jingle the menu plays once they are gone.
#include <cstdint>

#include "console/console.h"
#include "shell/shell.h"

namespace brimtone {
namespace {

// Kept apart from the body so that IntroductionPages can change the text colour between the two
// prints.
constexpr TextView kPageOneHead[] = {
    "",
    "",
    "          Quenbrooke Software - Brimtone",
    "",
};

// With the 4 heading lines these 19 make 23, one fewer than page two, so the last line end leaves
// the page unscrolled. A longer text would push the top blank lines off.
constexpr TextView kPageOneBody[] = {
    "     I wrote Brimtone because I needed just the right sound effect for a game,",
    "     and I was tired of tinkering inside the game's own code, or of guessing",
    "     at the numbers. It started life as a plain tester: type a frequency and a",
    "     duration, then hear the result. But sound effects differ so much from one",
    "     to the next - each wants loops and delays of its own - that I kept adding",
    "     choices, until it became a place where you can experiment with an effect",
    "     for as long as it takes to get it sounding just right.",
    "",
    "     I am releasing it in the hope that it helps other programmers who want a",
    "     simple tool for trying out sound effects, though non-programmers may well",
    "     have fun with it too. The notes that follow are meant for programmers who",
    "     would like more out of the PC speaker than a plain beep.",
    "",
    "     Sound effects are not only for games. Any program can make use of them,",
    "     for example to give a warning when an error occurs, and they will work in",
    "     any language that can reach the PC speaker. Every sound is made of two",
    "     factors: Frequency and Duration. Once you have found the pair of numbers",
    "     that gives the effect you want, those same numbers carry straight over",
    "     to your favourite language.",
};

// Printed from row 1 to row 24: the line end of the last line scrolls the page up by one row.
constexpr TextView kPageTwo[] = {
    "",
    "     For example - in Basic (either old line or",
    "     structured) the command would be:",
    "",
    "          SOUND Frequency, Duration",
    "",
    "     In Prolog it's opposite:",
    "          sound(Duration in Hundredths of a second),Frequency)",
    "",
    "     In old Pascal (V3.0):",
    "          Sound(Frequency):",
    "          Delay(Duration in Milliseconds):",
    "          NoSound:",
    "",
    "     These examples only show how easily Brimtone lets you find the right",
    "     sound and carry it across into a program of your own. It takes for",
    "     granted that you know the control (loop) structures of your language,",
    "     since every effect but the simplest needs them to repeat, to rise or",
    "     fall in pitch, or to pause between notes.",
    "     There are a few more points that a programmer should be aware of:",
    "     Sound depends a great deal on the clock speed of the CPU: the faster the",
    "     CPU, the higher the pitch. Mostly the difference goes unnoticed, but be",
    "     aware that what you hear on your machine may vary a little from what",
    "     others hear on theirs.",
};

// Rising pitches in hertz, played from left to right. Each has to stay within what Sound accepts,
// so no entry may fall below 37.
constexpr std::int16_t kJingleHz[] = {165, 220, 294, 494, 660, 800, 940, 1050, 2000};
constexpr float kJingleNoteTicks = 2;

// Taking the array by reference lets N come from the table itself, so lines can be added to a page
// without a count to keep in step.
template <std::size_t N> void print_lines(Console& console, const TextView (&lines)[N])
{
    for (TextView line : lines)
        console.PrintText(line, LineEnd::yes);
}

} // namespace

// Returns with page two still on the screen. The menu plays ClosingJingle over it and clears it
// only when it draws itself again.
void IntroductionPages(Console& console)
{
    // The title screen stores 0 or -1, BASIC's false and true, so the test is against 0 and not
    // for 1.
    bool in_colour = console.ColorMonitor() != 0;
    // Set before Cls, which in BASIC clears to the background in force. On a monochrome monitor
    // the colours stay as they were.
    if (in_colour)
        console.Color(4, 1, 1);
    console.Cls();
    print_lines(console, kPageOneHead);
    // Changes the foreground only; the heading already printed keeps its own colour.
    if (in_colour)
        console.Color(15, 1, 1);
    print_lines(console, kPageOneBody);
    // The key only dismisses the page; it is taken so that the menu never sees it.
    wait_for_key(console);

    // No colour is set here: page two takes over the body's 15 on 1.
    console.Cls();
    print_lines(console, kPageTwo);
    wait_for_key(console);
}

// Hands the notes to Sound in table order, all with the same length.
void ClosingJingle(Console& console)
{
    for (std::int16_t freq_hz : kJingleHz)
        console.Sound(freq_hz, kJingleNoteTicks);
}

} // namespace brimtone
