// Spectra by a plain radix-2 FFT under a Kaiser window steep enough (about -190 dB side lobes)
// that the window itself adds nothing near the levels being measured.
#include "support/tone_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace brimtone::testing {
namespace {

// Measures rendered audio in two ways, by spectrum and by the shape of the wave. For the energy
// figures, spectrum_of() windows the samples, runs fft() and hands power per bin to functions that
// sum it by frequency and return a ratio in dB. For timing, low_pass_kernel() rebuilds the wave
// between samples, and smoothed_run(), zero_crossings() and through it half_periods() all read the
// wave that way. tone_pitch_hz() stands apart with its own window and a direct transform at chosen
// frequencies. Nothing is kept between calls but the kernel's window table.
constexpr double kWindowBeta = 20.0;
// Bins either side of a harmonic that its main lobe can reach.
constexpr double kGuardBins = 12.0;
constexpr double kBandLowHz = 20.0;
constexpr double kBandHighHz = 20000.0;

// Sums the power series of the modified Bessel function, each term made from the one before. For x
// = 2 the sum runs 1, 2, 2.25 and on towards 2.2796. It stops once a term is too small to change a
// double.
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

double kaiser(double position, double half_width, double beta)
{
    double ratio = position / half_width;
    // The value is 1 in the middle and 1 / I0(beta) at the edges. The clamp keeps the root real at
    // or just past an edge, which low_pass_kernel()'s table needs for its last entry.
    return bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / bessel_i0(beta);
}

// Transforms in place, forward and unscaled. The length must be a power of two, which
// spectrum_of() sees to.
void fft(std::vector<std::complex<double>>& data)
{
    const std::size_t n = data.size();
    // Puts the data in bit-reversed order. j counts with its carry running down from the top bit:
    // for n = 8 it goes 0, 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j exchanges each pair once,
    // not back again.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t start = 0; start < n; start += length)
            for (std::size_t k = 0; k < length / 2; ++k) {
                std::complex<double> twiddle = std::polar(1.0, angle * static_cast<double>(k));
                std::complex<double> odd = twiddle * data[start + k + length / 2];
                // This half is written first because it still needs the old data[start + k], which
                // the next line changes.
                data[start + k + length / 2] = data[start + k] - odd;
                data[start + k] += odd;
            }
    }
}

// The power is the plain squared magnitude, so it means something only as a ratio to other bins or
// to a reference built from length and window_energy.
struct Spectrum {
    // One-sided power per bin, and the window's sum of squares.
    std::vector<double> power;
    double bin_hz = 0.0;
    double window_energy = 0.0;
    std::size_t length = 0;
};

Spectrum spectrum_of(std::span<const float> samples)
{
    std::size_t n = 4096;
    if (samples.size() < n)
        throw std::invalid_argument("too few samples to analyse");
    // Takes the largest power of two that fits and leaves the rest unread: 10000 samples give n =
    // 8192 and bins 48000 / 8192 = 5.86 Hz apart.
    while (n * 2 <= samples.size())
        n *= 2;
    Spectrum result;
    result.length = n;
    result.bin_hz = kAnalysisRateHz / static_cast<double>(n);
    std::vector<std::complex<double>> data(n);
    const double half = static_cast<double>(n - 1) / 2.0;
    for (std::size_t i = 0; i < n; ++i) {
        double w = kaiser(static_cast<double>(i) - half, half, kWindowBeta);
        result.window_energy += w * w;
        data[i] = static_cast<double>(samples[i]) * w;
    }
    fft(data);
    result.power.resize(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        result.power[k] = std::norm(data[k]);
    return result;
}

// A ratio of zero gets a finite floor in place of the logarithm's minus infinity.
double to_db(double ratio) { return ratio > 0.0 ? 10.0 * std::log10(ratio) : -400.0; }

} // namespace

double alias_energy_db(std::span<const float> samples, double fundamental_hz)
{
    Spectrum spectrum = spectrum_of(samples);
    double alias = 0.0;
    double fundamental = 0.0;
    for (std::size_t k = 1; k < spectrum.power.size(); ++k) {
        double freq_hz = static_cast<double>(k) * spectrum.bin_hz;
        // Each bin is judged against its nearest harmonic. With 4096 samples the guard is 12 *
        // 11.72 = 141 Hz either side, so for fundamentals up to about 281 Hz the guards meet and
        // nothing between harmonics is left to count; low tones need longer spans. Bins on the
        // second harmonic and above go into neither sum.
        double harmonic = std::round(freq_hz / fundamental_hz);
        bool on_harmonic =
            harmonic >= 1.0 && std::abs(freq_hz - harmonic * fundamental_hz) <= kGuardBins * spectrum.bin_hz;
        if (on_harmonic && harmonic == 1.0)
            fundamental += spectrum.power[k];
        else if (!on_harmonic && freq_hz >= kBandLowHz && freq_hz <= kBandHighHz)
            alias += spectrum.power[k];
    }
    return to_db(alias / fundamental);
}

double audible_energy_db(std::span<const float> samples, double reference_amplitude)
{
    Spectrum spectrum = spectrum_of(samples);
    double audible = 0.0;
    for (std::size_t k = 1; k < spectrum.power.size(); ++k) {
        double freq_hz = static_cast<double>(k) * spectrum.bin_hz;
        if (freq_hz >= kBandLowHz && freq_hz <= kBandHighHz)
            audible += spectrum.power[k];
    }
    // A sine of amplitude a puts n * a^2 * (sum of w^2) / 4 into its one side of the spectrum.
    double reference = static_cast<double>(spectrum.length) * reference_amplitude * reference_amplitude *
                       spectrum.window_energy / 4.0;
    // A sine of the reference amplitude inside the band reads about 0 dB, one of a tenth of it
    // about -20 dB.
    return to_db(audible / reference);
}

namespace {

// The wave seen through a linear-phase low-pass at 19 kHz, which leaves a symmetric step's middle
// where it is and shuts out what the sampling folded near 24 kHz.
constexpr int kHalfWidth = 48;
// The cutoff as a share of half the sample rate: 38000 / 48000 = 0.79.
constexpr double kBand = 2.0 * 19000.0 / kAnalysisRateHz;

double low_pass_kernel(double t)
{
    // The window is smooth, so a fine table of it read linearly loses nothing measurable.
    constexpr int kWindowSteps = 1024;
    // Built on the first call and kept. The entry past position +kHalfWidth lets the linear read
    // below use index + 1 even at t = kHalfWidth. t must lie within kHalfWidth of zero, or the
    // index leaves the table.
    static const std::vector<double> window = [] {
        std::vector<double> table(2 * kHalfWidth * kWindowSteps + 2);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = kaiser(static_cast<double>(i) / kWindowSteps - kHalfWidth, kHalfWidth, 10.0);
        return table;
    }();
    double arg = std::numbers::pi * kBand * t;
    double place = (t + kHalfWidth) * kWindowSteps;
    auto index = static_cast<std::size_t>(place);
    double w = window[index] + (place - static_cast<double>(index)) * (window[index + 1] - window[index]);
    // At t = 0 the sine quotient would be 0 / 0, so its limit of 1 is used.
    return kBand * (t == 0.0 ? 1.0 : std::sin(arg) / arg) * w;
}

// The low-pass's taps for a point `fraction` (0 to 1) past a sample: taps[j] weighs the sample
// kHalfWidth - 1 - j before that one.
std::array<double, 2 * kHalfWidth> low_pass_taps(double fraction)
{
    std::array<double, 2 * kHalfWidth> taps{};
    // For a fraction of 0.25, tap 47 sits at t = 0.25 and tap 48 at -0.75: the samples just before
    // and just after the point.
    for (int j = 0; j < 2 * kHalfWidth; ++j)
        taps[static_cast<std::size_t>(j)] = low_pass_kernel(fraction + kHalfWidth - 1 - j);
    return taps;
}

} // namespace

std::vector<double> smoothed_run(std::span<const float> samples, double start, std::size_t count)
{
    const double base = std::floor(start);
    // Points one sample apart share the same fraction, so one set of taps serves the whole run.
    const auto taps = low_pass_taps(start - base);
    // The first sample under the taps: a start of 100.25 reads samples 53 to 148 for its first
    // point.
    const auto first = static_cast<std::ptrdiff_t>(base) - kHalfWidth + 1;
    if (first < 0 || first + static_cast<std::ptrdiff_t>(count) + 2 * kHalfWidth > std::ssize(samples))
        throw std::invalid_argument("a smoothed run reaches past the samples");
    std::vector<double> run(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float* from = samples.data() + first + static_cast<std::ptrdiff_t>(i);
        double sum = 0.0;
        for (std::size_t j = 0; j < taps.size(); ++j)
            sum += static_cast<double>(from[j]) * taps[j];
        run[i] = sum;
    }
    return run;
}

std::vector<double> zero_crossings(std::span<const float> samples, Crossing which)
{
    // Swings smaller than this either side of a crossing are ripple, not an edge.
    constexpr double kMinSwing = 0.02;
    auto smooth = [&](double t) {
        auto base = static_cast<std::ptrdiff_t>(std::floor(t));
        double sum = 0.0;
        for (std::ptrdiff_t n = base - kHalfWidth + 1; n <= base + kHalfWidth; ++n)
            sum += static_cast<double>(samples[static_cast<std::size_t>(n)]) *
                   low_pass_kernel(t - static_cast<double>(n));
        return sum;
    };
    std::vector<double> crossings;
    const auto size = static_cast<std::ptrdiff_t>(samples.size());
    // These margins keep the filter and the looks three samples back and four ahead inside the
    // span. A span of 106 samples or fewer yields no crossings.
    const std::ptrdiff_t first = kHalfWidth + 4;
    const std::ptrdiff_t last = size - kHalfWidth - 6;
    if (last <= first)
        return crossings;
    std::vector<double> at(static_cast<std::size_t>(size), 0.0);
    for (std::ptrdiff_t n = first - 4; n <= last + 5; ++n)
        at[static_cast<std::size_t>(n)] = smooth(static_cast<double>(n));
    for (std::ptrdiff_t n = first; n < last; ++n) {
        double before = at[static_cast<std::size_t>(n)];
        double after = at[static_cast<std::size_t>(n + 1)];
        // Zero counts as positive, so -0.3, 0, 0.3 is one rising crossing and not two.
        bool rising = before < 0.0 && after >= 0.0;
        bool falling = before >= 0.0 && after < 0.0;
        if (!(rising && which != Crossing::falling) && !(falling && which != Crossing::rising))
            continue;
        double lead = at[static_cast<std::size_t>(n - 3)];
        double trail = at[static_cast<std::size_t>(n + 4)];
        // An edge must be clear of the ripple on both sides and on opposite sides of zero.
        if (std::abs(lead) < kMinSwing || std::abs(trail) < kMinSwing || (lead < 0.0) == (trail < 0.0))
            continue;
        double low = static_cast<double>(n);
        double high = low + 1.0;
        for (int step = 0; step < 48; ++step) {
            double middle = 0.5 * (low + high);
            double value = smooth(middle);
            // Comparing with the sign at n keeps the crossing between low and high whether the
            // wave rises or falls.
            if ((value < 0.0) == (before < 0.0))
                low = middle;
            else
                high = middle;
        }
        crossings.push_back(0.5 * (low + high));
    }
    return crossings;
}

std::pair<std::size_t, std::size_t> sounding_span(std::span<const float> samples, float floor)
{
    std::size_t first = samples.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > floor) {
            first = std::min(first, i);
            last = i + 1;
        }
    // A quiet span gives {size, 0}, so callers must check the order before subtracting.
    return {first, last};
}

double tone_pitch_hz(std::span<const float> samples, double near_hz)
{
    const std::size_t n = samples.size();
    if (n < 64)
        throw std::invalid_argument("too few samples for a pitch");
    std::vector<double> windowed(n);
    for (std::size_t i = 0; i < n; ++i)
        windowed[i] = static_cast<double>(samples[i]) *
                      (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                            static_cast<double>(n - 1)));
    const auto magnitude = [&](double hz) {
        // The phasor turns by multiplication, renewed now and then against rounding.
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hz / kAnalysisRateHz);
        std::complex<double> turn = 1.0;
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += windowed[i] * turn;
            turn = i % 256 == 255 ? std::polar(1.0, -2.0 * std::numbers::pi * hz *
                                                        static_cast<double>(i + 1) / kAnalysisRateHz)
                                  : turn * step;
        }
        return std::abs(sum);
    };
    // A grid finer than the window's main lobe finds the peak's lobe; a golden search its top.
    const double step_hz = kAnalysisRateHz / static_cast<double>(n) / 8.0;
    double best_hz = near_hz;
    double best = -1.0;
    // With 4800 samples the step is 1.25 Hz against a main lobe 40 Hz wide, so the best grid point
    // is within a step of the top.
    for (double hz = near_hz * 0.97; hz <= near_hz * 1.03; hz += step_hz)
        if (const double m = magnitude(hz); m > best) {
            best = m;
            best_hz = hz;
        }
    double low = best_hz - step_hz;
    double high = best_hz + step_hz;
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    // Each round keeps 0.618 of the interval on the side of the larger magnitude; 2.5 Hz is down
    // to 0.01 Hz after 12 rounds.
    while (high - low > 0.01) {
        const double left = high - ratio * (high - low);
        const double right = low + ratio * (high - low);
        if (magnitude(left) < magnitude(right))
            low = left;
        else
            high = right;
    }
    return (low + high) / 2.0;
}

std::vector<double> half_periods(std::span<const float> samples, std::size_t from, std::size_t to)
{
    // Positions count from the subspan's start, which cancels in the differences. A crossing that
    // was filtered out makes one longer distance, and fewer than two give an empty result.
    std::vector<double> crossings = zero_crossings(samples.subspan(from, to - from));
    std::vector<double> halves;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        halves.push_back(crossings[i] - crossings[i - 1]);
    return halves;
}

} // namespace brimtone::testing
