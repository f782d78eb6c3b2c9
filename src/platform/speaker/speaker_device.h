// Finding and opening the machine's own speaker: an input event device that can sound a tone, or
// failing that the Linux virtual console the program runs on, through KIOCSOUND.
#pragma once

#include <string>

namespace brimtone {

enum class SpeakerKind {
    // Tones are written as EV_SND / SND_TONE input events. A regular file or a pipe named as the
    // device receives the same events, which is how the output is checked without the hardware.
    event_device,
    // Tones are set with the console's KIOCSOUND ioctl.
    console,
};

struct SpeakerDevice {
    int fd = -1;
    SpeakerKind kind = SpeakerKind::event_device;
    std::string path;
};

// Opens `named`, or when it is empty the first event device with a tone, else the virtual
// console on standard input. On failure returns fd -1 and sets `why` to one line that names the
// device and what would make it usable. The fd is non-blocking and closed on exec.
SpeakerDevice open_speaker_device(const std::string& named, std::string& why);

} // namespace brimtone
