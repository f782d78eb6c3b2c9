// The table of printed formats.
#include "export/formats.h"

#include <array>

namespace brimtone {
namespace {

constexpr std::array<TextFormat, 5> kFormats = {{
    {"tones", PrintTones},
    {"basic", PrintBasic},
    {"pascal", PrintPascal},
    {"c", PrintC},
    {"beep", PrintBeep},
}};

} // namespace

std::span<const TextFormat> TextFormats() { return kFormats; }

const TextFormat* FindTextFormat(std::string_view name)
{
    for (const TextFormat& format : kFormats)
        if (format.name == name)
            return &format;
    return nullptr;
}

} // namespace brimtone
