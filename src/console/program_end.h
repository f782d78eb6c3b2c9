// How a run ends. The end unwinds to main as a ProgramEnd, so every guard on the way restores what
// it took, and whoever ran the program learns from the value why it stopped.
#pragma once

#include <optional>

#include "console/error_message.h"

namespace brimtone {

enum class EndReason {
    normal,
    error_stop, // a statement refused its arguments; `error` says which refusal
    break_key,  // Ctrl+C or Ctrl+Break in line entry
    signal,     // a signal asked the run to end, or the terminal went away
};

struct ProgramEnd {
    int status = 0;
    EndReason reason = EndReason::normal;
    std::optional<ErrorMessage> error;
};

} // namespace brimtone
