// synth_bench: the band-limited synth's figures. Alias energy of steady tones, audible energy of
// the pitches above hearing, edge timing against the exact timer-clock schedule at the start and
// after an hour, the largest sample step across a sweep's divisor changes, and CPU per rendered
// second of a sweep rendered as the audio callback renders it. --quick leaves out the hour of
// timing (some twenty seconds of rendering).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>
#include <vector>

#include "platform/audio/band_limited_synth.h"
#include "platform/audio/wav_render.h"
#include "support/tone_analysis.h"

namespace {

using namespace brimtone;
using brimtone::testing::alias_energy_db;
using brimtone::testing::audible_energy_db;
using brimtone::testing::zero_crossings;

constexpr TimerClocks kStartClocks = kTimerHz;
constexpr std::int64_t kLag = kSynthLatencySamples;

std::uint16_t divisor_for(int freq_hz) { return static_cast<std::uint16_t>(kTimerHz / freq_hz); }
double pitch_hz(std::uint16_t divisor) { return static_cast<double>(kTimerHz) / divisor; }

// Output sample i of the stream anchored at the first change is the wave at stream sample i - lag.
std::vector<float> render(const std::vector<SpeakerChange>& changes, std::int64_t sample_count,
                          std::size_t block_samples = 4096)
{
    auto synth = make_band_limited_synth();
    std::vector<float> out(static_cast<std::size_t>(sample_count));
    std::size_t next = 0;
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t length = std::min(block_samples, out.size() - done);
        SampleBlock block{changes.front().at, static_cast<std::int64_t>(done)};
        TimerClocks end =
            clocks_at_or_before_sample(block.anchor_clocks, static_cast<std::int64_t>(done + length));
        std::size_t due = next;
        while (due < changes.size() && changes[due].at < end)
            ++due;
        synth->render(std::span<float>(out.data() + done, length), block,
                      std::span<const SpeakerChange>(changes.data() + next, due - next));
        next = due;
        done += length;
    }
    return out;
}

std::vector<float> steady_tone(std::uint16_t divisor, double seconds)
{
    return render({{kStartClocks, divisor}}, static_cast<std::int64_t>(seconds * kSampleRateHz));
}

void alias_figures()
{
    std::printf(
        "alias energy, 20 Hz to 20 kHz, off the harmonics, relative to the fundamental (goal <= -80 dB)\n");
    for (std::uint16_t divisor : {1193, 298, 80}) {
        std::vector<float> wave = steady_tone(divisor, 2.0);
        std::span<const float> settled(wave.data() + kSampleRateHz / 2, 65536);
        std::printf("  %9.3f Hz (divisor %4u): %7.1f dB\n", pitch_hz(divisor), divisor,
                    alias_energy_db(settled, pitch_hz(divisor)));
    }
}

void above_hearing_figures()
{
    // A full-scale square wave's fundamental has amplitude 4 / pi of its level.
    const double fundamental = kSynthAmplitude * 4.0 / std::numbers::pi;
    std::printf(
        "audible energy of pitches above hearing, relative to a full-scale fundamental (goal <= -70 dB)\n");
    for (std::uint16_t divisor : {40, 36}) {
        std::vector<float> alone = steady_tone(divisor, 2.0);
        // Reached from an audible tone: the fade to silence, then what remains of it.
        std::vector<float> after =
            render({{kStartClocks, 1193}, {kStartClocks + kTimerHz / 2, divisor}}, 3 * kSampleRateHz);
        std::span<const float> fade(after.data() + kSampleRateHz / 2, 65536);
        std::span<const float> settled(after.data() + kSampleRateHz * 3 / 2, 65536);
        std::printf("  %9.3f Hz (divisor %2u): alone %7.1f dB; after 1000 Hz: first 1.4 s %7.1f dB, a second "
                    "on %7.1f dB\n",
                    pitch_hz(divisor), divisor,
                    audible_energy_db(std::span<const float>(alone).subspan(kSampleRateHz / 2), fundamental),
                    audible_energy_db(fade, fundamental), audible_energy_db(settled, fundamental));
    }
}

struct TimingError {
    double worst_us = 0.0;
    double mean_us = 0.0;
    std::size_t edges = 0;
};

// Zero crossings of `window` (whose sample 0 is output sample `first_output`) against the exact
// edges of a steady wave of `divisor` started at kStartClocks.
TimingError timing_error(std::span<const float> window, std::int64_t first_output, std::uint16_t divisor)
{
    TimingError error;
    const TimerClocks high = (divisor + 1) / 2;
    double sum = 0.0;
    for (double position : zero_crossings(window)) {
        double stream_sample = static_cast<double>(first_output - kLag) + position;
        double clocks = stream_sample * static_cast<double>(kClocksPerSampleNum) /
                        static_cast<double>(kClocksPerSampleDen);
        double period = std::floor(clocks / divisor);
        double best = 1e300;
        for (double base : {period - 1.0, period, period + 1.0})
            for (double offset : {0.0, static_cast<double>(high)}) {
                double miss = clocks - (base * divisor + offset);
                if (std::abs(miss) < std::abs(best))
                    best = miss;
            }
        double us = best * 1e6 / static_cast<double>(kTimerHz);
        error.worst_us = std::max(error.worst_us, std::abs(us));
        sum += us;
        ++error.edges;
    }
    error.mean_us = error.edges > 0 ? sum / static_cast<double>(error.edges) : 0.0;
    return error;
}

void timing_figures()
{
    std::printf(
        "edge timing, zero crossings against the exact timer-clock edges (goal < 0.5 us, no drift)\n");
    constexpr double kHourSeconds = 3600.0;
    constexpr std::int64_t kWindow = 10 * kSampleRateHz;
    constexpr std::int64_t kMargin = 64;
    for (std::uint16_t divisor : {1193, 298}) {
        const std::int64_t total = static_cast<std::int64_t>(kHourSeconds * kSampleRateHz) + kMargin;
        const std::int64_t early_from = kSampleRateHz / 2;
        const std::int64_t late_from = total - kWindow - kMargin;
        std::vector<float> early;
        std::vector<float> late;
        auto synth = make_band_limited_synth();
        std::vector<SpeakerChange> changes{{0, divisor}};
        render_timeline(*synth, changes, 0, 0, total,
                        [&, done = std::int64_t{0}](std::span<const float> block) mutable {
                            for (float sample : block) {
                                if (done >= early_from && done < early_from + kWindow)
                                    early.push_back(sample);
                                if (done >= late_from && done < late_from + kWindow)
                                    late.push_back(sample);
                                ++done;
                            }
                        });
        auto measure = [&](std::span<const float> window, std::int64_t first_output) {
            TimingError error = timing_error(window, first_output, divisor);
            std::printf("    %zu edges, worst %.4f us, mean %+.4f us\n", error.edges, error.worst_us,
                        error.mean_us);
        };
        std::printf("  %9.3f Hz, 10 s from 0.5 s:\n", pitch_hz(divisor));
        measure(early, early_from);
        std::printf("  %9.3f Hz, the last 10 s of an hour:\n", pitch_hz(divisor));
        measure(late, late_from);
    }
}

// A rising sweep over the whole range, 3 fast ticks a tone, as the rising effect plays it.
std::vector<SpeakerChange> full_sweep(int low_hz, int high_hz)
{
    std::vector<SpeakerChange> changes;
    TimerClocks at = kStartClocks;
    for (int freq_hz = low_hz; freq_hz <= high_hz; ++freq_hz) {
        changes.push_back({at, divisor_for(freq_hz)});
        at += 3 * kFastTickClocks;
    }
    changes.push_back({at, 0});
    return changes;
}

double largest_step(std::span<const float> wave)
{
    double largest = 0.0;
    for (std::size_t i = 1; i < wave.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<double>(wave[i]) - wave[i - 1]));
    return largest;
}

void step_and_cpu_figures()
{
    std::vector<SpeakerChange> sweep = full_sweep(37, 32767);
    const std::int64_t sweep_samples =
        sample_at_or_after_clocks(kStartClocks, sweep.back().at) + kSampleRateHz / 10;
    const double sweep_seconds = static_cast<double>(sweep_samples) / kSampleRateHz;

    // The waveform's own steps: steady tones of every divisor up to where the steps stand too far
    // apart for their ripples to meet, each long enough to see its edges at every sub-sample place.
    double steady_largest = 0.0;
    for (int divisor = kLowestAudibleDivisor; divisor <= 2400; ++divisor)
        steady_largest =
            std::max(steady_largest, largest_step(steady_tone(static_cast<std::uint16_t>(divisor), 0.2)));
    std::vector<float> wave = render(sweep, sweep_samples);
    // Around each change, as far as a band-limited step reaches: between two audible pitches, and
    // where the pitch leaves hearing and the wave steps to silence.
    double across_audible = 0.0;
    double into_silence = 0.0;
    for (std::size_t i = 1; i < sweep.size(); ++i) {
        bool audible_before = sweep[i - 1].divisor >= kLowestAudibleDivisor;
        bool audible_after = sweep[i].divisor >= kLowestAudibleDivisor;
        if (!audible_before)
            continue;
        std::int64_t at = sample_at_or_after_clocks(kStartClocks, sweep[i].at) + kLag;
        std::int64_t from = std::max<std::int64_t>(at - kLag - 1, 0);
        std::int64_t to = std::min<std::int64_t>(at + kLag + 1, static_cast<std::int64_t>(wave.size()));
        double step = largest_step(std::span<const float>(wave).subspan(static_cast<std::size_t>(from),
                                                                        static_cast<std::size_t>(to - from)));
        double& largest = audible_after ? across_audible : into_silence;
        largest = std::max(largest, step);
    }
    std::printf(
        "largest sample-to-sample step of the rising sweep 37..32767 Hz, against the steady tones' %.5f:\n"
        "  across changes between audible pitches %.5f (ratio %.3f)\n"
        "  where the pitch leaves hearing %.5f (ratio %.3f)\n",
        steady_largest, across_audible, across_audible / steady_largest, into_silence,
        into_silence / steady_largest);

    // As the audio callback renders: 256 frames a call.
    auto time_render = [](const std::vector<SpeakerChange>& changes, std::int64_t samples) {
        auto start = std::chrono::steady_clock::now();
        std::vector<float> out = render(changes, samples, 256);
        auto elapsed = std::chrono::steady_clock::now() - start;
        volatile float keep = out.back();
        (void)keep;
        return std::chrono::duration<double, std::nano>(elapsed).count();
    };
    std::printf("CPU per rendered second, 256-frame blocks (goal < 1%% of a core = 10 ms per second)\n");
    double sweep_ns = time_render(sweep, sweep_samples);
    std::printf("  rising sweep 37..32767 Hz, %.1f s: %.0f ns per rendered second (%.3f%% of a core)\n",
                sweep_seconds, sweep_ns / sweep_seconds, sweep_ns / sweep_seconds / 1e7);
    std::vector<SpeakerChange> low_sweep = full_sweep(37, 2000);
    const std::int64_t low_samples = sample_at_or_after_clocks(kStartClocks, low_sweep.back().at);
    double low_ns = time_render(low_sweep, low_samples);
    double low_seconds = static_cast<double>(low_samples) / kSampleRateHz;
    std::printf("  rising sweep 37..2000 Hz, %.1f s: %.0f ns per rendered second (%.3f%% of a core)\n",
                low_seconds, low_ns / low_seconds, low_ns / low_seconds / 1e7);
    double top_ns = time_render({{kStartClocks, 60}}, 60 * kSampleRateHz);
    std::printf("  steady 19886 Hz (the most edges there are), 60 s: %.0f ns per rendered second (%.3f%% of "
                "a core)\n",
                top_ns / 60.0, top_ns / 60.0 / 1e7);
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::string_view(argv[1]) == "--quick";
    if (argc > (quick ? 2 : 1)) {
        std::fprintf(stderr, "usage: synth_bench [--quick]\n");
        return 2;
    }
    alias_figures();
    above_hearing_figures();
    if (!quick)
        timing_figures();
    step_and_cpu_figures();
    return 0;
}
