// The formats an effect is printed in, one printer each over the shared walk of its cycle.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "export/program.h"

namespace brimtone {

std::string print_tones(const ExportedEffect& exported);
std::string print_basic(const ExportedEffect& exported);
std::string print_pascal(const ExportedEffect& exported);
std::string print_c(const ExportedEffect& exported);
std::string print_beep(const ExportedEffect& exported);
std::string print_arduino(const ExportedEffect& exported);
std::string print_nasm(const ExportedEffect& exported);
// A picture of pitch over time, not a program.
std::string print_svg(const ExportedEffect& exported);

struct TextFormat {
    std::string_view name;
    std::string (*print)(const ExportedEffect& exported);
    // Whether its program can play until a key (0 cycles), as the screen does.
    bool until_key = false;
};

// Every format but the WAV file, which is rendered rather than printed.
std::span<const TextFormat> text_formats();
const TextFormat* find_text_format(std::string_view name);

} // namespace brimtone
