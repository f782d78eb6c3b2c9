// The ends of a run: the error stop, the break and the normal end. Each unwinds to main as a
// ProgramEnd, so every guard on the way restores what it took.
#pragma once

#include "console/place.h"
#include "console/text.h"

namespace brimtone {

class Console;

struct ProgramEnd {
    int status = 0;
};

// "Illegal function call", "Overflow", "Type mismatch".
TextView ErrorText(ErrorMessage message);

// The place in the report: four hex digits, colon, four hex digits.
Text FormatPlace(const Place& place);

[[noreturn]] void RunTimeError(Console& console, ErrorMessage message, const Place& place);
// Ctrl+C or Ctrl+Break in line entry; the cursor already stands after the typed text.
[[noreturn]] void Break(Console& console);
[[noreturn]] void NormalEnd(Console& console);

} // namespace brimtone
