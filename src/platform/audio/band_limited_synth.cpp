// The band-limited square wave: the timer's edges on whole timer clocks, each added to the output
// as a windowed-sinc step (the plain step plus a precomputed residual), then a gentle DC blocker.
#include "platform/audio/band_limited_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace brimtone {
namespace {

static_assert(kSampleRateHz == 48000);

// The step's length in samples, and the sub-sample offsets it is tabulated at; between two of
// these it is interpolated linearly, which keeps its error near -110 dB.
constexpr int kTaps = 2 * kSynthLatencySamples;
constexpr int kPhases = 256;
// The step's low-pass: about flat to 21 kHz and some 115 dB down from 27 kHz on, so that nothing
// folds back below 20 kHz (48 kHz - 27 kHz).
constexpr double kCutoffHz = 24000.0;
constexpr double kKaiserBeta = 12.0;
// Where the low-pass is integrated, per sample, to tabulate the step.
constexpr int kIntegrationSteps = 8 * kPhases;
// The DC blocker's pole: a high-pass at about 5 Hz, far below any tone the speaker plays.
constexpr double kBlockerPole = 1.0 - 2.0 * std::numbers::pi * 5.0 / kSampleRateHz;

double bessel_i0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        double factor = x / (2.0 * k);
        term *= factor * factor;
        sum += term;
    }
    return sum;
}

// The residual of a band-limited step, less the plain step, for each tabulated sub-sample offset
// f = phase / kPhases of an edge after sample i: entry tap holds the value for sample
// i - kSynthLatencySamples + 1 + tap. The plain step changes the level from sample i + 1 on.
struct StepTable {
    std::vector<float> residual;
    // The difference to the next phase's entry, for the interpolation.
    std::vector<float> slope;

    const float* residual_row(int phase) const { return residual.data() + phase * kTaps; }
    const float* slope_row(int phase) const { return slope.data() + phase * kTaps; }
};

StepTable make_step_table()
{
    const double half = kTaps / 2.0;
    const double band = 2.0 * kCutoffHz / kSampleRateHz;
    auto kernel = [&](double x) {
        double ratio = x / half;
        double window =
            bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / bessel_i0(kKaiserBeta);
        double arg = std::numbers::pi * band * x;
        return band * (x == 0.0 ? 1.0 : std::sin(arg) / arg) * window;
    };
    // The step at every integration point from -half to +half, by the trapezoid rule.
    const int points = kTaps * kIntegrationSteps;
    const double dx = 1.0 / kIntegrationSteps;
    std::vector<double> step(static_cast<std::size_t>(points) + 1, 0.0);
    double previous = kernel(-half);
    for (int g = 1; g <= points; ++g) {
        double value = kernel(-half + g * dx);
        step[static_cast<std::size_t>(g)] =
            step[static_cast<std::size_t>(g) - 1] + 0.5 * (previous + value) * dx;
        previous = value;
    }
    const double total = step.back();

    StepTable table;
    table.residual.resize(static_cast<std::size_t>((kPhases + 1) * kTaps));
    table.slope.resize(table.residual.size());
    constexpr int kOversample = kIntegrationSteps / kPhases;
    for (int phase = 0; phase <= kPhases; ++phase) {
        for (int tap = 0; tap < kTaps; ++tap) {
            // Sample offset m = tap - half + 1 from sample i, so x = m - phase / kPhases.
            int g = ((tap + 1) * kPhases - phase) * kOversample;
            int m = tap - kTaps / 2 + 1;
            double value = step[static_cast<std::size_t>(g)] / total - (m >= 1 ? 1.0 : 0.0);
            table.residual[static_cast<std::size_t>(phase * kTaps + tap)] = static_cast<float>(value);
        }
    }
    for (int phase = 0; phase < kPhases; ++phase)
        for (int tap = 0; tap < kTaps; ++tap) {
            auto at = static_cast<std::size_t>(phase * kTaps + tap);
            table.slope[at] = table.residual[at + kTaps] - table.residual[at];
        }
    return table;
}

const StepTable& step_table()
{
    static const StepTable table = make_step_table();
    return table;
}

class BandLimitedSynth final : public ToneSynth {
public:
    BandLimitedSynth();

    void render(std::span<float> out, const SampleBlock& block,
                std::span<const SpeakerChange> changes) override;

private:
    // Samples rendered in one go; a block of any size is taken in chunks of this.
    static constexpr std::size_t kChunkSamples = 256;
    // Holds the steps of a chunk's edges, which reach a step's length past either end of it.
    static constexpr std::size_t kRingSamples = 512;
    static_assert(kRingSamples >= kChunkSamples + 4 * kSynthLatencySamples + 2);

    // Where the current chunk stands: its first stream sample on the block's anchor.
    struct ChunkPlace {
        TimerClocks anchor_clocks = 0;
        std::int64_t first_sample = 0;
        std::int64_t length_samples = 0;
    };

    void apply(std::uint16_t divisor, TimerClocks at_clocks);
    void advance_to(TimerClocks clocks);
    void add_step(TimerClocks at_clocks, float delta);
    void emit(std::span<float> out);

    ChunkPlace place_{};
    // The wave: its divisor (0 while silent), where it stands in its period and its level (+1 high,
    // -1 low, 0 silent), all as of wave_clocks_; every edge before then has been added.
    TimerClocks divisor_ = 0;
    TimerClocks phase_clocks_ = 0;
    float level_ = 0.0f;
    TimerClocks wave_clocks_ = 0;
    bool started_ = false;

    // The steps still to be output: the band-limited part of each step, and the level change of
    // the plain square wave, by sample; next_output_ is the ring index of the next output sample.
    std::array<float, kRingSamples> residual_{};
    std::array<float, kRingSamples> level_change_{};
    std::uint64_t next_output_ = 0;
    float output_level_ = 0.0f;

    // The DC blocker's previous input and output.
    double blocker_in_ = 0.0;
    double blocker_out_ = 0.0;
};

} // namespace

BandLimitedSynth::BandLimitedSynth()
{
    // Built here, on the program thread, so that the audio callback never builds it.
    step_table();
}

void BandLimitedSynth::add_step(TimerClocks at_clocks, float delta)
{
    // The step's place in samples from the chunk's start, exactly: a whole part and a fraction.
    const SampleOfClocks edge = sample_of_clocks(place_.anchor_clocks, at_clocks);
    std::int64_t whole = edge.sample - place_.first_sample;
    std::int64_t fraction_num = edge.past_num;
    // Only a change given after its moment (the stream having jumped) lands outside the chunk;
    // it is drawn at the nearest place still open.
    if (whole < -1) {
        whole = -1;
        fraction_num = 0;
    } else if (whole > place_.length_samples) {
        whole = place_.length_samples;
        fraction_num = 0;
    }
    std::int64_t scaled = fraction_num * kPhases;
    auto phase = static_cast<int>(scaled / kClocksPerSampleNum);
    auto weight = static_cast<float>(static_cast<double>(scaled % kClocksPerSampleNum) /
                                     static_cast<double>(kClocksPerSampleNum));

    const StepTable& table = step_table();
    const float* residual = table.residual_row(phase);
    const float* slope = table.slope_row(phase);
    // The chunk's first sample is kSynthLatencySamples ahead of the next one output.
    std::uint64_t edge_index = next_output_ + static_cast<std::uint64_t>(kSynthLatencySamples + whole);
    std::uint64_t first = edge_index - kSynthLatencySamples + 1;
    for (int tap = 0; tap < kTaps; ++tap)
        residual_[(first + static_cast<std::uint64_t>(tap)) % kRingSamples] +=
            delta * (residual[tap] + weight * slope[tap]);
    level_change_[(edge_index + 1) % kRingSamples] += delta;
}

void BandLimitedSynth::advance_to(TimerClocks clocks)
{
    if (clocks <= wave_clocks_)
        return;
    if (divisor_ == 0) {
        wave_clocks_ = clocks;
        return;
    }
    const TimerClocks high_clocks = (divisor_ + 1) / 2;
    // A stream that jumped far ahead (its thread held up) skips the edges it can no longer
    // place: the wave is where it would be, reached through one step.
    TimerClocks chunk_start = clocks_at_or_after_sample(place_.anchor_clocks, place_.first_sample);
    if (chunk_start - wave_clocks_ > 2 * divisor_) {
        phase_clocks_ = (phase_clocks_ + (chunk_start - wave_clocks_)) % divisor_;
        wave_clocks_ = chunk_start;
        float level = phase_clocks_ < high_clocks ? 1.0f : -1.0f;
        add_step(wave_clocks_, level - level_);
        level_ = level;
    }
    // Every edge up to and including `clocks`: high for the rounded-up half of the period, low
    // for the rest.
    for (;;) {
        bool high = phase_clocks_ < high_clocks;
        TimerClocks to_edge = high ? high_clocks - phase_clocks_ : divisor_ - phase_clocks_;
        if (wave_clocks_ + to_edge > clocks)
            break;
        wave_clocks_ += to_edge;
        phase_clocks_ = high ? high_clocks : 0;
        float level = high ? -1.0f : 1.0f;
        add_step(wave_clocks_, level - level_);
        level_ = level;
    }
    phase_clocks_ += clocks - wave_clocks_;
    wave_clocks_ = clocks;
}

void BandLimitedSynth::apply(std::uint16_t divisor, TimerClocks at_clocks)
{
    advance_to(at_clocks);
    TimerClocks sounding = divisor >= kLowestAudibleDivisor ? divisor : 0;
    if (sounding == divisor_)
        return;
    if (sounding == 0) {
        add_step(wave_clocks_, -level_);
        level_ = 0.0f;
    } else if (divisor_ == 0) {
        // From silence the wave starts high, as the timer's output does when its gate opens.
        phase_clocks_ = 0;
        add_step(wave_clocks_, 1.0f - level_);
        level_ = 1.0f;
    } else {
        // The new divisor takes over at once, at the change's own moment, so every tone is exactly
        // as long as the player made it. The wave keeps its level and goes on from the same
        // fraction of its half cycle, so the change adds no step of its own.
        TimerClocks old_high = (divisor_ + 1) / 2;
        TimerClocks new_high = (sounding + 1) / 2;
        if (phase_clocks_ < old_high)
            phase_clocks_ = phase_clocks_ * new_high / old_high;
        else
            phase_clocks_ =
                new_high + (phase_clocks_ - old_high) * (sounding - new_high) / (divisor_ - old_high);
    }
    divisor_ = sounding;
}

void BandLimitedSynth::emit(std::span<float> out)
{
    for (float& sample : out) {
        std::size_t at = next_output_ % kRingSamples;
        output_level_ += level_change_[at];
        double input = static_cast<double>(output_level_) + static_cast<double>(residual_[at]);
        residual_[at] = 0.0f;
        level_change_[at] = 0.0f;
        ++next_output_;
        blocker_out_ = input - blocker_in_ + kBlockerPole * blocker_out_;
        blocker_in_ = input;
        sample = kSynthAmplitude * static_cast<float>(blocker_out_);
    }
}

void BandLimitedSynth::render(std::span<float> out, const SampleBlock& block,
                              std::span<const SpeakerChange> changes)
{
    std::size_t next_change = 0;
    for (std::size_t begin = 0; begin < out.size(); begin += kChunkSamples) {
        std::size_t length = std::min(kChunkSamples, out.size() - begin);
        place_ = {block.anchor_clocks, block.first_sample + static_cast<std::int64_t>(begin),
                  static_cast<std::int64_t>(length)};
        if (!started_) {
            wave_clocks_ = clocks_at_or_after_sample(place_.anchor_clocks, place_.first_sample);
            started_ = true;
        }
        // Changes and edges up to the chunk's end belong to it; one at the very end may still
        // be drawn here, since its step reaches no further than the ring holds.
        TimerClocks end_clocks =
            clocks_at_or_before_sample(block.anchor_clocks, place_.first_sample + place_.length_samples);
        while (next_change < changes.size() && changes[next_change].at < end_clocks) {
            apply(changes[next_change].divisor, std::max(changes[next_change].at, wave_clocks_));
            ++next_change;
        }
        advance_to(end_clocks);
        emit(out.subspan(begin, length));
    }
    // Changes past the block's end were given too early; they take effect where it ends.
    for (; next_change < changes.size(); ++next_change)
        apply(changes[next_change].divisor, wave_clocks_);
}

std::unique_ptr<ToneSynth> make_band_limited_synth() { return std::make_unique<BandLimitedSynth>(); }

} // namespace brimtone
