// Signals that end the run. Handlers only record what arrived (and, for a crash, restore the
// terminal with async-signal-safe calls before dying); the program thread acts on the record.
#pragma once

namespace brimtone {

// The number of the first SIGINT, SIGTERM, SIGHUP or SIGQUIT received, or 0.
int pending_termination_signal();

} // namespace brimtone
