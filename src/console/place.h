// The place of a service call in our code, shown in the error report.
#pragma once

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#else
#include <cstdint>
#endif

#include "console/error_message.h"

namespace brimtone {

// Services that can refuse a value take this as a defaulted last argument, so the report names the
// caller's line rather than the service's own.
#if defined(__cpp_lib_source_location)
using Place = std::source_location;
#else
// For a standard library without <source_location> (the web build's): the compiler's own builtins,
// as default arguments, name the caller's line just the same.
class Place {
public:
    static constexpr Place current(const char* file = __builtin_FILE(),
                                   std::uint_least32_t line = __builtin_LINE())
    {
        Place place;
        place.file_ = file;
        place.line_ = line;
        return place;
    }
    constexpr const char* file_name() const { return file_; }
    constexpr std::uint_least32_t line() const { return line_; }

private:
    const char* file_ = "";
    std::uint_least32_t line_ = 0;
};
#endif

} // namespace brimtone
