// The table of printed formats.
#include "export/formats.h"

#include <array>

namespace brimtone {
namespace {

// Keeps the printed formats in one constant table, which text_formats hands out whole and
// find_text_format searches by exact name, giving null for an unknown one.
constexpr std::array<TextFormat, 8> kFormats = {{
    {"tones", print_tones},
    {"basic", print_basic, true},
    {"pascal", print_pascal, true},
    {"c", print_c, true},
    {"beep", print_beep, true},
    {"arduino", print_arduino, true},
    {"svg", print_svg},
    {"nasm", print_nasm, true},
}};

} // namespace

std::span<const TextFormat> text_formats() { return kFormats; }

// The pointer stays valid, as kFormats has static storage.
const TextFormat* find_text_format(std::string_view name)
{
    for (const TextFormat& format : kFormats)
        if (format.name == name)
            return &format;
    return nullptr;
}

} // namespace brimtone
