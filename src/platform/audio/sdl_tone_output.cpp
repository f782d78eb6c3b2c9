// The SDL device around the timeline's renderer and the band-limited synth. SDL is known here
// alone.
#include "platform/audio/sdl_tone_output.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/audio/band_limited_synth.h"

namespace brimtone {
namespace {

// How long schedule waits for room in a full ring before it takes the audio thread for lost.
constexpr auto kRingWait = std::chrono::milliseconds(250);
// Closing lets the stream run this far past the last change, so that a stop has been rendered
// through the synth's latency and reached the device before it closes, but waits no longer than
// the limit.
constexpr TimerClocks kDrainClocks = kTimerHz * 30 / 1000;
constexpr auto kDrainLimit = std::chrono::milliseconds(150);

// About a millisecond from full sound to silence and back around a stop of the program.
constexpr float kFadeStep = 1.0f / static_cast<float>(kSampleRateHz / 1000);

} // namespace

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
    constexpr TimerClocks kSynthLatencyClocks = clocks_at_or_before_sample(0, kSynthLatencySamples);
    static_assert(kLagClocks - kSynthLatencyClocks >
                      clocks_at_or_before_sample(0, kBufferFrames) + StreamClock::kAheadLimitClocks,
                  "a change for the present must reach the callback before its block is rendered");
    std::unique_ptr<SdlToneOutput> output(new SdlToneOutput(
        clock, make_band_limited_synth(), kLagClocks - kSynthLatencyClocks, tap, suspended));
    // A failed output closes the subsystem it opened as it goes.
    if (!output->open_device(why))
        return nullptr;
    return output;
}

bool SdlToneOutput::open_device(std::string& why)
{
    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRateHz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = kBufferFrames;
    wanted.callback = &SdlToneOutput::fill;
    wanted.userdata = this;
    // No changes allowed: SDL converts to what the device takes, outside the callback.
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        why = SDL_GetError();
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

SdlToneOutput::~SdlToneOutput()
{
    if (device_ != 0) {
        if (!lost_) {
            auto give_up = std::chrono::steady_clock::now() + kDrainLimit;
            while (renderer_.rendered_until() < last_pushed_.at + kDrainClocks &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        SDL_CloseAudioDevice(device_);
    }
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
