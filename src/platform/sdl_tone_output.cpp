// Live sound: the hand-over ring, the renderer that keeps the stream behind the clock, the plain
// square-wave synth and the SDL device around them.
#include "platform/sdl_tone_output.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace brimtone {
namespace {

// 1193180 / 48000 in lowest terms.
constexpr std::int64_t kClocksPerSampleNum = 59659;
constexpr std::int64_t kClocksPerSampleDen = 2400;
static_assert(kClocksPerSampleNum * kSampleRateHz == kTimerHz * kClocksPerSampleDen);

// Divisors below this give a pitch above 20 kHz, which is rendered as silence.
constexpr TimerClocks kLowestAudibleDivisor = (kTimerHz + 19999) / 20000;
constexpr float kAmplitude = 0.25f;
// About a millisecond from silence to full sound and back.
constexpr float kRampStep = 1.0f / 48.0f;

// The stream may fall this far behind the lag before it jumps back to it (the audio thread was held
// up), or run this far ahead of it (its buffers came early) before it waits for the clock.
constexpr TimerClocks kBehindLimitClocks = kTimerHz * 40 / 1000;
constexpr TimerClocks kAheadLimitClocks = kTimerHz * 15 / 1000;

constexpr int kBufferFrames = 256;
// How long schedule waits for room in a full ring before it takes the audio thread for lost.
constexpr auto kRingWait = std::chrono::milliseconds(250);
// Closing lets the stream run this far past the last change, so that a stop has faded out and
// reached the device before it closes, but waits no longer than the limit.
constexpr TimerClocks kDrainClocks = kTimerHz * 30 / 1000;
constexpr auto kDrainLimit = std::chrono::milliseconds(150);

} // namespace

TimerClocks SampleBlock::clocks_at(std::int64_t offset) const
{
    return anchor_clocks + (first_sample + offset) * kClocksPerSampleNum / kClocksPerSampleDen;
}

void SquareSynth::apply(std::uint16_t divisor)
{
    if (divisor < kLowestAudibleDivisor) {
        audible_ = false;
        return;
    }
    // From silence the wave starts afresh, as the speaker's timer does when its gate opens; from
    // one pitch to the next it runs on without a jump.
    if (gain_ == 0.0f)
        phase_clocks_ = 0;
    wave_divisor_ = divisor;
    phase_clocks_ %= wave_divisor_;
    audible_ = true;
}

void SquareSynth::render(std::span<float> out, const SampleBlock& block,
                         std::span<const SpeakerChange> changes)
{
    std::size_t next_change = 0;
    TimerClocks sample_clocks = block.clocks_at(0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        while (next_change < changes.size() && changes[next_change].at <= sample_clocks)
            apply(changes[next_change++].divisor);
        TimerClocks next_sample_clocks = block.clocks_at(static_cast<std::int64_t>(i) + 1);
        TimerClocks step = next_sample_clocks - sample_clocks;
        sample_clocks = next_sample_clocks;

        gain_ = audible_ ? std::min(1.0f, gain_ + kRampStep) : std::max(0.0f, gain_ - kRampStep);
        if (gain_ == 0.0f || wave_divisor_ == 0) {
            out[i] = 0.0f;
            continue;
        }
        // High for the rounded-up half of each period; the sample is the wave's mean over its
        // own span of timer clocks.
        TimerClocks high = (wave_divisor_ + 1) / 2;
        auto high_before = [&](TimerClocks clocks) {
            return clocks / wave_divisor_ * high + std::min(clocks % wave_divisor_, high);
        };
        TimerClocks high_clocks = high_before(phase_clocks_ + step) - high_before(phase_clocks_);
        float level = static_cast<float>(2 * high_clocks - step) / static_cast<float>(step);
        out[i] = kAmplitude * gain_ * level;
        phase_clocks_ = (phase_clocks_ + step) % wave_divisor_;
    }
    while (next_change < changes.size())
        apply(changes[next_change++].divisor);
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

void ToneRenderer::follow_clock(TimerClocks now_clocks)
{
    TimerClocks wanted = now_clocks - kLagClocks;
    if (!started_) {
        block_.anchor_clocks = wanted;
        started_ = true;
        return;
    }
    TimerClocks behind = wanted - block_.clocks_at(0);
    if (behind > kBehindLimitClocks || behind < -kAheadLimitClocks) {
        block_.anchor_clocks += behind;
        return;
    }
    // The device's sample clock and the system clock drift apart by parts per million; a clock a
    // block pulls the stream back to the lag long before that is heard.
    if (behind > 0)
        ++block_.anchor_clocks;
    else if (behind < 0)
        --block_.anchor_clocks;
}

void ToneRenderer::render(std::span<float> out, TimerClocks now_clocks)
{
    follow_clock(now_clocks);
    SpeakerChange change{};
    while (ring_.pop(change))
        take(change);

    auto frames = static_cast<std::int64_t>(out.size());
    TimerClocks end = block_.clocks_at(frames);
    auto due = static_cast<std::size_t>(
        std::find_if(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_),
                     [end](const SpeakerChange& pending) { return pending.at >= end; }) -
        pending_.begin());
    synth_.render(out, block_, std::span<const SpeakerChange>(pending_.data(), due));
    if (due > 0) {
        divisor_ = pending_[due - 1].divisor;
        std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(due),
                  pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_), pending_.begin());
        pending_count_ -= due;
    }
    block_.first_sample += frames;
    rendered_until_.store(end, std::memory_order_release);
}

std::unique_ptr<SdlToneOutput> SdlToneOutput::open(Clock& clock, std::string& why)
{
    // The program answers its signals itself; SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Brimtone");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlToneOutput> output(new SdlToneOutput(clock));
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
    output.renderer_.render(out, output.clock_.now());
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
