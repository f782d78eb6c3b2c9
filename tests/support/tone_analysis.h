// Measurements on rendered audio shared by the synthesizer's tests and its benchmark: how much
// energy lies off a tone's harmonics, how much lies in the audible band, and where the wave
// crosses zero, to a small fraction of a sample.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace brimtone::testing {

inline constexpr double kAnalysisRateHz = 48000.0;

// Energy between 20 Hz and 20 kHz that lies off every harmonic of `fundamental_hz`, relative to
// the fundamental's own, in dB. Takes the first power-of-two run of samples (at least 4096).
double alias_energy_db(std::span<const float> samples, double fundamental_hz);

// Energy between 20 Hz and 20 kHz relative to that of a sine of amplitude `reference_amplitude`,
// in dB; -400 for exact silence.
double audible_energy_db(std::span<const float> samples, double reference_amplitude);

enum class Crossing { rising, falling, both };

// Where the wave, band-limited as it is, crosses zero: fractional sample positions, found by
// sinc interpolation between the samples. Crossings within the edges of the span are left out.
std::vector<double> zero_crossings(std::span<const float> samples, Crossing which = Crossing::both);

// The wave between its samples as the crossings see it: `count` points one sample apart from the
// fractional position `start`, through the same low-pass. Throws when the low-pass would reach
// past the samples.
std::vector<double> smoothed_run(std::span<const float> samples, double start, std::size_t count);

// First and one past the last sample louder than `floor`; the first is the size
// for a quiet span.
std::pair<std::size_t, std::size_t> sounding_span(std::span<const float> samples, float floor = 0.05f);

// The pitch of the one tone in `samples`: where, within 3 % of `near_hz`, the Hann-windowed
// spectrum peaks, to a hundredth of a hertz. Unlike zero crossings it holds up near the top of the
// band, where a tone is all but a sine a few samples long.
double tone_pitch_hz(std::span<const float> samples, double near_hz);

// Distances between successive zero crossings in samples[from, to), in samples.
std::vector<double> half_periods(std::span<const float> samples, std::size_t from, std::size_t to);

} // namespace brimtone::testing
