// The tones a pin played, read back from its edges: a tone is a run of equal half periods.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "avr/avr_pin_recorder.h"

namespace brimtone {

struct EdgeTone {
    // The cycle at which the tone began: its first edge less one half period, as the player's
    // timer starts counting at the note's start.
    double start_cycle = 0;
    double half_period_cycles = 0;
    std::size_t edge_count = 0;
    double hz() const;
};

// A tone shows at least three edges; the odd interval between two tones belongs to neither (or, when
// it happens to equal a half period of the first, to the first, whose pitch it does not change). An
// edge moved by an interrupt's latency, with the next half period short by as much, stays in its
// run. `tolerance_cycles` is the jitter a half period may show.
std::vector<EdgeTone> tones_from_edges(std::span<const PinEdge> edges, double tolerance_cycles);

} // namespace brimtone
