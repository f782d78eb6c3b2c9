#include "platform/terminal/terminal_title.h"

#include <array>

#include "platform/terminal/terminfo.h"

namespace brimtone {
namespace {

// Terminals that take xterm's title sequences, whatever their description says.
constexpr std::array<std::string_view, 9> kXtermLike = {"xterm", "rxvt",   "alacritty", "foot", "kitty",
                                                        "tmux",  "screen", "konsole",   "vte"};

bool xterm_like(const char* term)
{
    if (term == nullptr)
        return false;
    const std::string_view name = term;
    for (std::string_view family : kXtermLike)
        if (name.starts_with(family))
            return true;
    return false;
}

} // namespace

TerminalTitle TerminalTitle::for_terminal(const char* term)
{
    TerminalTitle title;
    if (std::string start = capability_bytes("tsl"); !start.empty()) {
        title.start_ = start;
        title.end_ = capability_bytes("fsl");
        // Without a way to put the status line away, an empty one is what is left.
        const std::string put_away = capability_bytes("dsl");
        title.restore_ = put_away.empty() ? title.start_ + title.end_ : put_away;
    } else if (xterm_like(term)) {
        // Moved in whole: GCC 12 sees a false overlap (-Wrestrict) in assigning these literals.
        title.start_ = std::string("\x1b]2;");
        title.end_ = std::string("\x07");
        // Saves and restores the window title on the terminal's own stack.
        title.keep_ = std::string("\x1b[22;2t");
        title.restore_ = std::string("\x1b[23;2t");
    }
    return title;
}

std::string TerminalTitle::show(std::string_view title)
{
    if (start_.empty())
        return {};
    std::string bytes = shown_ ? std::string() : keep_;
    shown_ = true;
    bytes += start_;
    // Nothing in a title may end or change the sequence around it.
    for (char c : title)
        bytes += c >= ' ' && c <= '~' ? c : '?';
    return bytes + end_;
}

std::string TerminalTitle::give_back()
{
    if (!shown_)
        return {};
    shown_ = false;
    return restore_;
}

} // namespace brimtone
