// Reading a stand-in speaker device back, and lining its events up with the changes asked for.
#include "support/speaker_events.h"

#include <linux/input.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "console/kernel_tone.h"

namespace brimtone::testing {

std::vector<SpeakerEvent> parse_speaker_events(const std::string& bytes)
{
    if (bytes.size() % sizeof(input_event) != 0)
        throw std::runtime_error("the device holds a part of an event");
    std::vector<SpeakerEvent> events;
    for (std::size_t offset = 0; offset < bytes.size(); offset += sizeof(input_event)) {
        // Copied out because the string's bytes need not be aligned for an input_event.
        input_event event{};
        std::memcpy(&event, bytes.data() + offset, sizeof event);
        if (event.type != EV_SND || event.code != SND_TONE)
            throw std::runtime_error("an event that is no tone");
        events.push_back({static_cast<std::int64_t>(event.input_event_sec) * 1'000'000'000 +
                              static_cast<std::int64_t>(event.input_event_usec) * 1000,
                          event.value});
    }
    return events;
}

std::vector<SpeakerEvent> read_speaker_events(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return parse_speaker_events(std::string(std::istreambuf_iterator<char>(file), {}));
}

SpeakerDeviceFile::SpeakerDeviceFile()
{
    // mkstemp writes the unique name into this array, so it has to be writable. The descriptor is
    // closed at once, as only the path is needed.
    char name[] = "/tmp/brimtone-speaker-XXXXXX";
    close(mkstemp(name));
    path_ = name;
}

SpeakerDeviceFile::~SpeakerDeviceFile() { unlink(path_.c_str()); }

std::int32_t event_hz_for_frequency(int freq_hz)
{
    return static_cast<std::int32_t>(event_tone(static_cast<std::uint16_t>(kTimerHz / freq_hz)).value);
}

std::int64_t moment_ns(TimerClocks at)
{
    // The product is taken in 128 bits so that a large clock count cannot overflow, and the
    // division rounds up: a moment between two nanoseconds becomes the later one.
    return static_cast<std::int64_t>((__int128{at} * 1'000'000'000 + kTimerHz - 1) / kTimerHz);
}

void RecordingToneOutput::schedule(SpeakerChange change)
{
    scheduled_.push_back(change);
    output_.schedule(change);
}

std::vector<SpeakerChange> RecordingToneOutput::timeline() const
{
    std::vector<SpeakerChange> kept;
    for (const SpeakerChange& change : scheduled_) {
        // Changes at 100, 200 and then 150 leave 100 and 150, since the later request cancels what
        // was due at or after its moment.
        while (!kept.empty() && kept.back().at >= change.at)
            kept.pop_back();
        kept.push_back(change);
    }
    std::vector<SpeakerChange> effective;
    std::uint16_t holds = 0;
    for (const SpeakerChange& change : kept) {
        if (change.divisor != holds)
            effective.push_back(change);
        holds = change.divisor;
    }
    return effective;
}

std::vector<ChangeLateness> line_up(const std::vector<SpeakerChange>& timeline,
                                    const std::vector<SpeakerEvent>& events, std::string& why)
{
    if (events.empty() || events.front().hz != 0) {
        why = "the device was not silenced as the output opened";
        return {};
    }
    if (events.size() - 1 < timeline.size()) {
        why =
            std::to_string(events.size() - 1) + " events for " + std::to_string(timeline.size()) + " changes";
        return {};
    }
    std::vector<ChangeLateness> lined;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        // Event 0 is the opening silence, so change 0 is looked for in event 1. Events beyond the
        // timeline's length are not examined.
        const SpeakerEvent& event = events[i + 1];
        if (event.hz != static_cast<std::int32_t>(event_tone(timeline[i].divisor).value)) {
            why = "change " + std::to_string(i) + " carries " + std::to_string(event.hz) + " Hz";
            return {};
        }
        lined.push_back({timeline[i], event.written_ns - moment_ns(timeline[i].at)});
    }
    return lined;
}

} // namespace brimtone::testing
