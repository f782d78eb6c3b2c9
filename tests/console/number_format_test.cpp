// The numeric print format: sign, 16 significant digits, plain or "D" exponent form, and the
// trailing blank.
#include "console/number_format.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace brimtone {
namespace {

TEST(NumberFormat, WritesTheNumericPrintFormat)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {37, " 37 "},
        {39.5, " 39.5 "},
        {100.25, " 100.25 "},
        {64.1, " 64.09999999999999 "},
        {99.9, " 99.90000000000001 "},
        {0.5, " .5 "},
        {0, " 0 "},
        {-0.0, " 0 "},
        {-2, "-2 "},
        {-0.001, "-.001 "},
        {0.3, " .3 "}, // 0.2999... rounds up to a single digit
        {32767, " 32767 "},
        // The largest plain forms, and the first that need an exponent.
        {1e15, " 1000000000000000 "},
        {9007199254740991.0, " 9007199254740991 "},
        {1234567890123456.7, " 1234567890123457 "},
        {1e16, " 1D+16 "},
        {12345678901234567.0, " 1.234567890123457D+16 "},
        {123456789012345678.0, " 1.234567890123457D+17 "},
        {1e23, " 9.999999999999999D+22 "},
        {1e100, " 1D+100 "},
        {DBL_MAX, " 1.797693134862316D+308 "},
        {-DBL_MAX, "-1.797693134862316D+308 "},
        // Small numbers: plain while the last digit stands for 10^-16 or above.
        {0.000123, " .000123 "},
        {2.5e-10, " .00000000025 "},
        {1e-16, " .0000000000000001 "},
        {1.2e-15, " .0000000000000012 "},
        {1.25e-15, " 1.25D-15 "},
        {1.5e-16, " 1.5D-16 "},
        {1e-17, " 1D-17 "},
        {1.234567890123456e-5, " 1.234567890123456D-05 "},
        {std::numeric_limits<double>::denorm_min(), " 4.940656458412465D-324 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_number(c.value), c.text) << c.text;
}

TEST(NumberFormat, NonFiniteValuesStillPrintAsOneItem)
{
    EXPECT_EQ(format_number(INFINITY), " Inf ");
    EXPECT_EQ(format_number(-INFINITY), "-Inf ");
    EXPECT_EQ(format_number(std::nan("")), " NaN ");
}

} // namespace
} // namespace brimtone
