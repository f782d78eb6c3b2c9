// Reading the headless screen back as text.
#pragma once

#include <string>

#include "console/screen.h"

namespace brimtone::testing {

// Columns `first` to `last` of a row, as codes.
inline std::string cells_text(const Screen& screen, int row, int first = 1, int last = kScreenColumns)
{
    std::string text;
    for (int column = first; column <= last; ++column)
        text.push_back(static_cast<char>(screen.cell(row, column).code));
    return text;
}

// A row without its trailing blanks.
inline std::string row_text(const Screen& screen, int row)
{
    std::string text = cells_text(screen, row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace brimtone::testing
