// An effect heard from the renderer: its schedule played in real time through the sound output the
// interactive program uses, until its end or until a termination signal cuts it off.
#pragma once

#include <cstdio>

#include "export/program.h"

namespace brimtone {

// Plays `exported` and returns the exit status: 0 when it played to its end, 128 plus the signal
// that cut it off, 1 when no sound output could be opened (said on standard error). On a terminal,
// `progress` (when not null) carries a line of the cycle and the time played.
int play_effect(const ExportedEffect& exported, std::FILE* progress);

} // namespace brimtone
