// An effect screen left playing on the real clock with the silent speaker, watched for what a long
// run could wear down: the tone timeline against the clock, resident memory and CPU time. Every
// piece keeps running figures only, so watching costs no memory however long the run.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "effects/registry.h"

namespace brimtone::testing {

// The lowest, highest and mean of a series of timer-clock spans, kept as running sums.
class SpanStats {
public:
    void add(TimerClocks span);
    std::uint64_t count() const { return count_; }
    TimerClocks min() const { return min_; }
    TimerClocks max() const { return max_; }
    double mean() const;

private:
    std::uint64_t count_ = 0;
    TimerClocks min_ = 0;
    TimerClocks max_ = 0;
    long double sum_ = 0;
};

// What the speaker was told, judged change by change. Tones of one unbroken run must follow each
// other exactly and start on the fast-tick grid of the run's first start; a restart is where the
// player had gone idle before the next tone was asked for (a pause of the effect, or a program that
// fell behind the clock).
struct TimelineFigures {
    std::uint64_t tones = 0;
    // The first start counts as one: a run that never fell silent has 1.
    std::uint64_t restarts = 0;
    // Starts not at the previous tone's end although asked for while it still sounded.
    std::uint64_t breaks = 0;
    TimerClocks largest_break_clocks = 0;
    // Starts off the fast-tick grid of their run, and the largest distance from it.
    std::uint64_t off_grid = 0;
    TimerClocks largest_off_grid_clocks = 0;
    // Silence between runs: from the end of a run to the restart after it.
    TimerClocks silence_clocks = 0;
    // How far ahead of the clock each start that follows a sounding tone was scheduled (a restart
    // is always one fast tick ahead).
    SpanStats lead;
};

class TimelineWatch {
public:
    void record(SpeakerChange change, TimerClocks now);
    const TimelineFigures& figures() const { return figures_; }

private:
    TimelineFigures figures_;
    TimerClocks run_start_ = 0;
    // Where the last tone ends as scheduled (its change to silence).
    TimerClocks silence_at_ = 0;
    bool sounded_ = false;
};

// Resident set size from /proc/self/statm; 0 where it cannot be read.
std::uint64_t resident_bytes();
// User and system CPU time of the process so far.
double process_cpu_seconds();

struct SoakFigures {
    TimerClocks elapsed_clocks = 0;
    TimelineFigures timeline;
    // The lead over the last report's interval only.
    SpanStats interval_lead;
    std::uint64_t interval_tones = 0;
    std::uint64_t resident_start_bytes = 0;
    std::uint64_t resident_now_bytes = 0;
    double cpu_seconds = 0;
    // CPU seconds per second over the last report's interval.
    double interval_cpu_share = 0;
    std::uint64_t frames = 0;
};

// One line of figures, as the benchmark prints it.
std::string format_soak_figures(const SoakFigures& figures);

// The hub that the soak's platform pieces report to; it prints a report line every interval.
class SoakMonitor {
public:
    // `report_every_clocks` 0 prints nothing until the end.
    SoakMonitor(Clock& clock, TimerClocks report_every_clocks,
                std::function<void(const SoakFigures&)> report);

    void record_change(SpeakerChange change, TimerClocks now);
    void count_frame() { ++frames_; }
    // Prints when an interval has passed; called wherever the program hands over control.
    void poll();
    // When the next report is due; never when none is printed.
    TimerClocks next_report() const { return next_report_; }
    SoakFigures figures() const;

private:
    SoakFigures take_interval();

    Clock& clock_;
    TimerClocks report_every_clocks_ = 0;
    std::function<void(const SoakFigures&)> report_;
    TimerClocks start_ = 0;
    TimerClocks next_report_ = 0;
    std::uint64_t resident_start_bytes_ = 0;
    TimelineWatch timeline_;
    SpanStats interval_lead_;
    std::uint64_t interval_first_tone_ = 0;
    TimerClocks interval_start_ = 0;
    double interval_cpu_start_ = 0;
    std::uint64_t frames_ = 0;
};

// The silent speaker with every change recorded against the clock's present.
class WatchedToneOutput final : public ToneOutput {
public:
    WatchedToneOutput(Clock& clock, ToneOutput& inner, SoakMonitor& monitor);
    void schedule(SpeakerChange change) override;
    bool silent() const override;

private:
    Clock& clock_;
    ToneOutput& inner_;
    SoakMonitor& monitor_;
};

// Thrown when the screen has not returned long after its closing key: a run that would go on for
// ever ends with a clear message instead.
struct SoakStalled : std::runtime_error {
    SoakStalled() : std::runtime_error("the screen did not return after its closing key") {}
};

// A keyboard that has the effect's values typed at the start and presses one key when the time is
// up; in between it blocks until the deadline it is given, as a quiet keyboard does.
class SoakKeys final : public KeyInput {
public:
    SoakKeys(Clock& clock, std::vector<Key> typed, Key closing, TimerClocks press_at, SoakMonitor& monitor);

    void read_keys(std::vector<KeyPress>& out, std::size_t most) override;
    bool wait_for_input(TimerClocks deadline) override;
    int termination_signal() const override;

    // Where a signal that ends the run is read from; none by default.
    std::function<int()> signal_source;
    // How long after the closing key the screen may go on before the run counts as stalled.
    TimerClocks patience_clocks = 600 * kTimerHz;

private:
    void check_stall(TimerClocks now) const;

    Clock& clock_;
    std::vector<Key> typed_;
    std::size_t typed_given_ = 0;
    Key closing_;
    TimerClocks press_at_ = 0;
    bool closing_given_ = false;
    SoakMonitor& monitor_;
};

class FrameCountingDisplay final : public Display {
public:
    explicit FrameCountingDisplay(SoakMonitor& monitor) : monitor_(monitor) {}
    void present(const Screen&) override { monitor_.count_frame(); }

private:
    SoakMonitor& monitor_;
};

// An effect screen with the values typed for its soak.
struct SoakEffect {
    const EffectEntry* effect = nullptr;
    std::string_view typed{};
};

// The screen behind a menu letter (either case), or nullptr.
const SoakEffect* find_soak_effect(char letter);

enum class SoakEnd {
    key,         // the screen returned after its closing key
    program_end, // the run ended as the program ends: a signal, or an error stop
    stalled,
};

struct SoakOutcome {
    SoakEnd end = SoakEnd::key;
    // The exit status the program would have had, for a program end.
    int status = 0;
    SoakFigures figures;
};

struct SoakOptions {
    // From the start until the closing key.
    TimerClocks run_clocks = 3600 * kTimerHz;
    TimerClocks report_every_clocks = 0;
    std::function<void(const SoakFigures&)> report;
    std::function<int()> signal_source;
};

// Runs `effect` on a fresh console over the real clock until its closing key has been answered.
SoakOutcome run_soak(const SoakEffect& effect, const SoakOptions& options);

} // namespace brimtone::testing
