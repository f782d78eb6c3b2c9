// The speaker through the machine's own beeper. The program thread hands divisor changes over a
// short list; a thread of the output's own sleeps to each change's moment on the monotonic clock
// (a timerfd, absolute, so lateness never adds up) and tells the device. The signal handlers can
// silence the device at any moment, and wake the output again after a stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "console/tone_output.h"
#include "platform/speaker/speaker_device.h"

namespace brimtone {

class SpeakerToneOutput final : public ToneOutput {
public:
    // Takes the device over; only one output at a time answers the handlers. Moments are timer
    // clocks of the system's monotonic clock, as MonotonicClock counts them.
    explicit SpeakerToneOutput(SpeakerDevice device);
    // Falls silent, then closes the device.
    ~SpeakerToneOutput() override;
    SpeakerToneOutput(const SpeakerToneOutput&) = delete;
    SpeakerToneOutput& operator=(const SpeakerToneOutput&) = delete;

    void schedule(SpeakerChange change) override;
    // True once a write to the device failed: later tones are not heard.
    bool silent() const override;
    // Stops the output's thread and silences the device; a device that takes no silence then is
    // lost as well. Later calls do nothing.
    void fall_silent() override;
    // Names the device and what made it lost, when it was.
    std::string end_note() const override;
    const std::string& device_path() const { return device_.path; }

private:
    void run();
    // Tells the device the divisor the timeline wants, unless it holds it already.
    void bring_device_up_to_date();
    void wake();
    // Records that the device took no write, for `error` (an errno value).
    void lose(int error);

    SpeakerDevice device_;
    int wake_fd_ = -1;
    int timer_fd_ = -1;
    std::mutex mutex_;
    // Changes not yet due, in time order; guarded by mutex_, as is closing_.
    std::deque<SpeakerChange> pending_;
    bool closing_ = false;
    bool fallen_silent_ = false;
    // Written before lost_ is set, and never after.
    int lost_error_ = 0;
    std::atomic<bool> lost_{false};
    // The output thread's own: the divisor the timeline wants, and what the device was told.
    std::uint16_t wanted_ = 0;
    std::uint16_t on_device_ = 0;
    std::thread thread_;
};

// Opens the speaker named by `device`, or finds one when it is empty; null with one line in `why`
// naming the device and what would make it usable.
std::unique_ptr<SpeakerToneOutput> open_speaker_output(const std::string& device, std::string& why);

// For signal handlers; both are async-signal-safe and do nothing while no speaker is open.
// Silences the speaker at once and keeps it silent, also against a change the output thread is
// writing at that moment.
void silence_speaker_in_handler();
// Lets the output sound again after a stop: it sounds the tone its timeline is at.
void resume_speaker_in_handler();

} // namespace brimtone
