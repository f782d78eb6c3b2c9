// The numeric print format over any double: Val reads back what PrintNumber writes wherever the
// format keeps every digit (where 16 significant digits read back as the same double).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/number_format.h"
#include "console/val.h"
#include "fuzz_check.h"

namespace {

// True when the value rounded to 16 significant digits reads back as the same double, which is
// where the print format keeps the number whole.
bool survives_16_digits(double value)
{
    char digits[64];
    auto end =
        std::to_chars(digits, digits + sizeof digits - 1, value, std::chars_format::scientific, 15).ptr;
    *end = '\0';
    return std::strtod(digits, nullptr) == value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(double))
        return 0;
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    if (!std::isfinite(value))
        return 0;
    brimtone::Text printed = brimtone::format_number(value);
    FUZZ_CHECK(printed.size() >= 3 && printed.back() == ' ');
    FUZZ_CHECK(printed.front() == (std::signbit(value) && value != 0 ? '-' : ' '));
    if (survives_16_digits(value)) {
        brimtone::ValResult back = brimtone::Val(printed);
        FUZZ_CHECK(!back.error);
        FUZZ_CHECK(back.value == value);
    }
    return 0;
}
