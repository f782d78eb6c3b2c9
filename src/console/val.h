// Val: the number at the start of a text, as a typed entry is read.
#pragma once

#include <optional>

#include "console/error_message.h"
#include "console/text.h"

namespace brimtone {

struct ValResult {
    double value = 0;
    // Set when the text must end the program: "Overflow" or "Type mismatch".
    std::optional<ErrorMessage> error;

    friend bool operator==(const ValResult&, const ValResult&) = default;
};

// Pure: the caller turns an error into the run-time error stop.
ValResult Val(TextView text);

// The blanks that Val passes over before a number, and the entry before an item.
bool is_leading_space(char c);

} // namespace brimtone
