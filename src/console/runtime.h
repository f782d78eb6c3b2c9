// The ends of a run: the error stop, the break and the normal end. Each unwinds to main as a
// ProgramEnd that says how the run ended.
#pragma once

#include "console/error_message.h"
#include "console/place.h"
#include "console/program_end.h"
#include "console/text.h"

namespace brimtone {

class Session;

// "Illegal function call", "Overflow", "Type mismatch".
TextView error_text(ErrorMessage message);

// The place in the report: four hex digits, colon, four hex digits.
Text format_place(const Place& place);

[[noreturn]] void stop_on_error(Session& session, ErrorMessage message, const Place& place);
// Ctrl+C or Ctrl+Break in line entry; the cursor already stands after the typed text.
[[noreturn]] void stop_on_break(Session& session);
[[noreturn]] void end_normally(Session& session);

} // namespace brimtone
