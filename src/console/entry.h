// Prompted value entry: one typed and edited line, its item, and Val of it.
#pragma once

#include "console/place.h"
#include "console/text.h"

namespace brimtone {

class Console;

double prompt_value(Console& console, TextView prompt, StayOnLine stay, const Place& place);

} // namespace brimtone
