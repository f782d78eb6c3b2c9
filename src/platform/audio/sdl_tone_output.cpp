// Live sound: the hand-over ring, the mapping of the clock onto the device's samples, the renderer
// that keeps the stream behind the clock, and the SDL device around them with the band-limited
// synth.
#include "platform/audio/sdl_tone_output.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/audio/band_limited_synth.h"

namespace brimtone {
namespace {

// 1193180 / 48000 in lowest terms.
constexpr std::int64_t kClocksPerSampleNum = 59659;
constexpr std::int64_t kClocksPerSampleDen = 2400;
static_assert(kClocksPerSampleNum * kSampleRateHz == kTimerHz * kClocksPerSampleDen);

// The tracking filter's gains for the level and the drift of the readings: the level settles in
// about 64 blocks (a third of a second), which smooths a reading's jitter some tenfold, and the
// pair is critically damped, so a steady drift is followed without a standing error.
constexpr double kLevelGain = 1.0 / 64.0;
constexpr double kDriftGain = kLevelGain * kLevelGain / (2.0 - kLevelGain);

// How long schedule waits for room in a full ring before it takes the audio thread for lost.
constexpr auto kRingWait = std::chrono::milliseconds(250);
// Closing lets the stream run this far past the last change, so that a stop has been rendered
// through the synth's latency and reached the device before it closes, but waits no longer than
// the limit.
constexpr TimerClocks kDrainClocks = kTimerHz * 30 / 1000;
constexpr auto kDrainLimit = std::chrono::milliseconds(150);

// About a millisecond from full sound to silence and back around a stop of the program.
constexpr float kFadeStep = 1.0f / 48.0f;

} // namespace

TimerClocks SampleBlock::clocks_at(std::int64_t offset) const
{
    return anchor_clocks + (first_sample + offset) * kClocksPerSampleNum / kClocksPerSampleDen;
}

bool ChangeRing::push(SpeakerChange change)
{
    std::size_t pushed = pushed_.load(std::memory_order_relaxed);
    if (pushed - popped_.load(std::memory_order_acquire) == kCapacity)
        return false;
    slots_[pushed % kCapacity] = change;
    pushed_.store(pushed + 1, std::memory_order_release);
    return true;
}

bool ChangeRing::pop(SpeakerChange& change)
{
    std::size_t popped = popped_.load(std::memory_order_relaxed);
    if (popped == pushed_.load(std::memory_order_acquire))
        return false;
    change = slots_[popped % kCapacity];
    popped_.store(popped + 1, std::memory_order_release);
    return true;
}

SampleBlock StreamClock::follow(TimerClocks now_clocks, std::int64_t first_sample, Stream stream)
{
    // The reading: where the clock says the block should stand, against where the anchor puts it.
    const std::int64_t scaled = first_sample * kClocksPerSampleNum;
    const TimerClocks wanted = now_clocks - lag_clocks_ - scaled / kClocksPerSampleDen;
    if (!started_) {
        started_ = true;
        anchor_clocks_ = wanted;
        last_sample_ = first_sample;
        return {anchor_clocks_, first_sample};
    }
    const double reading = static_cast<double>(wanted - anchor_clocks_) -
                           static_cast<double>(scaled % kClocksPerSampleDen) / kClocksPerSampleDen;
    const auto samples = static_cast<double>(first_sample - last_sample_);
    last_sample_ = first_sample;

    auto jump = [&](double to_clocks) {
        auto shift = static_cast<TimerClocks>(std::llround(to_clocks));
        anchor_clocks_ += shift;
        error_clocks_ -= static_cast<double>(shift);
        if (stream == Stream::sounding)
            ++resyncs_;
    };
    if (reading > static_cast<double>(kStallClocks)) {
        // The audio thread was held up: the filter's past says nothing of where the stream is now,
        // and the reading is taken as it stands; the drift is the device's, and stays.
        error_clocks_ = reading;
        jump(reading);
        return {anchor_clocks_, first_sample};
    }
    // The first readings are fitted by least squares, which gains more from each than the steady
    // gains would, until those take over.
    ++readings_;
    const auto n = static_cast<double>(readings_);
    const double level_gain = std::max(kLevelGain, 2.0 * (2.0 * n + 1.0) / ((n + 1.0) * (n + 2.0)));
    const double drift_gain = std::max(kDriftGain, 6.0 / ((n + 1.0) * (n + 2.0)));
    const double predicted = error_clocks_ + drift_clocks_per_sample_ * samples;
    const double residual = reading - predicted;
    error_clocks_ = predicted + level_gain * residual;
    if (samples > 0.0)
        drift_clocks_per_sample_ += drift_gain * residual / samples;

    // While sounding, a jump needs the reading to agree with the filter: a drift the filter has
    // misjudged from a few jittery readings moves nothing.
    auto beyond_limits = [](double error) {
        return error > static_cast<double>(kBehindLimitClocks) ||
               error < -static_cast<double>(kAheadLimitClocks);
    };
    if (stream == Stream::silent || (beyond_limits(error_clocks_) && beyond_limits(reading) &&
                                     (error_clocks_ > 0.0) == (reading > 0.0))) {
        jump(error_clocks_);
    } else if (std::fabs(error_clocks_) > static_cast<double>(kDeadbandClocks)) {
        // One whole timer clock between two blocks: the wave's edges move by a twenty-fifth of a
        // sample, which no one hears.
        TimerClocks step = error_clocks_ > 0.0 ? 1 : -1;
        anchor_clocks_ += step;
        error_clocks_ -= static_cast<double>(step);
    }
    return {anchor_clocks_, first_sample};
}

void ToneRenderer::take(SpeakerChange change)
{
    // A change replaces every change at or after its own moment.
    while (pending_count_ > 0 && pending_[pending_count_ - 1].at >= change.at)
        --pending_count_;
    std::uint16_t before = pending_count_ > 0 ? pending_[pending_count_ - 1].divisor : divisor_;
    if (change.divisor == before)
        return;
    if (pending_count_ == kPendingCapacity) {
        // Only a stream held up far behind the clock gets here: the change nearest the stream is
        // given up so that the newest, a stop perhaps, is kept.
        std::copy(pending_.begin() + 1, pending_.end(), pending_.begin());
        --pending_count_;
    }
    pending_[pending_count_++] = change;
}

void ToneRenderer::render(std::span<float> out, TimerClocks now_clocks)
{
    const bool first_block = blocks_.load(std::memory_order_relaxed) == 0;
    const TimerClocks rendered = rendered_until_.load(std::memory_order_relaxed);
    std::uint64_t late = 0;
    SpeakerChange change{};
    while (ring_.pop(change)) {
        if (!first_block && change.at < rendered)
            ++late;
        take(change);
    }

    const auto stream =
        divisor_ == 0 && pending_count_ == 0 ? StreamClock::Stream::silent : StreamClock::Stream::sounding;
    const SampleBlock block = clock_.follow(now_clocks, next_sample_, stream);
    const auto frames = static_cast<std::int64_t>(out.size());
    const TimerClocks end = block.clocks_at(frames);
    auto due = static_cast<std::size_t>(
        std::find_if(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_),
                     [end](const SpeakerChange& pending) { return pending.at >= end; }) -
        pending_.begin());
    synth_.render(out, block, std::span<const SpeakerChange>(pending_.data(), due));
    if (due > 0) {
        divisor_ = pending_[due - 1].divisor;
        std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(due),
                  pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_), pending_.begin());
        pending_count_ -= due;
    }
    next_sample_ += frames;

    rendered_until_.store(end, std::memory_order_release);
    if (late > 0) {
        late_changes_.fetch_add(late, std::memory_order_relaxed);
        late_blocks_.fetch_add(1, std::memory_order_relaxed);
    }
    resyncs_.store(clock_.resyncs(), std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_release);
}

StreamFigures ToneRenderer::figures() const
{
    StreamFigures figures;
    figures.blocks = blocks_.load(std::memory_order_acquire);
    figures.late_changes = late_changes_.load(std::memory_order_relaxed);
    figures.late_blocks = late_blocks_.load(std::memory_order_relaxed);
    figures.resyncs = resyncs_.load(std::memory_order_relaxed);
    return figures;
}

SdlToneOutput::SdlToneOutput(Clock& clock, std::unique_ptr<ToneSynth> synth, TimerClocks render_lag_clocks,
                             BlockTap* tap, const std::atomic<bool>* suspended)
    : clock_(clock), synth_(std::move(synth)), renderer_(ring_, *synth_, render_lag_clocks), tap_(tap),
      suspended_(suspended)
{
}

std::unique_ptr<SdlToneOutput> SdlToneOutput::open(Clock& clock, std::string& why, BlockTap* tap,
                                                   const std::atomic<bool>* suspended)
{
    // The program answers its signals itself; SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Brimtone");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    // The synth's output runs behind the timeline it is given; the renderer's lag is what is left.
    constexpr TimerClocks kSynthLatencyClocks =
        BandLimitedSynth::kLatencySamples * kClocksPerSampleNum / kClocksPerSampleDen;
    static_assert(kLagClocks - kSynthLatencyClocks >
                      kBufferFrames * kClocksPerSampleNum / kClocksPerSampleDen +
                          StreamClock::kAheadLimitClocks,
                  "a change for the present must reach the callback before its block is rendered");
    std::unique_ptr<SdlToneOutput> output(new SdlToneOutput(
        clock, std::make_unique<BandLimitedSynth>(), kLagClocks - kSynthLatencyClocks, tap, suspended));
    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRateHz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = kBufferFrames;
    wanted.callback = &SdlToneOutput::fill;
    wanted.userdata = output.get();
    // No changes allowed: SDL converts to what the device takes, outside the callback.
    SDL_AudioSpec obtained{};
    output->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (output->device_ == 0) {
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(output->device_, 0);
    return output;
}

SdlToneOutput::~SdlToneOutput()
{
    if (!lost_) {
        auto give_up = std::chrono::steady_clock::now() + kDrainLimit;
        while (renderer_.rendered_until() < last_pushed_.at + kDrainClocks &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlToneOutput::fill(void* self, std::uint8_t* stream, int length_bytes)
{
    auto& output = *static_cast<SdlToneOutput*>(self);
    std::span<float> out(reinterpret_cast<float*>(stream),
                         static_cast<std::size_t>(length_bytes) / sizeof(float));
    const TimerClocks callback_clocks = output.clock_.now();
    output.renderer_.render(out, callback_clocks);
    // The timeline goes on while the program is stopped, so that it is in step when it goes on;
    // only what is heard fades out, since nothing could cut a tone off meanwhile.
    const bool suspended = output.suspended_ != nullptr && output.suspended_->load(std::memory_order_relaxed);
    const float target = suspended ? 0.0f : 1.0f;
    if (output.gain_ != target || target != 1.0f) {
        for (float& sample : out) {
            output.gain_ = target > output.gain_ ? std::min(target, output.gain_ + kFadeStep)
                                                 : std::max(target, output.gain_ - kFadeStep);
            sample *= output.gain_;
        }
    }
    if (output.tap_ != nullptr)
        output.tap_->on_block(out, callback_clocks, output.renderer_.figures());
}

void SdlToneOutput::schedule(SpeakerChange change)
{
    // A change to what already holds from the last change on alters nothing: leaving it out keeps
    // a program that stops the speaker again and again from filling the ring.
    if (lost_ || (change.divisor == last_pushed_.divisor && change.at >= last_pushed_.at))
        return;
    if (!ring_.push(change)) {
        auto give_up = std::chrono::steady_clock::now() + kRingWait;
        while (!ring_.push(change)) {
            if (std::chrono::steady_clock::now() >= give_up) {
                lost_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    last_pushed_ = change;
}

bool SdlToneOutput::silent() const { return lost_ || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

} // namespace brimtone
