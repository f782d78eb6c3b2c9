// The numeric print format over any double: Val reads back what PrintNumber writes wherever the
// format keeps every digit (16 significant digits or fewer).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "console/number_format.h"
#include "console/val.h"
#include "fuzz_check.h"

namespace {

int significant_digits(double value)
{
    char digits[64];
    auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific).ptr;
    int count = 0;
    for (char* c = digits; c < end && *c != 'e'; ++c)
        count += (*c >= '0' && *c <= '9');
    return count;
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
    brimtone::Text printed = brimtone::FormatNumber(value);
    FUZZ_CHECK(printed.size() >= 3 && printed.back() == ' ');
    FUZZ_CHECK(printed.front() == (std::signbit(value) && value != 0 ? '-' : ' '));
    if (significant_digits(value) <= 16) {
        brimtone::ValResult back = brimtone::Val(printed);
        FUZZ_CHECK(!back.error);
        FUZZ_CHECK(back.value == value);
    }
    return 0;
}
