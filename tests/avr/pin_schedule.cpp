/*
 * Turns a tone schedule into the half periods the chip should play, then walks the recorded edges
 * through them once, in order. pin_notes moves the times to the first sounding tone, and
 * check_pin_edges puts the first edge at that same zero. From note to note the check carries the
 * wave's place in its half cycle, the doubt about that place and the lateness of starts from
 * silence. The first fault ends the walk.
 */
#include "avr/pin_schedule.h"

#include <algorithm>
#include <cmath>

#include "console/timer_clock.h"
#include "export/arduino_player.h"

namespace brimtone {

std::vector<PinNote> pin_notes(std::span<const ScheduledTone> tones)
{
    constexpr double kCyclesPerClock =
        static_cast<double>(kAvrCyclesPerSecond) / static_cast<double>(kTimerHz);
    std::vector<PinNote> notes;
    bool started = false;
    TimerClocks origin = 0;
    Timer1Tone last{};
    for (const ScheduledTone& tone : tones) {
        // Silence before the first sounding tone leaves no edge on the pin, so it cannot be placed
        // in time and is dropped.
        if (!started && tone.divisor == 0)
            continue;
        if (!started)
            origin = tone.start;
        started = true;
        const double start = static_cast<double>(tone.start - origin) * kCyclesPerClock;
        const double end = static_cast<double>(tone.start + tone.length - origin) * kCyclesPerClock;
        const Timer1Tone chip = tone.divisor == 0 ? Timer1Tone{0, 0} : arduino_tone_for(tone.divisor);
        // Divisors that round to the same prescaler and top make no visible change on the pin, so
        // the note before is lengthened and keeps its own `pc_hz`. Silences in a row join the same
        // way.
        if (!notes.empty() && chip.prescaler == last.prescaler && chip.top == last.top) {
            notes.back().end_cycle = end;
            continue;
        }
        last = chip;
        // The timer counts 0 to top, hence top + 1: a top of 999 with prescaler 8 gives 8000
        // cycles, which is 1000 Hz at 16 MHz.
        notes.push_back({start, end, chip.prescaler == 0 ? 0.0 : (chip.top + 1.0) * chip.prescaler,
                         tone.divisor == 0 ? 0.0 : static_cast<double>(kTimerHz) / tone.divisor});
    }
    // Silent for good after the last tone.
    if (!notes.empty())
        notes.push_back({notes.back().end_cycle, HUGE_VAL, 0, 0});
    return notes;
}

PinFigures check_pin_edges(std::span<const PinEdge> edges, std::span<const PinNote> notes,
                           const PinTolerance& tolerance, double until_cycle)
{
    PinFigures figures;
    figures.edges = edges.size();
    // No edges for no notes is a match; only one side being empty is a fault.
    if (edges.empty() || notes.empty()) {
        if (edges.size() != notes.size())
            figures.fault = "the pin shows " + std::to_string(edges.size()) + " edges for " +
                            std::to_string(notes.size()) + " notes";
        return figures;
    }
    const double origin = static_cast<double>(edges[0].cycle);
    std::size_t at = 0;
    auto when = [&](std::size_t i) { return static_cast<double>(edges[i].cycle) - origin; };
    // Keeps the first fault only. At 16 MHz, 16000 cycles are a millisecond and 16 a microsecond.
    auto fail = [&](const std::string& why, std::size_t note) {
        if (figures.fault.empty())
            figures.fault = "note " + std::to_string(note) + " (" + std::to_string(notes[note].pc_hz) +
                            " Hz from " + std::to_string(notes[note].start_cycle / 16000.0) + " ms): " + why;
    };
    bool high = false;
    double last_edge = 0;
    // 0 means the pin comes from silence, so the next sounding note has to begin with a rise.
    double last_half = 0;
    // Where the running half cycle stood at `phase_at`: a fraction of it done, carried from note
    // to note until the next edge.
    double phase_at = 0;
    double phase = 0;
    // How uncertain that place is, in half cycles: each change's own latency adds to it until the
    // next edge pins the wave down.
    double doubt = 0;
    // A start from silence comes when the loop's call does, after the loop's own arithmetic; the
    // notes after it follow from there.
    double shift = 0;
    for (std::size_t n = 0; n < notes.size() && figures.fault.empty(); ++n) {
        PinNote note = notes[n];
        note.start_cycle += shift;
        note.end_cycle += shift;
        const double change = tolerance.change_cycles;
        // An edge this close to the recording's end may have been cut off, so nothing is demanded
        // there.
        if (note.start_cycle > until_cycle - change)
            break;
        note.end_cycle = std::min(note.end_cycle, until_cycle - change);
        if (note.half_period_cycles == 0) {
            // A wave stopped in its low half is already silent and owes no edge; one stopped in
            // its high half has to fall.
            if (high) {
                if (at >= edges.size() || std::abs(when(at) - note.start_cycle) > tolerance.start_cycles ||
                    edges[at].high) {
                    fail("no fall to silence", n);
                    break;
                }
                figures.worst_start_us =
                    std::max(figures.worst_start_us, std::abs(when(at) - note.start_cycle) / 16.0);
                ++at;
                high = false;
            }
            // An edge near the end of the silence may be the next note's rise come early, so it is
            // left for that note.
            if (at < edges.size() && when(at) < note.end_cycle - tolerance.start_cycles)
                fail("an edge in silence at " + std::to_string(when(at) / 16000.0) + " ms", n);
            last_half = 0;
            continue;
        }
        double expected = 0;
        if (last_half == 0) {
            // From silence the wave rises at once.
            if (at >= edges.size() || !edges[at].high ||
                std::abs(when(at) - note.start_cycle) > tolerance.start_cycles) {
                fail("no rise at the start" +
                         (at < edges.size()
                              ? ", the next edge " + std::to_string((when(at) - note.start_cycle) / 16.0) +
                                    " us from it"
                              : std::string()),
                     n);
                break;
            }
            figures.worst_start_us =
                std::max(figures.worst_start_us, std::abs(when(at) - note.start_cycle) / 16.0);
            // A rise 5000 cycles late moves this note's end and every later note by 5000.
            shift += when(at) - note.start_cycle;
            note.end_cycle += when(at) - note.start_cycle;
            note.start_cycle = when(at);
            last_edge = when(at++);
            phase_at = last_edge;
            phase = 0;
            doubt = 0;
            high = true;
            expected = last_edge + note.half_period_cycles;
        } else {
            // With a half period of 8000, a change 2000 cycles after an edge stands at 0.25; a new
            // half period of 4000 then puts the edge 3000 cycles on. Notes too short for an edge
            // each add their share. The clamp covers an edge that fell just after the change, or
            // one due before it and not yet seen.
            phase = std::clamp(phase + (note.start_cycle - phase_at) / last_half, 0.0, 1.0);
            phase_at = note.start_cycle;
            expected = note.start_cycle + (1.0 - phase) * note.half_period_cycles;
        }
        // A change a little late or early moves the wave's place in its half cycle by as much,
        // measured in the old half period: the first edge after it moves by that in the new one.
        double first_allowed = change;
        if (last_half != 0) {
            // With 200 cycles of tolerance and an old half period of 8000 the doubt is 0.025; a
            // new one of 4000 allows 100 + 200 = 300 cycles.
            doubt += change / last_half;
            first_allowed = doubt * note.half_period_cycles + change;
        }
        bool first = last_half != 0;
        double run_from = last_edge;
        // A rise from silence already counts as the run's first edge; after a change of pitch the
        // run begins at the next edge.
        std::size_t run_edges = first ? 0 : 1;
        while (expected < note.end_cycle + change) {
            const double allowed = first ? first_allowed : tolerance.edge_cycles;
            const bool near_end = expected > note.end_cycle - change;
            if (at < edges.size() && std::abs(when(at) - expected) <= allowed) {
                const double error = when(at) - expected;
                // Scaled back to a single change's tolerance: 150 cycles off where 300 are allowed
                // counts as 100, or 6.25 us.
                if (first)
                    figures.worst_change_us =
                        std::max(figures.worst_change_us, std::abs(error) * change / first_allowed / 16.0);
                else
                    figures.worst_edge_cycles = std::max(figures.worst_edge_cycles, std::abs(error));
                // The half cycle ending here mixes two pitches, so the mean is measured from this
                // edge on.
                if (first) {
                    run_from = when(at);
                    run_edges = 0;
                }
                ++run_edges;
                last_edge = when(at++);
                phase_at = last_edge;
                phase = 0;
                doubt = 0;
                high = !high;
                figures.toggles.push_back(last_edge);
                // Counted from the edge found, not the one expected, so small errors do not add up
                // along the note.
                expected = last_edge + note.half_period_cycles;
                first = false;
                continue;
            }
            // An edge due right at the change may fall on either side of it.
            if (!near_end)
                fail("no edge at " + std::to_string(expected / 16000.0) + " ms" +
                         (at < edges.size() ? ", the next at " + std::to_string(when(at) / 16000.0) + " ms"
                                            : std::string(", none left")),
                     n);
            break;
        }
        // Three edges span two half periods, the fewest averaged for a pitch; shorter runs give no
        // figure in cents.
        if (run_edges >= 3) {
            const double mean = (last_edge - run_from) / static_cast<double>(run_edges - 1);
            const double pc_half = static_cast<double>(kAvrCyclesPerSecond) / (2.0 * note.pc_hz);
            figures.worst_cents = std::max(figures.worst_cents, std::abs(1200.0 * std::log2(pc_half / mean)));
        }
        // An edge closer to the end than this may belong to the next note, which starts its search
        // at the same index.
        if (at < edges.size() && when(at) < note.end_cycle - change)
            fail("an edge too many at " + std::to_string(when(at) / 16000.0) + " ms", n);
        last_half = note.half_period_cycles;
    }
    // Catches edges left over when the walk stopped short of the last note; with `until_cycle` at
    // HUGE_VAL any leftover edge counts.
    if (figures.fault.empty() && at < edges.size() && when(at) < until_cycle - tolerance.change_cycles)
        figures.fault =
            "the pin goes on after the schedule's end: " + std::to_string(edges.size() - at) + " edges more";
    return figures;
}

} // namespace brimtone
