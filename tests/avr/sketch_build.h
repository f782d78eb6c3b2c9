// A sketch built with avr-g++ as the Arduino IDE builds it for an Uno, with stand-ins for the
// core's main(), millis() and delay(): Timer0 runs as the core runs it.
#pragma once

#include <filesystem>
#include <string>

namespace brimtone {

// Whether avr-g++ was found when the tests were configured.
bool have_avr_compiler();

struct SketchBuild {
    // The firmware; empty when the build failed.
    std::string elf;
    std::string errors;
};

// Writes `text` as `name`.ino into `folder` and builds it with warnings as errors.
SketchBuild build_sketch(const std::string& text, const std::filesystem::path& folder,
                         const std::string& name);

} // namespace brimtone
