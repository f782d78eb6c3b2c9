// The picture of an effect: pitch over time as SVG, for the eye rather than a tool chain. Time runs
// left to right in milliseconds, pitch upwards on a logarithmic axis with the Cs of the octaves
// named; each tone is a segment at its pitch, a rest a gap, and every tone's exact pitch shows on
// hover.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "export/formats.h"

namespace brimtone {
namespace {

constexpr double kWidthPx = 800;
constexpr double kHeightPx = 320;
constexpr double kPlotLeft = 100;
constexpr double kPlotRight = 784;
constexpr double kPlotTop = 52;
constexpr double kPlotBottom = 278;
// A tone narrower than this is no segment of its own: such tones together are drawn as one line
// through their pitches, a few points per pixel column, so that a sweep of thousands of notes
// stays a picture of some kilobytes.
constexpr double kThinnestTonePx = 1;
// Cycle marks closer than this are left out, and their labels closer than the second.
constexpr double kClosestCycleMarksPx = 4;
constexpr double kClosestCycleLabelsPx = 64;
// C0 of equal temperament with A4 at 440 Hz: the octaves are named from it.
const double kC0Hz = 440.0 * std::pow(2.0, -57.0 / 12.0);

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

double pitch_hz(const ScheduledTone& tone) { return static_cast<double>(kTimerHz) / tone.divisor; }

double clocks_ms(TimerClocks clocks) { return static_cast<double>(clocks) * 1000.0 / kTimerHz; }

std::string hz_text(double hz)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f Hz", hz);
    return text;
}

std::string ms_text(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", ms);
    return text;
}

// Where a moment and a pitch stand in the picture. Pitch is counted in semitones from C0; a range
// of two octaves or more runs from C to C, a narrower one from semitone to semitone, so that a
// sweep of a few hertz is not a flat line.
class Axes {
public:
    static constexpr double kWholeOctavesFrom = 24;

    Axes(TimerClocks total, double lowest_hz, double highest_hz)
        : px_per_clock_((kPlotRight - kPlotLeft) / static_cast<double>(std::max<TimerClocks>(total, 1)))
    {
        const double low = semitones(lowest_hz);
        const double high = semitones(highest_hz);
        const double unit = high - low >= kWholeOctavesFrom ? 12 : 1;
        low_ = std::floor(low / unit + 1e-9) * unit;
        high_ = std::max(std::ceil(high / unit - 1e-9) * unit, low_ + unit);
        // A narrow range is shown with a semitone's room on either side.
        if (unit == 1 && high_ - low_ < 3) {
            low_ -= 1;
            high_ += 1;
        }
    }

    static double semitones(double hz) { return 12 * std::log2(hz / kC0Hz); }
    double x(TimerClocks at) const { return kPlotLeft + static_cast<double>(at) * px_per_clock_; }
    double y(double hz) const
    {
        return kPlotBottom - (semitones(hz) - low_) / (high_ - low_) * (kPlotBottom - kPlotTop);
    }
    int lowest_semitone() const { return static_cast<int>(low_); }
    int highest_semitone() const { return static_cast<int>(high_); }
    // Each semitone has a line of its own only where the range is narrow.
    bool semitone_lines() const { return high_ - low_ < kWholeOctavesFrom; }
    double px_per_clock() const { return px_per_clock_; }

private:
    double px_per_clock_;
    double low_ = 0;
    double high_ = 0;
};

// A step of 1, 2 or 5 times a power of ten that gives about six ticks over `span`.
double tick_step(double span)
{
    const double rough = span / 6;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough)
            return factor * power;
    return 10 * power;
}

std::string tick_label(double ms, double step)
{
    char text[32];
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    std::snprintf(text, sizeof text, "%.*f", decimals, ms);
    return text;
}

void time_axis(std::string& svg, const Axes& axes, TimerClocks total)
{
    const double total_ms = clocks_ms(total);
    svg += "<g class=\"time-axis\" stroke=\"#ccc\">\n";
    if (total_ms > 0) {
        const double step = tick_step(total_ms);
        for (int i = 0; i * step <= total_ms * (1 + 1e-9); ++i) {
            const double ms = i * step;
            const std::string x =
                number(axes.x(static_cast<TimerClocks>(std::llround(ms * kTimerHz / 1000.0))));
            svg += "<line x1=\"" + x + "\" y1=\"" + number(kPlotTop) + "\" x2=\"" + x + "\" y2=\"" +
                   number(kPlotBottom + 4) + "\"/>\n";
            svg += "<text x=\"" + x + "\" y=\"" + number(kPlotBottom + 18) +
                   "\" text-anchor=\"middle\" stroke=\"none\" fill=\"#333\">" + tick_label(ms, step) +
                   "</text>\n";
        }
    }
    svg += "<text x=\"" + number((kPlotLeft + kPlotRight) / 2) + "\" y=\"" + number(kHeightPx - 8) +
           "\" text-anchor=\"middle\" stroke=\"none\" fill=\"#333\">time (ms)</text>\n</g>\n";
}

void pitch_axis(std::string& svg, const Axes& axes)
{
    static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    svg += "<g class=\"pitch-axis\" stroke=\"#ccc\">\n";
    for (int semitone = axes.lowest_semitone(); semitone <= axes.highest_semitone(); ++semitone) {
        const int name = ((semitone % 12) + 12) % 12;
        if (name != 0 && !axes.semitone_lines())
            continue;
        const double hz = kC0Hz * std::pow(2.0, semitone / 12.0);
        const std::string y = number(axes.y(hz));
        char label[48];
        std::snprintf(label, sizeof label, "%s%d %.0f Hz", kNames[name], (semitone - name) / 12, hz);
        svg += "<line x1=\"" + number(kPlotLeft - 4) + "\" y1=\"" + y + "\" x2=\"" + number(kPlotRight) +
               "\" y2=\"" + y + (name == 0 ? "\" stroke=\"#aaa" : "") + "\"/>\n";
        svg += "<text x=\"" + number(kPlotLeft - 8) + "\" y=\"" + y +
               "\" dy=\"4\" text-anchor=\"end\" stroke=\"none\" fill=\"#333\">" + label + "</text>\n";
    }
    svg += "</g>\n";
}

void cycle_marks(std::string& svg, const Axes& axes, TimerClocks total, int cycles)
{
    const TimerClocks period = total / std::max(cycles, 1);
    const double spacing_px = static_cast<double>(period) * axes.px_per_clock();
    if (period == 0 || spacing_px < kClosestCycleMarksPx)
        return;
    const int label_every = static_cast<int>(std::ceil(kClosestCycleLabelsPx / spacing_px));
    svg += "<g class=\"cycles\" stroke=\"#999\" stroke-dasharray=\"4 3\">\n";
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const std::string x = number(axes.x(cycle * period));
        svg += "<line x1=\"" + x + "\" y1=\"" + number(kPlotTop - 14) + "\" x2=\"" + x + "\" y2=\"" +
               number(kPlotBottom) + "\"/>\n";
        if (cycle % label_every == 0)
            svg += "<text x=\"" + x + "\" dx=\"3\" y=\"" + number(kPlotTop - 4) +
                   "\" stroke=\"none\" fill=\"#666\">cycle " + std::to_string(cycle + 1) + "</text>\n";
    }
    svg += "</g>\n";
}

// The tones too thin to draw one by one, gathered into one line: per pixel column its first point,
// its highest and lowest in the order they came, and its last.
class ThinRun {
public:
    void add(const Axes& axes, const ScheduledTone& tone)
    {
        const double y = axes.y(pitch_hz(tone));
        const double x0 = axes.x(tone.start);
        const double x1 = axes.x(tone.start + tone.length);
        if (count_ == 0) {
            first_ = tone;
            lowest_hz_ = highest_hz_ = pitch_hz(tone);
        }
        ++count_;
        last_ = tone;
        lowest_hz_ = std::min(lowest_hz_, pitch_hz(tone));
        highest_hz_ = std::max(highest_hz_, pitch_hz(tone));
        const int column = static_cast<int>(std::floor(x0));
        if (!column_ || column != *column_) {
            close_column();
            column_ = column;
            column_first_ = {x0, y};
            column_top_ = column_bottom_ = y;
            top_first_ = true;
        }
        if (y < column_top_) {
            column_top_ = y;
            top_first_ = false;
        }
        if (y > column_bottom_) {
            column_bottom_ = y;
            top_first_ = true;
        }
        column_last_ = {x1, y};
    }

    // The line so far, or nothing when no tone was added; the run starts anew.
    void flush(std::string& svg)
    {
        if (count_ == 0)
            return;
        close_column();
        char title[160];
        std::snprintf(title, sizeof title, "%zu tones, %s to %s, from %s to %s", count_,
                      hz_text(lowest_hz_).c_str(), hz_text(highest_hz_).c_str(),
                      ms_text(clocks_ms(first_.start)).c_str(),
                      ms_text(clocks_ms(last_.start + last_.length)).c_str());
        svg +=
            "<polyline class=\"tones\" points=\"" + points_ + "\"><title>" + title + "</title></polyline>\n";
        points_.clear();
        count_ = 0;
        column_.reset();
        last_point_.reset();
    }

private:
    struct Point {
        double x = 0;
        double y = 0;
    };

    void point(Point p)
    {
        const std::string text = number(p.x) + "," + number(p.y);
        if (last_point_ == text)
            return;
        points_ += (points_.empty() ? "" : " ") + text;
        last_point_ = text;
    }
    void close_column()
    {
        if (!column_)
            return;
        const double middle = *column_ + 0.5;
        point(column_first_);
        point({middle, top_first_ ? column_top_ : column_bottom_});
        point({middle, top_first_ ? column_bottom_ : column_top_});
        point(column_last_);
    }

    std::size_t count_ = 0;
    ScheduledTone first_{};
    ScheduledTone last_{};
    double lowest_hz_ = 0;
    double highest_hz_ = 0;
    std::optional<int> column_;
    Point column_first_{};
    Point column_last_{};
    double column_top_ = 0;
    double column_bottom_ = 0;
    // Whether the column's highest point came before its lowest.
    bool top_first_ = true;
    std::string points_;
    std::optional<std::string> last_point_;
};

void tone_segments(std::string& svg, const Axes& axes, const std::vector<ScheduledTone>& tones)
{
    svg += "<g class=\"sound\" stroke=\"#1f5fbf\" stroke-width=\"3\" fill=\"none\">\n";
    ThinRun run;
    for (const ScheduledTone& tone : tones) {
        const double width_px = static_cast<double>(tone.length) * axes.px_per_clock();
        if (tone.divisor == 0) {
            // A rest too short to see leaves the line whole.
            if (width_px >= kThinnestTonePx)
                run.flush(svg);
            continue;
        }
        if (width_px < kThinnestTonePx) {
            run.add(axes, tone);
            continue;
        }
        run.flush(svg);
        const std::string y = number(axes.y(pitch_hz(tone)));
        svg += "<line class=\"tone\" x1=\"" + number(axes.x(tone.start)) + "\" y1=\"" + y + "\" x2=\"" +
               number(axes.x(tone.start + tone.length)) + "\" y2=\"" + y + "\"><title>" +
               hz_text(pitch_hz(tone)) + " (divisor " + std::to_string(tone.divisor) + "), " +
               ms_text(clocks_ms(tone.start)) + " to " + ms_text(clocks_ms(tone.start + tone.length)) +
               "</title></line>\n";
    }
    run.flush(svg);
    svg += "</g>\n";
}

} // namespace

std::string print_svg(const ExportedEffect& exported)
{
    const std::vector<ScheduledTone>& tones = exported.schedule.tones;
    const TimerClocks total = schedule_end(exported.schedule);
    double lowest_hz = 0;
    double highest_hz = 0;
    for (const ScheduledTone& tone : tones)
        if (tone.divisor != 0) {
            lowest_hz = lowest_hz == 0 ? pitch_hz(tone) : std::min(lowest_hz, pitch_hz(tone));
            highest_hz = std::max(highest_hz, pitch_hz(tone));
        }
    const bool sounds = highest_hz > 0;
    // Nothing sounding, the picture still shows its axes around the middle C.
    const Axes axes(total, sounds ? lowest_hz : kC0Hz * 16, sounds ? highest_hz : kC0Hz * 32);

    const std::string title = escaped(describe(exported));
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidthPx) + "\" height=\"" +
           number(kHeightPx) + "\" viewBox=\"0 0 " + number(kWidthPx) + " " + number(kHeightPx) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>" + title + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    svg += "<text x=\"" + number(kPlotLeft) + "\" y=\"18\" font-size=\"14\" font-weight=\"bold\">" + title +
           "</text>\n";
    char summary[160];
    if (sounds)
        std::snprintf(summary, sizeof summary, "%s long, %s to %s", ms_text(clocks_ms(total)).c_str(),
                      hz_text(lowest_hz).c_str(), hz_text(highest_hz).c_str());
    else
        std::snprintf(summary, sizeof summary, "nothing sounds with these values");
    svg += "<text x=\"" + number(kPlotLeft) + "\" y=\"34\" fill=\"#333\">" + summary + "</text>\n";
    pitch_axis(svg, axes);
    time_axis(svg, axes, total);
    cycle_marks(svg, axes, total, exported.cycles);
    tone_segments(svg, axes, tones);
    svg += "</svg>\n";
    return svg;
}

} // namespace brimtone
