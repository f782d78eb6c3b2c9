// Texts as the program handles them: byte strings of code page 437 codes.
#pragma once

#include <string>
#include <string_view>

namespace brimtone {

// Up to 32767 codes 0 to 255, one per char; equality is byte by byte.
using Text = std::string;
using TextView = std::string_view;

enum class LineEnd { no, yes };
enum class StayOnLine { no, yes };

// Letters a to z become A to Z; every other code, 128 to 255 included, stays.
Text UCase(TextView text);

} // namespace brimtone
