// Texts at fixed places of a screen: the title's lines, an effect screen's lines.
#pragma once

#include <span>

#include "console/text.h"

namespace brimtone {

class Console;

struct PlacedText {
    int row = 0;
    int column = 0;
    TextView text{};
};

// Each text at its place, with a line end after it.
void print_placed(Console& console, std::span<const PlacedText> lines);

} // namespace brimtone
