// The DOS program as a .COM file: its NASM source assembled by nasm, run for the user.
#pragma once

#include <string>

namespace brimtone {

// The bytes that `source` assembles to, or false with the reason in `error`.
bool assemble_com(const std::string& source, std::string& bytes, std::string& error);

} // namespace brimtone
