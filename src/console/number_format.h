// The numeric print format: the text PrintNumber writes for a double, sign blank and trailing
// blank included (" 37 ", "-2 ", " .5 ", " 1D+16 ").
#pragma once

#include "console/text.h"

namespace brimtone {

Text format_number(double value);
// The same without the sign blank and the trailing blank, for a number inside a sentence ("-1",
// "1D+20").
Text format_number_in_text(double value);

} // namespace brimtone
