// Sound is optional: a machine without an audio device still runs the program, silently.
#include "platform/audio/tone_output_factory.h"

#include <cstdlib>
#include <string_view>

#include "platform/audio/pipewire_tone_output.h"
#include "platform/audio/pulse_tone_output.h"
#include "platform/audio/quiet_stderr.h"
#include "platform/audio/sdl_tone_output.h"
#include "platform/audio/silent_tone_output.h"

namespace brimtone {
namespace {

// A PulseAudio server is talked to directly unless the user has named SDL another driver.
bool pulse_first()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || driver[0] == '\0' || std::string_view(driver) == "pulseaudio";
}

} // namespace

std::unique_ptr<ToneOutput> open_tone_output(Clock& clock, const std::atomic<bool>& suspended)
{
    QuietStderr quiet;
    std::string why;
    if (pulse_first()) {
        bool unanswered = false;
        if (auto output = PulseToneOutput::open(clock, why, nullptr, &suspended, &unanswered)) {
            // PipeWire's PulseAudio server answers each request for samples from its main loop and
            // holds three quanta of the stream; a stream of PipeWire's own is asked by the graph as
            // it runs, on a thread of the priority a desktop gives its sound.
            if (output->on_pipewire()) {
                std::string native_why;
                if (auto native = PipeWireToneOutput::open(clock, native_why, nullptr, &suspended))
                    return native;
            }
            return output;
        }
        // SDL would wait on the same server for half a minute, and ALSA's plugin for it as long
        // again, before the title could show.
        if (unanswered)
            return std::make_unique<SilentToneOutput>(SilentToneOutput::Why::server_unanswered);
    }
    if (auto output = SdlToneOutput::open(clock, why, nullptr, &suspended))
        return output;
    return std::make_unique<SilentToneOutput>();
}

} // namespace brimtone
