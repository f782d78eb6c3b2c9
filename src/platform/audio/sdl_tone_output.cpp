// The SDL device around the timeline's renderer and the band-limited synth, and the keeper that
// opens and closes it. SDL is known here alone.
#include "platform/audio/sdl_tone_output.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/audio/band_limited_synth.h"
#include "platform/audio/quiet_stderr.h"
#include "platform/time/punctual_thread.h"

namespace brimtone {
namespace {

// How long schedule waits for room in a full ring before it takes the audio thread for lost.
constexpr auto kRingWait = std::chrono::milliseconds(250);
// Closing lets the stream run this far past the last change, so that a stop has been rendered
// through the synth's latency and reached the device before it closes, but waits no longer than
// the limit.
constexpr TimerClocks kDrainClocks = kTimerHz * 30 / 1000;
constexpr auto kDrainLimit = std::chrono::milliseconds(150);
// How often the keeper looks at an open device, and at the ring while the device is lost.
constexpr auto kKeeperLook = std::chrono::milliseconds(100);

// About a millisecond from full sound to silence and back around a stop of the program.
constexpr float kFadeStep = 1.0f / static_cast<float>(kSampleRateHz / 1000);

bool is_file(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The program writes no files, and PulseAudio's client library is kept from writing any where it
// can be told: with XDG_RUNTIME_DIR set but empty it makes its runtime folder at the filesystem's
// root, and with no cookie of the user's it makes one under the home folder, which no server that
// asks for a cookie would take anyway. What the user has set is left as it is. Without a runtime
// folder at all the library still makes one of its own under the home folder.
void keep_sound_library_from_writing()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '\0') {
        const std::string own = "/run/user/" + std::to_string(getuid());
        struct stat status {};
        if (stat(own.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid())
            setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    if (std::getenv("PULSE_COOKIE") != nullptr)
        return;
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string config_home = config != nullptr && config[0] != '\0' ? config
                              : home != nullptr                      ? std::string(home) + "/.config"
                                                                     : std::string();
    if (!config_home.empty() && is_file(config_home + "/pulse/cookie"))
        return;
    if (home != nullptr && is_file(std::string(home) + "/.pulse-cookie"))
        return;
    // A cookie of zeros, which is what the library sends when it has none; read, nothing made.
    setenv("PULSE_COOKIE", "/dev/zero", 1);
}

bool init_audio(std::string& why)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return false;
    }
    return true;
}

} // namespace

SdlToneOutput::SdlToneOutput(Clock& clock, TimerClocks render_lag_clocks, BlockTap* tap,
                             const std::atomic<bool>* suspended)
    : clock_(clock), render_lag_clocks_(render_lag_clocks), tap_(tap), suspended_(suspended)
{
}

std::unique_ptr<SdlToneOutput> SdlToneOutput::open(Clock& clock, std::string& why, BlockTap* tap,
                                                   const std::atomic<bool>* suspended)
{
    // The program answers its signals itself; SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Brimtone");
    setenv("PULSE_LATENCY_MSEC", std::to_string(kServerBufferMs).c_str(), 0);
    keep_sound_library_from_writing();
    if (!init_audio(why))
        return nullptr;
    // A retry after a loss starts the same driver again, not whichever answers first.
    if (const char* driver = SDL_GetCurrentAudioDriver())
        SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
    // The synth's output runs behind the timeline it is given; the renderer's lag is what is left.
    constexpr TimerClocks kSynthLatencyClocks = clocks_at_or_before_sample(0, kSynthLatencySamples);
    static_assert(kLagClocks - kSynthLatencyClocks >
                      clocks_at_or_before_sample(0, kBufferFrames) + StreamClock::kAheadLimitClocks,
                  "a change for the present must reach the callback before its block is rendered");
    std::unique_ptr<SdlToneOutput> output(
        new SdlToneOutput(clock, kLagClocks - kSynthLatencyClocks, tap, suspended));
    if (!output->open_device(why)) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    output->keeper_ = std::thread([raw = output.get()] { raw->keep(); });
    return output;
}

bool SdlToneOutput::open_device(std::string& why)
{
    {
        std::lock_guard lock(stream_mutex_);
        stream_.synth = make_band_limited_synth();
        stream_.renderer = std::make_unique<ToneRenderer>(ring_, *stream_.synth, render_lag_clocks_);
        stream_.thread_punctual = false;
    }
    hold_changes();
    stream_.renderer->prime(held_);
    held_.clear();
    quiet_since_.store(kNotQuiet, std::memory_order_relaxed);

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
    state_.store(State::open, std::memory_order_release);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlToneOutput::close_device()
{
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    std::lock_guard lock(stream_mutex_);
    StreamFigures ended = stream_.renderer->figures();
    past_figures_.blocks += ended.blocks;
    past_figures_.late_changes += ended.late_changes;
    past_figures_.late_blocks += ended.late_blocks;
    past_figures_.resyncs += ended.resyncs;
    stream_.renderer.reset();
}

void SdlToneOutput::hold_changes()
{
    const TimerClocks now = clock_.now();
    SpeakerChange change{};
    while (ring_.pop(change)) {
        // A change replaces every change at or after its own moment.
        while (!held_.empty() && held_.back().at >= change.at)
            held_.pop_back();
        held_.push_back(change);
    }
    // Of what is past, only the last change still holds.
    auto first_ahead =
        std::find_if(held_.begin(), held_.end(), [now](const SpeakerChange& held) { return held.at > now; });
    if (first_ahead - held_.begin() > 1)
        held_.erase(held_.begin(), first_ahead - 1);
    if (held_.size() == 1 && held_.front().divisor == 0 && held_.front().at <= now)
        held_.clear();
}

void SdlToneOutput::keep()
{
    TimerClocks next_retry = 0;
    while (!stopping_.load(std::memory_order_acquire)) {
        const State state = state_.load(std::memory_order_acquire);
        {
            std::unique_lock lock(wake_mutex_);
            auto woken = [&] {
                return stopping_.load(std::memory_order_acquire) || wanted_.load(std::memory_order_acquire);
            };
            if (state == State::closed)
                wake_.wait(lock, woken);
            else
                wake_.wait_for(lock, kKeeperLook, woken);
        }
        if (stopping_.load(std::memory_order_acquire))
            break;
        const TimerClocks now = clock_.now();
        std::string why;
        if (state == State::open) {
            wanted_.store(false, std::memory_order_release);
            if (stalled_.load(std::memory_order_acquire) ||
                SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
                QuietStderr quiet;
                close_device();
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                state_.store(State::lost, std::memory_order_release);
                losses_.fetch_add(1, std::memory_order_release);
                stalled_.store(false, std::memory_order_release);
                next_retry = now + kRetryClocks;
            } else if (now - quiet_since_.load(std::memory_order_acquire) >= kIdleCloseClocks) {
                close_device();
                state_.store(State::closed, std::memory_order_seq_cst);
                // A tone scheduled while the device closed finds it open and asks for nothing.
                hold_changes();
                if (!held_.empty())
                    wanted_.store(true, std::memory_order_release);
            }
        } else if (state == State::closed) {
            wanted_.store(false, std::memory_order_release);
            QuietStderr quiet;
            if (!open_device(why)) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                state_.store(State::lost, std::memory_order_release);
                losses_.fetch_add(1, std::memory_order_release);
                next_retry = now + kRetryClocks;
            }
        } else {
            wanted_.store(false, std::memory_order_release);
            hold_changes();
            if (now >= next_retry) {
                next_retry = now + kRetryClocks;
                QuietStderr quiet;
                if (init_audio(why) && !open_device(why))
                    SDL_QuitSubSystem(SDL_INIT_AUDIO);
            }
        }
    }
}

SdlToneOutput::~SdlToneOutput()
{
    {
        std::lock_guard lock(wake_mutex_);
        stopping_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
    if (keeper_.joinable())
        keeper_.join();
    if (state_.load(std::memory_order_acquire) == State::open) {
        auto give_up = std::chrono::steady_clock::now() + kDrainLimit;
        while (!stalled_.load(std::memory_order_acquire) &&
               stream_.renderer->rendered_until() < last_pushed_.at + kDrainClocks &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        close_device();
    }
    if (state_.load(std::memory_order_acquire) != State::lost)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlToneOutput::fill(void* self, std::uint8_t* stream, int length_bytes)
{
    auto& output = *static_cast<SdlToneOutput*>(self);
    std::span<float> out(reinterpret_cast<float*>(stream),
                         static_cast<std::size_t>(length_bytes) / sizeof(float));
    if (!output.stream_.thread_punctual) {
        // After SDL has raised the thread's priority where it may, which this keeps.
        make_thread_punctual();
        output.stream_.thread_punctual = true;
    }
    const TimerClocks callback_clocks = output.clock_.now();
    ToneRenderer& renderer = *output.stream_.renderer;
    renderer.render(out, callback_clocks);
    if (!renderer.quiet())
        output.quiet_since_.store(kNotQuiet, std::memory_order_relaxed);
    else if (output.quiet_since_.load(std::memory_order_relaxed) == kNotQuiet)
        output.quiet_since_.store(callback_clocks, std::memory_order_release);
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
        output.tap_->on_block(out, callback_clocks, renderer.figures());
}

void SdlToneOutput::schedule(SpeakerChange change)
{
    // A change to what already holds from the last change on alters nothing: leaving it out keeps
    // a program that stops the speaker again and again from filling the ring.
    if (change.divisor == last_pushed_.divisor && change.at >= last_pushed_.at)
        return;
    if (!ring_.push(change)) {
        auto give_up = std::chrono::steady_clock::now() + kRingWait;
        while (!ring_.push(change)) {
            if (std::chrono::steady_clock::now() >= give_up) {
                // The keeper closes the stuck device and tries again; this change is gone.
                stalled_.store(true, std::memory_order_release);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    last_pushed_ = change;
    if (state_.load(std::memory_order_seq_cst) == State::closed && !wanted_.exchange(true)) {
        // Taken and let go so that the keeper is either still to look at `wanted_` or waiting.
        {
            std::lock_guard lock(wake_mutex_);
        }
        wake_.notify_one();
    }
}

bool SdlToneOutput::still_ahead(TimerClocks at) const
{
    // A closed or lost device has no stream to place it on.
    std::lock_guard lock(stream_mutex_);
    return state_.load(std::memory_order_acquire) == State::open && stream_.renderer &&
           stream_.renderer->still_ahead(at);
}

bool SdlToneOutput::silent() const { return state_.load(std::memory_order_acquire) == State::lost; }

StreamFigures SdlToneOutput::figures() const
{
    std::lock_guard lock(stream_mutex_);
    StreamFigures figures = past_figures_;
    if (state_.load(std::memory_order_acquire) == State::open && stream_.renderer) {
        StreamFigures current = stream_.renderer->figures();
        figures.blocks += current.blocks;
        figures.late_changes += current.late_changes;
        figures.late_blocks += current.late_blocks;
        figures.resyncs += current.resyncs;
    }
    return figures;
}

} // namespace brimtone
