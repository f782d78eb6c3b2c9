// The main menu: the boxed title and choices, the dispatch of a key to its screen, and the closing
// screen that ends the run.
#include <string_view>

#include "console/console.h"
#include "effects/registry.h"
#include "shell/shell.h"
#include "shell/tried.h"

namespace brimtone {
namespace {

// Code 4 is the diamond in the PC's character set, code page 437.
constexpr char kDiamond = 4;

// Stands both in the title box and on the closing screen, so a change to it has to suit the box
// width too.
constexpr TextView kAuthorNotice = "Copyright (c) 1991 Hollis Varde";
constexpr TextView kDistribution = "Distributed as shareware: copy it freely.";
constexpr TextView kAuthorName = "Hollis Varde";
constexpr TextView kAuthorStreet = "417 Fernwick Lane";
constexpr TextView kAuthorTown = "Marrowdale, ZX 00000";

constexpr TextView kClosingLines[] = {
    "",
    "",
    kAuthorNotice,
    kDistribution,
    "If you find this utility useful and would like to show your thanks",
    "just pop a fair donation (based on your economic status)",
    "in an envelope and send to:",
    "",
    kAuthorName,
    kAuthorStreet,
    kAuthorTown,
};

// With its two sides the box is 35 columns wide and covers columns 25 to 59.
constexpr int kBoxColumn = 25;
// Columns between the two sides of a box line.
constexpr int kBoxInnerWidth = 33;
constexpr int kFirstTitleRow = 3;
constexpr int kMenuTopRow = 8;
constexpr int kFirstMenuRow = 9;
// Rows 9 to 19 hold eleven lines: the introduction, the quit line and up to nine effects. With a
// tenth effect the quit line would land on row 20, and the bottom edge would be drawn over it.
constexpr int kMenuBottomRow = 20;
// A longer notice would also make the unsigned subtraction that centres it wrap round to a huge
// number of blanks.
static_assert(kAuthorNotice.size() <= kBoxInnerWidth, "the notice fits between the diamonds");

// One box line of the title: the text between two diamonds with `left_blanks` before it, filled
// with blanks to the full width.
Text diamond_line(TextView text, std::size_t left_blanks)
{
    Text inner(left_blanks, ' ');
    inner += text;
    // Pads on the right, but would cut a longer text. "Brimtone" after 12 blanks fills 20 columns,
    // so 13 blanks follow.
    inner.resize(kBoxInnerWidth, ' ');
    return kDiamond + inner + kDiamond;
}

// Takes screen rows, not rows of the box: 4 to 6 carry text, while 3 and 7 fall to the default, a
// solid edge of 35 diamonds.
Text title_box_row(int row)
{
    switch (row) {
    case 4:
        return diamond_line("Quenbrooke Software", 7);
    case 5:
        return diamond_line("Brimtone", 12);
    case 6:
        // The notice has 31 characters, so (33 - 31) / 2 puts one blank before it and the padding
        // puts one after.
        return diamond_line(kAuthorNotice, (kBoxInnerWidth - kAuthorNotice.size()) / 2);
    default:
        return Text(kBoxInnerWidth + 2, kDiamond);
    }
}

// These two choices are not in the effect registry. Their bracketed letters have to match the
// comparisons in MainMenu.
constexpr TextView kIntroductionText = "[I]ntroduction to Brimtone";
constexpr TextView kQuitText = "[Q]uit - Exit to DOS";

Text menu_line(TextView text)
{
    Text line = "    ";
    line += text;
    // After the indent of four, 29 columns remain for the text; anything beyond them is cut so
    // that the right side stays in line.
    line.resize(kBoxInnerWidth, ' ');
    return line;
}

// A choice of two characters (an extended key) never names a screen.
const EffectEntry* screen_for(TextView choice)
{
    // The size test comes first, so choice[0] is read only when there is a character.
    return choice.size() == 1 ? find_effect(choice[0]) : nullptr;
}

constexpr std::int16_t kBuzzLowHz = 50;
constexpr std::int16_t kBuzzHighHz = 150;
constexpr float kBuzzToneTicks = 1;

// Draws the whole screen anew on each pass of MainMenu, since the screen shown before has
// overwritten it.
void draw_menu(Console& console)
{
    bool in_colour = console.ColorMonitor() != 0;
    if (in_colour)
        console.Color(14, 1, 1);
    console.Cls();
    // Set after Cls, so the new background shows only behind the box and not across the screen.
    if (in_colour)
        console.Color(7, 6);
    for (int row = kFirstTitleRow; row < kMenuTopRow; ++row) {
        console.Locate(row, kBoxColumn);
        console.PrintText(title_box_row(row), LineEnd::yes);
    }

    // Line-drawing characters of code page 437: a single line along the top, double lines at the
    // sides and the bottom.
    const Text top_left(1, static_cast<char>(214));
    const Text top_edge(1, static_cast<char>(196));
    const Text top_right(1, static_cast<char>(183));
    const Text side(1, static_cast<char>(186));
    const Text bottom_left(1, static_cast<char>(200));
    const Text bottom_edge(1, static_cast<char>(205));
    const Text bottom_right(1, static_cast<char>(188));

    if (in_colour)
        console.Color(0, 6);
    console.Locate(kMenuTopRow, kBoxColumn);
    console.PrintText(top_left, LineEnd::no);
    // The pieces carry on from the cursor, so none but the last may end the line.
    for (int i = 0; i < kBoxInnerWidth; ++i)
        console.PrintText(top_edge, LineEnd::no);
    console.PrintText(top_right, LineEnd::yes);

    int row = kFirstMenuRow;
    // Captures row by reference, so each call moves one row down. Locate is needed each time
    // because the line end leaves the cursor away from the box's column.
    auto boxed = [&](TextView text) {
        console.Locate(row++, kBoxColumn);
        console.PrintText(side, LineEnd::no);
        console.PrintText(menu_line(text), LineEnd::no);
        console.PrintText(side, LineEnd::yes);
    };
    boxed(kIntroductionText);
    for (const EffectEntry* effect : effect_screens())
        boxed(effect->menu_text);
    boxed(kQuitText);

    console.Locate(kMenuBottomRow, kBoxColumn);
    console.PrintText(bottom_left, LineEnd::no);
    for (int i = 0; i < kBoxInnerWidth; ++i)
        console.PrintText(bottom_edge, LineEnd::no);
    console.PrintText(bottom_right, LineEnd::yes);
}

} // namespace

// No branch breaks the loop; the run leaves it through ExitScreen or from within a screen that
// ends the run itself.
void MainMenu(Console& console, TriedEffects& tried)
{
    for (;;) {
        draw_menu(console);
        const Text choice = UCase(wait_for_key(console));
        if (choice == "I") {
            IntroductionPages(console);
            ClosingJingle(console);
        } else if (choice == "Q") {
            ExitScreen(console);
        } else if (const EffectEntry* effect = screen_for(choice)) {
            effect->procedure(console);
            // Reached only when the procedure returns, with the lines typed while it ran.
            tried.add_screen(*effect, console.take_entered_lines());
        } else {
            console.Sound(kBuzzLowHz, kBuzzToneTicks);
            console.Sound(kBuzzHighHz, kBuzzToneTicks);
        }
    }
}

void ExitScreen(Console& console)
{
    // Needs no monitor test: 7 on 0 suits both kinds and replaces the menu's colours before the
    // screen is cleared.
    console.Color(7, 0, 0);
    console.Cls();
    for (TextView line : kClosingLines)
        console.PrintText(line, LineEnd::yes);
    // Does not return, as the declaration of ExitScreen promises, so nothing can follow it.
    console.NormalEnd();
}

} // namespace brimtone
