// The place of a service call in our code, shown in the error report.
#pragma once

#include <source_location>

#include "console/error_message.h"

namespace brimtone {

// Services that can refuse a value take this as a defaulted last argument, so the report names the
// caller's line rather than the service's own.
using Place = std::source_location;

} // namespace brimtone
