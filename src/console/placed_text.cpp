/*
 * Walks the given lines in order, setting the cursor for each before its text is printed.
 */
#include "console/placed_text.h"

#include "console/console.h"

namespace brimtone {

void print_placed(Console& console, std::span<const PlacedText> lines)
{
    for (const PlacedText& line : lines) {
        console.Locate(line.row, line.column);
        console.PrintText(line.text, LineEnd::yes);
    }
}

} // namespace brimtone
