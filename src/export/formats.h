// The formats an effect is printed in, one printer each over the shared walk of its cycle.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "export/program.h"

namespace brimtone {

std::string PrintTones(const ExportedEffect& exported);
std::string PrintBasic(const ExportedEffect& exported);
std::string PrintPascal(const ExportedEffect& exported);
std::string PrintC(const ExportedEffect& exported);
std::string PrintBeep(const ExportedEffect& exported);

struct TextFormat {
    std::string_view name;
    std::string (*print)(const ExportedEffect& exported);
};

// Every format but the WAV file, which is rendered rather than printed.
std::span<const TextFormat> TextFormats();
const TextFormat* FindTextFormat(std::string_view name);

} // namespace brimtone
