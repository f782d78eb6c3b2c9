// The PC speaker output checked through a stand-in device: a file or pipe that receives the input
// events the kernel would get, each stamped with the monotonic time it was written, read back and
// set beside the timeline of changes the output was given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/tone_output.h"

namespace brimtone::testing {

struct SpeakerEvent {
    // The monotonic time the event was written, in nanoseconds (to the microsecond).
    std::int64_t written_ns = 0;
    // The SND_TONE value; 0 is silence.
    std::int32_t hz = 0;
};

// The events in `bytes`; throws when they are not whole EV_SND / SND_TONE events.
std::vector<SpeakerEvent> parse_speaker_events(const std::string& bytes);
std::vector<SpeakerEvent> read_speaker_events(const std::string& path);

// The Hz an event carries for the divisor a program frequency gives.
std::int32_t event_hz_for_frequency(int freq_hz);

// The nanosecond of the monotonic clock at which a timer-clock moment falls.
std::int64_t moment_ns(TimerClocks at);

// A regular file in /tmp to name as the speaker's device, removed with the object; the program
// writes its events into it.
class SpeakerDeviceFile {
public:
    SpeakerDeviceFile();
    ~SpeakerDeviceFile();
    SpeakerDeviceFile(const SpeakerDeviceFile&) = delete;
    SpeakerDeviceFile& operator=(const SpeakerDeviceFile&) = delete;
    const std::string& path() const { return path_; }
    std::vector<SpeakerEvent> events() const { return read_speaker_events(path_); }

private:
    std::string path_;
};

// Passes every change on to an output and keeps them, so that what the output was asked to do can
// be set beside what the device received.
class RecordingToneOutput final : public ToneOutput {
public:
    explicit RecordingToneOutput(ToneOutput& output) : output_(output) {}
    void schedule(SpeakerChange change) override;
    bool silent() const override { return output_.silent(); }

    // The changes as they take effect: each replaces those at or after its moment, and one that
    // changes nothing from the start's silence or from the change before is left out.
    std::vector<SpeakerChange> timeline() const;

private:
    ToneOutput& output_;
    std::vector<SpeakerChange> scheduled_;
};

// Where each change of the timeline was written: the event that carries it, lined up in order.
struct ChangeLateness {
    SpeakerChange change;
    std::int64_t late_ns = 0;
};

// Lines the events (after the output's opening silence) up with the timeline; empty with the
// reason in `why` when they do not carry the timeline's changes in order.
std::vector<ChangeLateness> line_up(const std::vector<SpeakerChange>& timeline,
                                    const std::vector<SpeakerEvent>& events, std::string& why);

} // namespace brimtone::testing
