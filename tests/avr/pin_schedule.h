// What a sketch's pin should play for a schedule, and the pin's edges held against it: each note's
// Timer1 pitch from its start, a new pitch taking over the running half cycle where it stands.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "avr/avr_pin_recorder.h"
#include "headless/tone_recorder.h"

namespace brimtone {

// A stretch of one pitch, or of silence, in the chip's cycles from the first note's start.
struct PinNote {
    double start_cycle = 0;
    double end_cycle = 0;
    // The chip's half period; 0 for silence.
    double half_period_cycles = 0;
    double pc_hz = 0;
};

// The schedule's tones as the chip plays them: tones it sounds alike joined, from the first
// sounding tone's start, silence for good after the last.
std::vector<PinNote> pin_notes(std::span<const ScheduledTone> tones);

struct PinTolerance {
    // How far the first edge after a change may lie from where the change puts it: the interrupt's
    // latency at the change, the 2 us count the note ends on.
    double change_cycles = 0;
    // How far a start from silence or a stop may lie from its moment: it comes with the loop's
    // call, after the loop's own arithmetic, and the notes after a start follow from there.
    double start_cycles = 0;
    // How far any later edge may lie from one half period after the edge before it.
    double edge_cycles = 0;
};

struct PinFigures {
    std::size_t edges = 0;
    // The wave's own toggles, the edges at a start from silence and at a stop left out, in
    // cycles from the first edge.
    std::vector<double> toggles;
    double worst_change_us = 0;
    double worst_start_us = 0;
    double worst_edge_cycles = 0;
    // The furthest a note's mean half period lies from the PC's, over notes of a few edges.
    double worst_cents = 0;
    // The first fault found; empty when the edges are the notes'.
    std::string fault;
};

// `edges` held against `notes`, the first edge being the first note's start, up to `until_cycle`
// cycles after it (where the recording ended).
PinFigures check_pin_edges(std::span<const PinEdge> edges, std::span<const PinNote> notes,
                           const PinTolerance& tolerance, double until_cycle = HUGE_VAL);

} // namespace brimtone
