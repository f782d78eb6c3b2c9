// Sound is optional: a machine without an audio device still runs the program, silently.
#include "platform/audio/tone_output_factory.h"

#include <string>

#include "platform/audio/quiet_stderr.h"
#include "platform/audio/sdl_tone_output.h"
#include "platform/audio/silent_tone_output.h"

namespace brimtone {

std::unique_ptr<ToneOutput> open_tone_output(Clock& clock, const std::atomic<bool>& suspended)
{
    QuietStderr quiet;
    std::string why;
    if (auto output = SdlToneOutput::open(clock, why, nullptr, &suspended))
        return output;
    return std::make_unique<SilentToneOutput>();
}

std::string sound_end_note(const ToneOutput& output)
{
    const auto* device = dynamic_cast<const SdlToneOutput*>(&output);
    if (device == nullptr)
        return "no sound device could be opened; the tones were silent.";
    if (device->losses() == 0)
        return {};
    // Each line fits the 80 columns after the program's name.
    if (device->silent())
        return "the sound device was lost during the run; later tones were silent.";
    return "the sound device was lost and came back; tones meanwhile were silent.";
}

} // namespace brimtone
