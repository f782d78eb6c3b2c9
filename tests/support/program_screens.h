// What the end-to-end tests look for on the program's screens, and the waits for them: output may
// reach the terminal in more than one read, so a screen is only there once its last cell is.
#pragma once

#include <string>
#include <string_view>

#include "support/pty_terminal.h"

namespace brimtone::testing {

inline constexpr std::string_view kQuestion = "Do you have a color monitor?";
inline constexpr std::string_view kMenuLastChoice = "[Q]uit - Exit to DOS";

// A screen row without the blanks after its text.
inline std::string trimmed(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The menu drawn to its last cell, the box's bottom right corner.
inline bool wait_for_menu(PtyTerminal& terminal)
{
    return terminal.wait_until(
        [&] { return terminal.shows(kMenuLastChoice) && terminal.glyph(20, 59) == U'\u255D'; });
}

// From the menu: Normal sound at 440 Hz for an hour (65535 clock ticks), left with Q, then the
// introduction's two pages, after which its jingle waits for room behind the hour.
inline bool queue_the_jingle_behind_an_hour(PtyTerminal& terminal)
{
    terminal.send("n");
    if (!terminal.wait_for_text("Frequency Range [37-32767]? "))
        return false;
    terminal.send("440\r65535\r");
    if (!terminal.wait_for_text("Anything else will allow you to enter new ranges."))
        return false;
    terminal.send("q");
    if (!wait_for_menu(terminal))
        return false;
    terminal.send("i");
    if (!terminal.wait_for_text("I wrote Brimtone because I needed"))
        return false;
    terminal.send(" ");
    if (!terminal.wait_for_text("For example - in Basic"))
        return false;
    terminal.send(" ");
    return true;
}

} // namespace brimtone::testing
