// The numeric print format: 16 significant digits, plain where the digits fit in 16 places,
// otherwise with a "D" exponent.
#include "console/number_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace brimtone {
namespace {

constexpr int kSignificantDigits = 16;
constexpr int kPlainLowestPower = -16;
constexpr int kPlainWidth = 16;

// The magnitude rounded to 16 significant digits, trailing zeros dropped, and the power of ten of
// the first digit.
struct Digits {
    Text digits;
    int first_power = 0;
};

Digits round_to_significant(double magnitude)
{
    // Scientific form with 15 places after the point is exactly 16 significant digits, rounded
    // correctly from the double's exact binary value. The longest, "d.ddddddddddddddde+308",
    // fits the buffer with room to spare.
    std::array<char, 40> buffer{};
#if defined(__cpp_lib_to_chars)
    const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                    std::chars_format::scientific, kSignificantDigits - 1)
                          .ptr;
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
#else
    // A library without floating-point to_chars (the web build's): its printf rounds exactly too.
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.*e", kSignificantDigits - 1, magnitude);
    const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
#endif

    Digits result;
    const std::size_t exponent_mark = text.find('e');
    for (char c : text.substr(0, exponent_mark)) {
        if (c != '.')
            result.digits.push_back(c);
    }
    const std::string_view exponent = text.substr(exponent_mark + 1);
    const char* exponent_begin = exponent.data() + (exponent.front() == '+' ? 1 : 0);
    std::from_chars(exponent_begin, exponent.data() + exponent.size(), result.first_power);

    while (result.digits.size() > 1 && result.digits.back() == '0')
        result.digits.pop_back();
    return result;
}

} // namespace

Text format_number(double value)
{
    Text out(1, std::signbit(value) && value != 0 ? '-' : ' ');
    const double magnitude = std::fabs(value);
    // The program's own numbers are always finite; a stray infinity or NaN still prints readably.
    if (!std::isfinite(magnitude)) {
        out += std::isnan(magnitude) ? "NaN" : "Inf";
        out += ' ';
        return out;
    }

    const Digits rounded = round_to_significant(magnitude);
    const Text& digits = rounded.digits;
    const int n = static_cast<int>(digits.size());
    const int last_power = rounded.first_power - (n - 1);
    const int integer_places = last_power + n;

    if (last_power >= kPlainLowestPower && last_power <= kPlainWidth && integer_places <= kPlainWidth) {
        if (integer_places > 0) {
            if (last_power >= 0) {
                out += digits;
                out.append(static_cast<std::size_t>(last_power), '0');
            } else {
                const auto split = static_cast<std::size_t>(integer_places);
                out.append(digits, 0, split);
                out += '.';
                out.append(digits, split);
            }
        } else {
            out += '.';
            out.append(static_cast<std::size_t>(-integer_places), '0');
            out += digits;
        }
    } else {
        out += digits.front();
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'D';
        out += rounded.first_power < 0 ? '-' : '+';
        const int power = std::abs(rounded.first_power);
        if (power < 10)
            out += '0';
        out += std::to_string(power);
    }
    out += ' ';
    return out;
}

Text format_number_in_text(double value)
{
    Text text = format_number(value);
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == Text::npos ? Text() : text.substr(first, last - first + 1);
}

} // namespace brimtone
