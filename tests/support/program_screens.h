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

} // namespace brimtone::testing
