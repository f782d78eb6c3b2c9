// Prompted value entry: one typed and edited line, its item, and Val of it.
#pragma once

#include "console/place.h"
#include "console/text.h"

namespace brimtone {

class Session;

// The prompt, the line typed and edited after it, and Val of its item. A malformed line is
// answered with "Redo from start" and asked again; a value Val refuses ends the run.
double prompt_value(Session& session, TextView prompt, StayOnLine stay, const Place& place);

} // namespace brimtone
