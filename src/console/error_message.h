// The refusals that end a run through the error stop.
#pragma once

namespace brimtone {

enum class ErrorMessage { illegal_function_call, overflow, type_mismatch };

} // namespace brimtone
