// audio_latency_bench: the live sound path's figures on each SDL driver that opens (the disk
// driver, writing to /dev/null, the dummy driver, and the machine's own device): the latency from a
// Sound call to the tone's first sample leaving the audio callback, the callbacks' timing jitter,
// late changes and jumps of the stream, and a run of back-to-back tones of 1 and 3 fast ticks
// checked sample by sample for a gap (silence between tones) or a click (a step larger than the
// wave's own). Usage: audio_latency_bench [seconds of the run, default 600] [driver...].
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <SDL.h>

#include "console/sound.h"
#include "platform/audio/band_limited_synth.h"
#include "platform/audio/sdl_tone_output.h"
#include "platform/time/monotonic_clock.h"
#include "support/bench_figures.h"

namespace {

using namespace brimtone;
using brimtone::testing::percentile;
using brimtone::testing::synth_largest_step;

constexpr double kMsPerClock = 1000.0 / static_cast<double>(kTimerHz);
// Below this a sample is silence; above the onset level a tone has begun.
constexpr float kQuietLevel = 0.01f;
constexpr float kOnsetLevel = 0.05f;
// A band-limited edge passes through silence within a sample or two; a run this long is a gap.
constexpr int kGapSamples = 8;
// Before a tone's onset counts for the latency, the stream has been silent this long.
constexpr int kSilenceBeforeOnsetSamples = kSampleRateHz / 100;

// Sees every block on the audio thread: the callback's times, the onsets of tones, and gaps and
// steps once the first tone has begun. Everything is preallocated; counts are published through
// atomics, the rest is read after the device has closed.
class Recorder final : public BlockTap {
public:
    Recorder(Clock& clock, std::size_t callbacks, std::size_t onsets, double step_limit)
        : clock_(clock), callback_clocks_(callbacks), onset_clocks_(onsets), step_limit_(step_limit)
    {
    }

    void on_block(std::span<const float> out, TimerClocks callback_clocks,
                  const StreamFigures& figures) override
    {
        // A jump of the stream, or a change drawn late, lands at this block's start; the synth's
        // latency keeps what it does to the wave within the block.
        const bool jumped = figures.resyncs != resyncs_ || figures.late_blocks != late_blocks_;
        resyncs_ = figures.resyncs;
        late_blocks_ = figures.late_blocks;
        std::size_t calls = callback_count_.load(std::memory_order_relaxed);
        if (calls < callback_clocks_.size()) {
            callback_clocks_[calls] = callback_clocks;
            callback_count_.store(calls + 1, std::memory_order_release);
        }
        bool onset = false;
        for (float sample : out) {
            float level = std::fabs(sample);
            // The band-limited edge rises through the quiet level a sample or two before the onset's.
            if (quiet_samples_ >= kSilenceBeforeOnsetSamples)
                after_silence_ = true;
            if (level > kOnsetLevel && after_silence_) {
                onset = true;
                after_silence_ = false;
            }
            if (sounded_) {
                if (level >= kQuietLevel && quiet_samples_ >= kGapSamples)
                    ++gaps_;
                double step = std::fabs(static_cast<double>(sample) - previous_);
                largest_step_ = std::max(largest_step_, step);
                if (step > step_limit_)
                    ++(jumped ? clicks_at_jumps_ : clicks_);
            }
            sounded_ = sounded_ || level > kOnsetLevel;
            quiet_samples_ = level < kQuietLevel ? quiet_samples_ + 1 : 0;
            previous_ = sample;
        }
        if (onset) {
            std::size_t onsets = onset_count_.load(std::memory_order_relaxed);
            if (onsets < onset_clocks_.size()) {
                // The moment the block leaves the callback.
                onset_clocks_[onsets] = clock_.now();
                onset_count_.store(onsets + 1, std::memory_order_release);
            }
        }
    }

    std::size_t onsets() const { return onset_count_.load(std::memory_order_acquire); }
    TimerClocks onset_clocks(std::size_t i) const { return onset_clocks_[i]; }
    std::vector<TimerClocks> callbacks() const
    {
        return {callback_clocks_.begin(),
                callback_clocks_.begin() +
                    static_cast<std::ptrdiff_t>(callback_count_.load(std::memory_order_acquire))};
    }
    std::uint64_t gaps() const { return gaps_; }
    std::uint64_t clicks() const { return clicks_; }
    std::uint64_t clicks_at_jumps() const { return clicks_at_jumps_; }
    double largest_step() const { return largest_step_; }

private:
    Clock& clock_;
    std::vector<TimerClocks> callback_clocks_;
    std::atomic<std::size_t> callback_count_{0};
    std::vector<TimerClocks> onset_clocks_;
    std::atomic<std::size_t> onset_count_{0};
    double step_limit_ = 0.0;
    // Audio thread only.
    int quiet_samples_ = 0;
    bool after_silence_ = false;
    bool sounded_ = false;
    float previous_ = 0.0f;
    std::uint64_t gaps_ = 0;
    std::uint64_t clicks_ = 0;
    std::uint64_t clicks_at_jumps_ = 0;
    std::uint64_t resyncs_ = 0;
    std::uint64_t late_blocks_ = 0;
    double largest_step_ = 0.0;
};

void print_figures(const StreamFigures& figures)
{
    std::printf(
        "  blocks %llu, late changes %llu, blocks with a late change %llu, jumps while sounding %llu\n",
        static_cast<unsigned long long>(figures.blocks),
        static_cast<unsigned long long>(figures.late_changes),
        static_cast<unsigned long long>(figures.late_blocks),
        static_cast<unsigned long long>(figures.resyncs));
}

void print_jitter(const std::vector<TimerClocks>& callbacks)
{
    if (callbacks.size() < 3)
        return;
    const double nominal_ms = 1000.0 * DeviceToneOutput::kBlockFrames / kSampleRateHz;
    std::vector<double> deviation_ms;
    for (std::size_t i = 1; i < callbacks.size(); ++i)
        deviation_ms.push_back(
            std::fabs(static_cast<double>(callbacks[i] - callbacks[i - 1]) * kMsPerClock - nominal_ms));
    double span_s = static_cast<double>(callbacks.back() - callbacks.front()) / kTimerHz;
    double rate = static_cast<double>(callbacks.size() - 1) * DeviceToneOutput::kBlockFrames / span_s;
    std::printf(
        "  callback interval off its %.3f ms: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n",
        nominal_ms, percentile(deviation_ms, 0.5), percentile(deviation_ms, 0.99),
        *std::max_element(deviation_ms.begin(), deviation_ms.end()));
    std::printf("  the device takes %.1f samples a second (%+.2f%% off %d)\n", rate,
                (rate / kSampleRateHz - 1.0) * 100.0, kSampleRateHz);
}

// Tones from silence, one at a time: from the call to the first sample leaving the callback.
// False when the device does not open.
bool measure_latency(MonotonicClock& clock)
{
    constexpr int kTones = 200;
    Recorder recorder(clock, 100000, kTones, 1.0);
    std::string why;
    auto output = SdlToneOutput::open(clock, why, &recorder);
    if (!output) {
        std::printf("  did not open: %s\n", why.c_str());
        return false;
    }
    std::printf("  driver \"%s\"\n", SDL_GetCurrentAudioDriver());
    Speaker speaker(clock, *output);
    std::minstd_rand random(7);
    std::vector<double> latency_ms;
    // Let the stream settle on the clock first, as it has by the time a program makes a sound.
    clock.sleep_until(clock.now() + kTimerHz / 2);
    for (int tone = 0; tone < kTones; ++tone) {
        // Silence long enough for the player to be idle and the onset to stand out, at a random
        // place in the callbacks' cycle.
        clock.sleep_until(clock.now() + kTimerHz * (30 + static_cast<TimerClocks>(random() % 20)) / 1000);
        std::size_t before = recorder.onsets();
        TimerClocks called = clock.now();
        speaker.sound(1000, 0.07f, [] {});
        TimerClocks give_up = called + kTimerHz / 2;
        while (recorder.onsets() == before && clock.now() < give_up)
            clock.sleep_until(clock.now() + kTimerHz / 2000);
        if (recorder.onsets() == before) {
            std::printf("  tone %d never left the callback\n", tone);
            continue;
        }
        latency_ms.push_back(static_cast<double>(recorder.onset_clocks(before) - called) * kMsPerClock);
    }
    StreamFigures figures = output->figures();
    output.reset();
    if (!latency_ms.empty())
        std::printf("  Sound to first sample leaving the callback, %zu tones from silence: median %.2f ms, "
                    "99th percentile %.2f ms, worst %.2f ms\n",
                    latency_ms.size(), percentile(latency_ms, 0.5), percentile(latency_ms, 0.99),
                    *std::max_element(latency_ms.begin(), latency_ms.end()));
    print_jitter(recorder.callbacks());
    print_figures(figures);
    return true;
}

// Tones of 1 and 3 fast ticks back to back, in sweeps up and down, as the effect screens play them.
void run_short_tones(MonotonicClock& clock, double seconds)
{
    constexpr int kLowestHz = 100;
    constexpr int kHighestHz = 4000;
    const double step_limit = synth_largest_step(kLowestHz, kHighestHz) * 1.01;
    const auto callbacks =
        static_cast<std::size_t>(seconds * kSampleRateHz / DeviceToneOutput::kBlockFrames * 1.2) + 1000;
    Recorder recorder(clock, callbacks, 1, step_limit);
    std::string why;
    auto output = SdlToneOutput::open(clock, why, &recorder);
    if (!output) {
        std::printf("  did not open: %s\n", why.c_str());
        return;
    }
    Speaker speaker(clock, *output);
    std::minstd_rand random(11);
    const TimerClocks end = clock.now() + static_cast<TimerClocks>(seconds * kTimerHz);
    std::uint64_t tones = 0;
    int freq_hz = kLowestHz;
    int step_hz = 13;
    // Where the program thread wakes too late (the system's scheduling), the player runs dry and
    // the gap is the program's, not the output's.
    std::uint64_t ran_dry = 0;
    while (clock.now() < end) {
        const float duration_ticks = random() % 2 == 0 ? 0.03f : 0.07f;
        const TimerClocks queue_end = speaker.idle_at();
        speaker.sound(static_cast<std::int16_t>(freq_hz), duration_ticks, [] {});
        // The tone starts where the queue ended, unless the player had gone idle meanwhile.
        const TimerClocks start =
            speaker.idle_at() - tone_length_fast_ticks(duration_ticks) * kFastTickClocks;
        if (tones > 0 && start != queue_end)
            ++ran_dry;
        ++tones;
        if (freq_hz + step_hz > kHighestHz || freq_hz + step_hz < kLowestHz)
            step_hz = -step_hz;
        freq_hz += step_hz;
    }
    clock.sleep_until(speaker.idle_at() + kTimerHz / 20);
    StreamFigures figures = output->figures();
    output.reset();
    std::printf("  %.0f s of %llu tones of 1 and 3 fast ticks, %d to %d Hz: gaps %llu, clicks %llu, "
                "and %llu more in blocks where the stream jumped or drew a change late (largest step %.4f, "
                "the wave's "
                "own %.4f)\n",
                seconds, static_cast<unsigned long long>(tones), kLowestHz, kHighestHz,
                static_cast<unsigned long long>(recorder.gaps()),
                static_cast<unsigned long long>(recorder.clicks()),
                static_cast<unsigned long long>(recorder.clicks_at_jumps()), recorder.largest_step(),
                step_limit / 1.01);
    std::printf("  the player ran dry %llu times, the program thread waking late\n",
                static_cast<unsigned long long>(ran_dry));
    print_jitter(recorder.callbacks());
    print_figures(figures);
    std::printf("  underruns (blocks with a late change, and jumps while sounding): %llu\n",
                static_cast<unsigned long long>(figures.late_blocks + figures.resyncs));
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    if (!(seconds > 0.0 && seconds <= 24 * 3600.0)) {
        std::fprintf(stderr, "usage: audio_latency_bench [seconds, up to a day] [driver...]\n");
        return 2;
    }
    std::vector<std::string> drivers;
    for (int i = 2; i < argc; ++i)
        drivers.emplace_back(argv[i]);
    if (drivers.empty())
        drivers = {"disk", "dummy", ""};
    // The disk driver writes what would be heard; none of it is kept.
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);

    MonotonicClock clock;
    std::printf("Live sound, %d-frame buffers at %d Hz, lag %.2f ms from a change to its first sample "
                "leaving the callback\n",
                DeviceToneOutput::kBlockFrames, kSampleRateHz,
                static_cast<double>(DeviceToneOutput::kLagClocks) * kMsPerClock);
    for (const std::string& driver : drivers) {
        if (driver.empty()) {
            unsetenv("SDL_AUDIODRIVER");
            std::printf("The machine's own device:\n");
        } else {
            setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
            std::printf("SDL's %s driver:\n", driver.c_str());
        }
        if (measure_latency(clock))
            run_short_tones(clock, seconds);
        std::fflush(stdout);
    }
    return 0;
}
