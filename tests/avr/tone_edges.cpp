#include "avr/tone_edges.h"

#include <algorithm>
#include <cmath>

namespace brimtone {
namespace {

// The longest an interrupt's entry holds a toggle up: the player's own interrupts let others in.
constexpr double kLatestEdgeCycles = 40;

} // namespace

double EdgeTone::hz() const { return static_cast<double>(kAvrCyclesPerSecond) / (2.0 * half_period_cycles); }

std::vector<EdgeTone> tones_from_edges(std::span<const PinEdge> edges, double tolerance_cycles)
{
    std::vector<double> intervals;
    for (std::size_t i = 1; i < edges.size(); ++i)
        intervals.push_back(static_cast<double>(edges[i].cycle - edges[i - 1].cycle));
    const std::size_t count = intervals.size();

    std::vector<EdgeTone> tones;
    std::size_t i = 0;
    while (i + 1 < count) {
        double reference = intervals[i];
        auto near = [&](std::size_t k) {
            return k < count && std::abs(intervals[k] - reference) <= tolerance_cycles;
        };
        // An edge late by some cycles, its neighbours on time: the two intervals beside it make up
        // two of the tone's, though the second alone may not pass for one.
        auto jittered_pair = [&](std::size_t k) {
            return k + 1 < count && intervals[k] - reference <= kLatestEdgeCycles &&
                   std::abs(intervals[k] + intervals[k + 1] - 2 * reference) <= tolerance_cycles &&
                   (k + 2 == count || near(k + 2));
        };
        // The tone's second edge late: its first two half periods are long and short by as much,
        // and the third is the tone's own.
        auto late_second_edge = [&] {
            if (i + 2 >= count)
                return false;
            const double own = intervals[i + 2];
            return intervals[i] > own && intervals[i] - own <= kLatestEdgeCycles &&
                   std::abs(intervals[i] + intervals[i + 1] - 2 * own) <= tolerance_cycles;
        };
        std::size_t end = i; // intervals i .. end - 1 are the tone's
        if (!near(i + 1) && !jittered_pair(i + 1)) {
            if (!late_second_edge()) {
                // A half period that its successor does not repeat is the odd one between two tones.
                ++i;
                continue;
            }
            reference = intervals[i + 2];
            end = i + 2;
        }
        for (;;) {
            if (jittered_pair(end))
                end += 2;
            else if (near(end))
                ++end;
            else
                break;
        }
        if (end - i >= 2) {
            EdgeTone tone;
            tone.half_period_cycles =
                static_cast<double>(edges[end].cycle - edges[i].cycle) / static_cast<double>(end - i);
            tone.start_cycle = static_cast<double>(edges[i].cycle) - tone.half_period_cycles;
            tone.edge_count = end - i + 1;
            tones.push_back(tone);
        }
        i = std::max(end, i + 1);
    }
    return tones;
}

} // namespace brimtone
