// Val: reads the number at the start of a text, decimal or &H / &O based, with its type
// character, and reports the values that must stop the program.
#include "console/val.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace brimtone {
namespace {

// Digits beyond these only move the decimal point.
constexpr std::size_t kSignificantDigits = 18;
// Far beyond any power a double can reach from 18 digits, and small enough that no sum of it
// with a point shift can overflow.
constexpr std::int64_t kExponentLimit = 1'000'000;

constexpr std::uint64_t kLargest16 = 0xFFFF;
constexpr std::uint64_t kLargest32 = 0xFFFF'FFFF;

enum class Written { whole, with_point_or_exponent };

bool is_inner_space(char c) { return is_leading_space(c) || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The type character right after a number: % and & demand a whole number of their range.
ValResult with_type_character(double value, Written written, char next)
{
    auto fits = [&](double lowest, double highest) {
        return written == Written::whole && value >= lowest && value <= highest;
    };
    if ((next == '%' && !fits(-32768.0, 32767.0)) || (next == '&' && !fits(-2147483648.0, 2147483647.0)))
        return {.value = value, .error = ErrorMessage::type_mismatch};
    return {.value = value, .error = std::nullopt};
}

int based_digit(char c, unsigned base)
{
    int digit = -1;
    if (is_digit(c))
        digit = c - '0';
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    return digit >= 0 && static_cast<unsigned>(digit) < base ? digit : -1;
}

// Hexadecimal or octal digits from `begin`, read as a 16-bit signed number when they fit in 16
// bits and as a 32-bit one otherwise.
ValResult read_based(TextView text, std::size_t begin, unsigned base)
{
    std::uint64_t magnitude = 0;
    bool beyond_32_bits = false;
    std::size_t i = begin;
    for (; i < text.size(); ++i) {
        const int digit = based_digit(text[i], base);
        if (digit < 0)
            break;
        if (!beyond_32_bits) {
            magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
            beyond_32_bits = magnitude > kLargest32;
        }
    }
    if (beyond_32_bits)
        return {.value = 0, .error = ErrorMessage::overflow};

    const auto raw = static_cast<std::int64_t>(magnitude);
    std::int64_t value = raw;
    if (magnitude <= kLargest16)
        value = raw > INT16_MAX ? raw - 0x1'0000 : raw;
    else
        value = raw > INT32_MAX ? raw - 0x1'0000'0000 : raw;
    const char next = i < text.size() ? text[i] : '\0';
    return with_type_character(static_cast<double>(value), Written::whole, next);
}

ValResult read_decimal(TextView text, std::size_t begin)
{
    std::size_t i = begin;
    // Blanks and line breaks inside a number are passed over, so "1 000" reads as 1000.
    auto peek = [&]() -> char {
        while (i < text.size() && is_inner_space(text[i]))
            ++i;
        return i < text.size() ? text[i] : '\0';
    };

    bool negative = false;
    if (const char sign = peek(); sign == '+' || sign == '-') {
        negative = sign == '-';
        ++i;
    }

    // The value is `significant` read as a whole number times ten to the power `point_shift`
    // plus the written exponent.
    std::string significant;
    std::int64_t point_shift = 0;
    bool any_digit = false;
    bool seen_point = false;
    for (char c = peek();; c = peek()) {
        if (is_digit(c)) {
            any_digit = true;
            if (significant.empty() && c == '0') {
                point_shift -= seen_point ? 1 : 0;
            } else if (significant.size() < kSignificantDigits) {
                significant.push_back(c);
                point_shift -= seen_point ? 1 : 0;
            } else {
                point_shift += seen_point ? 0 : 1;
            }
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
        ++i;
    }

    bool seen_exponent = false;
    std::int64_t exponent = 0;
    if (const char mark = peek(); mark == 'E' || mark == 'e' || mark == 'D' || mark == 'd') {
        seen_exponent = true;
        ++i;
        bool exponent_negative = false;
        if (const char sign = peek(); sign == '+' || sign == '-') {
            exponent_negative = sign == '-';
            ++i;
        }
        for (char c = peek(); is_digit(c); c = peek()) {
            // Saturates: only whether the power is far out matters past this point.
            if (exponent < kExponentLimit)
                exponent = exponent * 10 + (c - '0');
            ++i;
        }
        if (exponent_negative)
            exponent = -exponent;
    }

    // A text with no digits holds no number, so nothing after it can be its type character.
    if (!any_digit)
        return {};

    double value = 0;
    if (!significant.empty()) {
        const std::int64_t power = std::clamp(point_shift + exponent, -kExponentLimit, kExponentLimit);
        // Whole digits and an exponent, no decimal point: the conversion then reads the same in
        // every locale, and it rounds correctly to the nearest double.
        const std::string decimal = significant + 'e' + std::to_string(power);
        value = std::strtod(decimal.c_str(), nullptr);
        if (std::isinf(value))
            return {.value = 0, .error = ErrorMessage::overflow};
        // Underflow gives zero, and zero is never negative.
        if (value != 0 && negative)
            value = -value;
    }
    const Written written = seen_point || seen_exponent ? Written::with_point_or_exponent : Written::whole;
    return with_type_character(value, written, peek());
}

} // namespace

bool is_leading_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

ValResult Val(TextView text)
{
    std::size_t i = 0;
    while (i < text.size() && is_leading_space(text[i]))
        ++i;

    if (i + 1 < text.size() && text[i] == '&') {
        const char kind = text[i + 1];
        if (kind == 'H' || kind == 'h')
            return read_based(text, i + 2, 16);
        if (kind == 'O' || kind == 'o')
            return read_based(text, i + 2, 8);
        if (is_digit(kind))
            return read_based(text, i + 1, 8);
    }
    return read_decimal(text, i);
}

} // namespace brimtone
