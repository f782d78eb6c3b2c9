// The title screen: two banners scrolling sideways under the product's name until a key answers
// whether the monitor shows colour.
#include <algorithm>

#include "console/console.h"
#include "console/placed_text.h"
#include "shell/shell.h"

namespace brimtone {
namespace {

constexpr char kTriangle = 16;

const Text kTopBanner = Text(" ") + kTriangle + " Quenbrooke Software " + kTriangle + "    " + kTriangle +
                        " Ostervane " + kTriangle + " ";
const Text kBottomBanner = ".... I'd rather be dozing on Lauderdale Beach! .... ";

constexpr int kTopBannerRow = 3;
constexpr int kBottomBannerRow = 20;
constexpr int kBannerColour = 14;
constexpr int kTitleColour = 15;

constexpr PlacedText kTitleLines[] = {
    {8, 31, "Quenbrooke Software"},
    {9, 30, "Brimtone"},
    {10, 35, "Version 1.0"},
    {12, 27, "Do you have a color monitor?"},
};

// The loop sets no rate of its own; a steady 25 passes a second keeps the banners readable on any
// terminal and leaves the processor idle between frames.
constexpr TimerClocks kPassClocks = kTimerHz / 25;

Text padded_to_screen_width(Text banner)
{
    banner.resize(kScreenColumns, ' ');
    return banner;
}

void rotate_left_by_one(Text& banner) { std::rotate(banner.begin(), banner.begin() + 1, banner.end()); }

} // namespace

void TitleScreen(Console& console)
{
    console.Cls();
    Text top = padded_to_screen_width(kTopBanner);
    Text bottom = padded_to_screen_width(kBottomBanner);

    TimerClocks next_pass_at = console.now();
    Text answer;
    for (;;) {
        console.Color(kBannerColour);
        rotate_left_by_one(top);
        rotate_left_by_one(bottom);
        for (int print = 0; print < 2; ++print) {
            console.Locate(kTopBannerRow, 1);
            console.PrintText(top, LineEnd::no);
            console.Locate(kBottomBannerRow, 1);
            console.PrintText(bottom, LineEnd::no);
        }
        console.Color(kTitleColour);
        print_placed(console, kTitleLines);

        // The wait shows the pass and ends early on a key, which the poll then takes at once. A
        // pass that ran late is followed at once rather than by a rush to catch up.
        next_pass_at = std::max(next_pass_at + kPassClocks, console.now());
        console.wait_for_input(next_pass_at);
        answer = console.Inkey();
        if (!answer.empty())
            break;
    }
    console.set_colour_monitor(UCase(answer) == "N" ? 0 : -1);
}

} // namespace brimtone
