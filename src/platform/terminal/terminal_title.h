// The terminal's title, where it has one: the status line its description names (tsl, fsl, dsl),
// or else an xterm-like terminal's window title, whose own title is kept on the terminal's title
// stack and given back at the end. A terminal with neither is never sent a title.
#pragma once

#include <string>
#include <string_view>

namespace brimtone {

class TerminalTitle {
public:
    // For the description ncurses loaded and the terminal named `term` (TERM, may be null).
    static TerminalTitle for_terminal(const char* term);

    // The bytes that show `title`; the first call's also keep the terminal's own title.
    std::string show(std::string_view title);
    // The bytes that give back what the terminal showed before; empty when nothing was shown.
    std::string give_back();

private:
    std::string start_;
    std::string end_;
    // Written before the first title and at the end: the stack of an xterm-like terminal, or the
    // status line's own end.
    std::string keep_;
    std::string restore_;
    bool shown_ = false;
};

} // namespace brimtone
