// The string capabilities of the current terminal description (terminfo), as bytes to write.
#pragma once

#include <string>

namespace brimtone {

// A string capability, or nullptr when the description has none.
const char* terminal_capability(const char* name);
// A capability string as bytes to write: the padding marks of the description removed.
std::string without_padding(const char* sequence);
// Both at once; empty when the description has no such capability.
std::string capability_bytes(const char* name);
// Empties a capability in the loaded description itself, so that ncurses never sends it.
void blank_capability(const char* name);

} // namespace brimtone
