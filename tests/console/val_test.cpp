// Val: decimal and based numbers, blanks inside numbers, 18 significant digits rounded to the
// nearest double, type characters and the two errors that stop the program.
#include "console/val.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace brimtone {
namespace {

TEST(Val, ReadsTheNumberAtTheStartOfTheText)
{
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"38", 38},
        {"39.5", 39.5},
        {".03", 0.03},
        {"  100.25", 100.25},
        {"5e3", 5000},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-7", -7},
        {"+7", 7},
        {"1 2", 12},
        {"37%", 37},
        {"1.2.3", 1.2},
        {"1e", 1},
        {"1e+", 1},
        {"\t\n 42", 42},
        {"Hz 37", 0},
        {"37 Hz", 37},
        // Blanks, tabs and line breaks anywhere inside a decimal number.
        {"1 000", 1000},
        {"1\t0\r0\n0", 1000},
        {"- 1 . 5 e - 1", -0.15},
        // Exponents: E or D in either case, the number ending where the pattern does.
        {"1d2", 100},
        {"1D-2", 0.01},
        {"1E+2", 100},
        {"2e5.5", 200000},
        {"2e1e1", 20},
        {"1.7976931348623157e308", DBL_MAX},
        {"1e-400", 0},
        {"1e-99999999999", 0},
        {"0e99999999999", 0},
        {"0.000e400", 0},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        // Significant digits start at the first non-zero digit.
        {"0000000000000000000000001", 1},
        {"0.00000000000000000000000123", 1.23e-24},
        // Based numbers: 16-bit signed when they fit, else 32-bit signed.
        {"&H10", 16},
        {"&h1f", 31},
        {"&HFFFF", -1},
        {"&H7FFF", 32767},
        {"&H8000", -32768},
        {"&H10000", 65536},
        {"&H7FFFFFFF", 2147483647},
        {"&H80000000", -2147483648.0},
        {"&HFFFFFFFF", -1},
        {"&H00000000FFFF", -1},
        {"&O17", 15},
        {"&o17", 15},
        {"&17", 15},
        {"&O37777777777", -1},
        {"&19", 1},
        {"&8", 0},
        {"&H", 0},
        {"&H 10", 0},
        {"&", 0},
        {"&X5", 0},
        {" &H10", 16},
        // Type characters after a number.
        {"37#", 37},
        {"37.5!", 37.5},
        {"37 %", 37},
        {"32767%", 32767},
        {"-32768%", -32768},
        {"2147483647&", 2147483647},
        {"-2147483648&", -2147483648.0},
        {"&HFFFF%", -1},
        {"12&H5", 12},
        {"%", 0},
        {".%", 0},
        {"-%", 0},
    };
    for (const Case& c : cases) {
        const ValResult result = Val(c.text);
        EXPECT_FALSE(result.error) << c.text;
        EXPECT_EQ(result.value, c.value) << c.text;
    }
}

TEST(Val, ZeroIsNeverNegative)
{
    for (const char* text : {"-0", "- 0.0", "-0e5", "-1e-400", "-.000", "-&H0"}) {
        const ValResult result = Val(text);
        EXPECT_EQ(result.value, 0) << text;
        EXPECT_FALSE(std::signbit(result.value)) << text;
    }
}

TEST(Val, UsesEighteenSignificantDigitsRoundedToTheNearestDouble)
{
    // Each text reads as the second, a decimal of at most 18 digits, does under strtod.
    struct Case {
        const char* text;
        const char* eighteen_digits;
    };
    const Case cases[] = {
        {"123456789012345678", "123456789012345678"},
        {"0.1", "0.1"},
        {"9007199254740993", "9007199254740992"}, // halfway: to even
        {"2.2250738585072011e-308", "2.2250738585072011e-308"},
        {"1234567890123456789", "1234567890123456780"},
        {"12345678901234567890123", "12345678901234567800000"},
        {"0.1234567890123456789", "0.123456789012345678"},
        {"123456789.0123456789012345", "123456789.012345678"},
        // Digits past the 18th are dropped, not rounded in: this stays at the halfway point.
        {"9007199254740993.0000001", "9007199254740992"},
        {"99999999999999999999e288", "999999999999999999e290"},
    };
    for (const Case& c : cases) {
        const ValResult result = Val(c.text);
        EXPECT_FALSE(result.error) << c.text;
        EXPECT_EQ(result.value, std::strtod(c.eighteen_digits, nullptr)) << c.text;
    }
}

TEST(Val, RefusesWhatMustStopTheProgram)
{
    struct Case {
        const char* text;
        ErrorMessage error;
    };
    const Case cases[] = {
        {"1e400", ErrorMessage::overflow},
        {"-1e400", ErrorMessage::overflow},
        {"1.8e308", ErrorMessage::overflow},
        {"1e99999999999", ErrorMessage::overflow},
        {"1e99999999999999999999999999", ErrorMessage::overflow},
        {"&H100000000", ErrorMessage::overflow},
        {"&O40000000000", ErrorMessage::overflow},
        {"1e400%", ErrorMessage::overflow},
        {"37.5%", ErrorMessage::type_mismatch},
        {"37.%", ErrorMessage::type_mismatch},
        {"3e1%", ErrorMessage::type_mismatch},
        {"3e%", ErrorMessage::type_mismatch},
        {"32768%", ErrorMessage::type_mismatch},
        {"-32769%", ErrorMessage::type_mismatch},
        {"2147483648&", ErrorMessage::type_mismatch},
        {"1.0&", ErrorMessage::type_mismatch},
        {"&H10000%", ErrorMessage::type_mismatch},
        {"123456789012345678901%", ErrorMessage::type_mismatch},
    };
    for (const Case& c : cases) {
        const ValResult result = Val(c.text);
        EXPECT_EQ(result.error, c.error) << c.text;
    }
}

} // namespace
} // namespace brimtone
