// The SDL device under the device output's keeper. Of the sound outputs, SDL is known here alone.
#include "platform/audio/sdl_tone_output.h"

#include <SDL.h>

#include <cstdlib>

#include "platform/audio/pulse_client_setup.h"

namespace brimtone {
namespace {

bool init_audio(std::string& why)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return false;
    }
    return true;
}

} // namespace

SdlToneOutput::SdlToneOutput(Clock& clock, BlockTap* tap, const std::atomic<bool>* suspended)
    : DeviceToneOutput(clock, tap, suspended)
{
}

std::unique_ptr<SdlToneOutput> SdlToneOutput::open(Clock& clock, std::string& why, BlockTap* tap,
                                                   const std::atomic<bool>* suspended)
{
    // The program answers its signals itself; SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Brimtone");
    // SDL 2.26 has no hint for a sound server's buffer and asks a PulseAudio server for one block
    // only; libpulse's own variable sets it.
    setenv("PULSE_LATENCY_MSEC", std::to_string(kServerBufferMs).c_str(), 0);
    keep_pulse_client_from_writing();
    if (!init_audio(why))
        return nullptr;
    // A retry after a loss starts the same driver again, not whichever answers first.
    if (const char* driver = SDL_GetCurrentAudioDriver())
        SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
    std::unique_ptr<SdlToneOutput> output(new SdlToneOutput(clock, tap, suspended));
    if (!output->open_device(why)) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    output->set_state(State::open);
    output->start_keeper();
    return output;
}

SdlToneOutput::~SdlToneOutput() { finish(); }

bool SdlToneOutput::open_device(std::string& why)
{
    begin_stream();
    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRateHz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = kBlockFrames;
    wanted.callback = &SdlToneOutput::fill;
    wanted.userdata = this;
    // No changes allowed: SDL converts to what the device takes, outside the callback.
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        why = SDL_GetError();
        end_stream();
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlToneOutput::close_device()
{
    if (device_ != 0)
        SDL_CloseAudioDevice(device_);
    device_ = 0;
    end_stream();
}

void SdlToneOutput::rest_device()
{
    close_device();
    set_state(State::resting);
    ask_again_if_changes_wait();
}

bool SdlToneOutput::wake_device(std::string& why) { return open_device(why); }

bool SdlToneOutput::device_failed() { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

bool SdlToneOutput::restart_library(std::string& why) { return init_audio(why); }

void SdlToneOutput::stop_library() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

void SdlToneOutput::fill(void* self, std::uint8_t* stream, int length_bytes)
{
    std::span<float> out(reinterpret_cast<float*>(stream),
                         static_cast<std::size_t>(length_bytes) / sizeof(float));
    static_cast<SdlToneOutput*>(self)->render(out);
}

} // namespace brimtone
