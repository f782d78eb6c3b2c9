// The soak's platform pieces and the run that puts them under an effect screen.
#include "support/soak_run.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <limits>

#include "console/runtime.h"
#include "platform/audio/silent_tone_output.h"
#include "platform/time/monotonic_clock.h"
#include "support/typed_keys.h"

namespace brimtone::testing {
namespace {

// Runs one effect screen with scripted keys and a silent tone output, measuring how evenly its
// tones are scheduled and what the process costs meanwhile. The run wires clock, output, display
// and keys around one monitor, then calls the effect's own procedure. Each speaker change goes
// through the watching output into the monitor and then on to the silent one. Reports fall due
// inside the effect's own calls, since scheduling a tone, reading keys and waiting for input all
// poll the monitor. The run ends when the effect returns, ends the program, or outlives its
// closing key for too long.
constexpr TimerClocks kNever = std::numeric_limits<TimerClocks>::max();

// Values that keep each screen playing: wide sweeps, short notes, the fixed pauses of the effect.
// The plain tone has no play loop; it sounds its longest tone once and then waits for the key.
// What each screen is given for a soak: wide ranges, so that every cycle is long and busy.
const std::array<SoakEffect, 9> kSoakEffects = {{
    {&kNormalSoundEntry, "1000{Enter}65535{Enter}"},
    {&kRisingEntry, "37{Enter}2000{Enter}"},
    {&kFadingEntry, "2000{Enter}37{Enter}.05{Enter}"},
    {&kPulseEntry, "37{Enter}2000{Enter}.05{Enter}"},
    {&kSirenEntry, "37{Enter}2000{Enter}15{Enter}"},
    {&kBurstEntry, "37{Enter}2000{Enter}"},
    {&kGradualRiseEntry, "37{Enter}2000{Enter}"},
    {&kTimedWaitEntry, "37{Enter}2000{Enter}"},
    {&kWarblePauseEntry, "440{Enter}880{Enter}"},
}};

// Q, because the plain tone's screen returns on Q only; any key ends the others.
constexpr Key kClosingKey{KeyKind::character, 'Q'};

double to_ms(double clocks) { return clocks * 1000.0 / static_cast<double>(kTimerHz); }

// "min/mean/max" in milliseconds.
std::string span_ms(const SpanStats& span)
{
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.3f/%.3f/%.3f", to_ms(static_cast<double>(span.min())),
                  to_ms(span.mean()), to_ms(static_cast<double>(span.max())));
    return text.data();
}

double to_seconds(TimerClocks clocks) { return static_cast<double>(clocks) / static_cast<double>(kTimerHz); }

} // namespace

// The first span sets both ends, so the initial zeros never pass for a measured minimum.
void SpanStats::add(TimerClocks span)
{
    min_ = count_ == 0 ? span : std::min(min_, span);
    max_ = count_ == 0 ? span : std::max(max_, span);
    sum_ += static_cast<long double>(span);
    ++count_;
}

double SpanStats::mean() const
{
    return count_ == 0 ? 0.0 : static_cast<double>(sum_ / static_cast<long double>(count_));
}

// A change with divisor 0 only notes when the sound stops; the next tone is judged against that
// moment. With silence due at 1000, a tone at 1000 recorded when the clock reads 400 has a lead of
// 600 and no break; one at 1010 is a break of 10. Recorded at 1000 or later, it starts a new run
// instead and adds no lead.
void TimelineWatch::record(SpeakerChange change, TimerClocks now)
{
    if (change.divisor == 0) {
        silence_at_ = change.at;
        return;
    }
    TimelineFigures& f = figures_;
    ++f.tones;
    if (!sounded_ || silence_at_ <= now) {
        // The player had gone idle: a new run, with a grid of its own.
        if (sounded_)
            f.silence_clocks += change.at - silence_at_;
        ++f.restarts;
        run_start_ = change.at;
        sounded_ = true;
    } else {
        f.lead.add(change.at - now);
        // A gap and an overlap both count as a break, by their absolute size.
        if (change.at != silence_at_) {
            ++f.breaks;
            f.largest_break_clocks = std::max(f.largest_break_clocks, std::abs(change.at - silence_at_));
        }
    }
    // The distance to the nearest grid line on either side: a tone one clock early leaves a
    // remainder of kFastTickClocks - 1, which the next line turns into 1. A run's first tone is
    // its own origin and so lies on the grid.
    TimerClocks off = std::abs(change.at - run_start_) % kFastTickClocks;
    off = std::min(off, kFastTickClocks - off);
    if (off != 0) {
        ++f.off_grid;
        f.largest_off_grid_clocks = std::max(f.largest_off_grid_clocks, off);
    }
}

std::uint64_t resident_bytes()
{
    // The first two fields of statm are total and resident size, both in pages; an unreadable file
    // gives 0.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size_pages = 0;
    std::uint64_t resident_pages = 0;
    if (!(statm >> size_pages >> resident_pages))
        return 0;
    return resident_pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string format_soak_figures(const SoakFigures& figures)
{
    const TimelineFigures& t = figures.timeline;
    std::array<char, 512> line{};
    // Text beyond the buffer is cut, still terminated. The strings from span_ms live until the
    // call ends, so their c_str() pointers hold.
    std::snprintf(line.data(), line.size(),
                  "elapsed %.1f s | tones %" PRIu64 " (+%" PRIu64 ") | lead ms min/mean/max %s (all %s)"
                  " | restarts %" PRIu64 " breaks %" PRIu64 " (largest %" PRId64 " clocks) off-grid %" PRIu64
                  " (largest %" PRId64 " clocks) silence %.3f s | rss KiB %" PRIu64 " -> %" PRIu64
                  " | cpu %.2f s, %.2f%% of a core lately | frames %" PRIu64,
                  to_seconds(figures.elapsed_clocks), t.tones, figures.interval_tones,
                  span_ms(figures.interval_lead).c_str(), span_ms(t.lead).c_str(), t.restarts, t.breaks,
                  t.largest_break_clocks, t.off_grid, t.largest_off_grid_clocks, to_seconds(t.silence_clocks),
                  figures.resident_start_bytes / 1024, figures.resident_now_bytes / 1024, figures.cpu_seconds,
                  100.0 * figures.interval_cpu_share, figures.frames);
    return line.data();
}

// The next report and the first interval are computed from start_, so it must stay declared ahead
// of them. A period of zero or less puts the report at kNever, and the interval figures then cover
// the whole run.
SoakMonitor::SoakMonitor(Clock& clock, TimerClocks report_every_clocks,
                         std::function<void(const SoakFigures&)> report)
    : clock_(clock), report_every_clocks_(report_every_clocks), report_(std::move(report)),
      start_(clock.now()), next_report_(report_every_clocks > 0 ? start_ + report_every_clocks : kNever),
      resident_start_bytes_(resident_bytes()), interval_start_(start_),
      interval_cpu_start_(process_cpu_seconds())
{
}

void SoakMonitor::record_change(SpeakerChange change, TimerClocks now)
{
    // The timeline decides which changes have a lead; a grown count shows that this one did, so
    // the interval leaves out the same silences and restarts as the total.
    std::uint64_t leads_before = timeline_.figures().lead.count();
    timeline_.record(change, now);
    if (timeline_.figures().lead.count() != leads_before)
        interval_lead_.add(change.at - now);
    poll();
}

void SoakMonitor::poll()
{
    TimerClocks now = clock_.now();
    if (now < next_report_)
        return;
    // The interval is closed even when no report function is set.
    SoakFigures figures = take_interval();
    if (report_)
        report_(figures);
    // Periods missed in a long gap are skipped, not made up: with a period of 100 and a report due
    // at 100, a poll at 350 reports once and sets the next for 400.
    while (next_report_ <= now)
        next_report_ += report_every_clocks_;
}

// Reads the current interval without closing it, so asking for figures does not disturb the next
// report.
SoakFigures SoakMonitor::figures() const
{
    TimerClocks now = clock_.now();
    SoakFigures f;
    f.elapsed_clocks = now - start_;
    f.timeline = timeline_.figures();
    f.interval_lead = interval_lead_;
    f.interval_tones = f.timeline.tones - interval_first_tone_;
    f.resident_start_bytes = resident_start_bytes_;
    f.resident_now_bytes = resident_bytes();
    f.cpu_seconds = process_cpu_seconds();
    double interval_seconds = to_seconds(now - interval_start_);
    f.interval_cpu_share =
        interval_seconds > 0 ? (f.cpu_seconds - interval_cpu_start_) / interval_seconds : 0.0;
    f.frames = frames_;
    return f;
}

SoakFigures SoakMonitor::take_interval()
{
    SoakFigures f = figures();
    interval_lead_ = {};
    interval_first_tone_ = f.timeline.tones;
    // The new interval begins at the very clock and CPU readings that closed the old one, so
    // nothing falls between them.
    interval_start_ = start_ + f.elapsed_clocks;
    interval_cpu_start_ = f.cpu_seconds;
    return f;
}

WatchedToneOutput::WatchedToneOutput(Clock& clock, ToneOutput& inner, SoakMonitor& monitor)
    : clock_(clock), inner_(inner), monitor_(monitor)
{
}

void WatchedToneOutput::schedule(SpeakerChange change)
{
    // The lead is taken before the change is passed on. A report that falls due runs here too,
    // ahead of the inner output.
    monitor_.record_change(change, clock_.now());
    inner_.schedule(change);
}

bool WatchedToneOutput::silent() const { return inner_.silent(); }

SoakKeys::SoakKeys(Clock& clock, std::vector<Key> typed, Key closing, TimerClocks press_at,
                   SoakMonitor& monitor)
    : clock_(clock), typed_(std::move(typed)), closing_(closing), press_at_(press_at), monitor_(monitor)
{
}

void SoakKeys::read_keys(std::vector<KeyPress>& out, std::size_t most)
{
    TimerClocks now = clock_.now();
    check_stall(now);
    std::size_t given = 0;
    for (; given < most && typed_given_ < typed_.size(); ++given)
        out.push_back({typed_[typed_given_++], now});
    // The closing key waits until the typed keys are all handed out, even when its time has
    // passed, and is given once.
    if (given < most && typed_given_ == typed_.size() && !closing_given_ && now >= press_at_) {
        out.push_back({closing_, now});
        closing_given_ = true;
    }
    monitor_.poll();
}

bool SoakKeys::wait_for_input(TimerClocks deadline)
{
    for (;;) {
        monitor_.poll();
        TimerClocks now = clock_.now();
        check_stall(now);
        // Typed keys count as ready at once, and a ready key wins over a deadline already past.
        if (typed_given_ < typed_.size() || (!closing_given_ && now >= press_at_))
            return true;
        if (now >= deadline || termination_signal() != 0)
            return false;
        // Woken early only to print a report that falls due meanwhile.
        TimerClocks until = std::min(deadline, monitor_.next_report());
        // Once the closing key is given its time is past; keeping it as a limit would make the
        // sleep return at once and the loop spin.
        if (!closing_given_)
            until = std::min(until, press_at_);
        clock_.sleep_until(until);
    }
}

int SoakKeys::termination_signal() const { return signal_source ? signal_source() : 0; }

void SoakKeys::check_stall(TimerClocks now) const
{
    // Patience runs from the time the key was due, not from when it was read. The exception
    // unwinds through the effect to run_soak.
    if (closing_given_ && now - press_at_ > patience_clocks)
        throw SoakStalled{};
}

const SoakEffect* find_soak_effect(char letter)
{
    // The cast keeps toupper defined for negative char values.
    auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    auto found = std::find_if(kSoakEffects.begin(), kSoakEffects.end(),
                              [upper](const SoakEffect& soak) { return soak.effect->letter == upper; });
    return found == kSoakEffects.end() ? nullptr : &*found;
}

SoakOutcome run_soak(const SoakEffect& effect, const SoakOptions& options)
{
    MonotonicClock clock;
    SilentToneOutput silent;
    SoakMonitor monitor(clock, options.report_every_clocks, options.report);
    WatchedToneOutput tone(clock, silent, monitor);
    FrameCountingDisplay display(monitor);
    SoakKeys keys(clock, typed_keys(effect.typed), kClosingKey, clock.now() + options.run_clocks, monitor);
    keys.signal_source = options.signal_source;

    SoakOutcome outcome;
    try {
        // Session and console live inside the try block, so they are gone before the final figures
        // are taken, however the effect ended.
        Session session{Platform{display, keys, clock, tone}};
        Console console{session};
        effect.effect->procedure(console);
        outcome.end = SoakEnd::key;
    } catch (const ProgramEnd& end) {
        outcome.end = SoakEnd::program_end;
        outcome.status = end.status;
    } catch (const SoakStalled&) {
        outcome.end = SoakEnd::stalled;
    }
    outcome.figures = monitor.figures();
    return outcome;
}

} // namespace brimtone::testing
