// The numeric print format: the text PrintNumber writes for a double, sign blank and trailing
// blank included (" 37 ", "-2 ", " .5 ", " 1D+16 ").
#pragma once

#include "console/text.h"

namespace brimtone {

Text format_number(double value);

} // namespace brimtone
