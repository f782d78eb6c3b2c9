// Lookups in the description that setupterm or newterm loaded last.
#define NCURSES_NOMACROS
#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

namespace brimtone {
namespace {

// Collects what tputs writes; tputs hands its output function no context of its own.
std::string* padding_sink = nullptr;

int collect(int byte)
{
    padding_sink->push_back(static_cast<char>(byte));
    return byte;
}

// ncurses hands out its own storage, which blank_capability writes to.
char* lookup(const char* name)
{
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1))
        return nullptr;
    return value;
}

} // namespace

const char* terminal_capability(const char* name) { return lookup(name); }

std::string without_padding(const char* sequence)
{
    std::string bytes;
    padding_sink = &bytes;
    tputs(sequence, 1, collect);
    padding_sink = nullptr;
    return bytes;
}

std::string capability_bytes(const char* name)
{
    const char* value = terminal_capability(name);
    return value != nullptr ? without_padding(value) : std::string();
}

void blank_capability(const char* name)
{
    if (char* value = lookup(name))
        *value = '\0';
}

} // namespace brimtone
