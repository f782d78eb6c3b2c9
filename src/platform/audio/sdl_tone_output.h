// The speaker through an SDL2 audio device: the program thread hands its changes over the
// timeline's ring, and the device's callback renders them through the band-limited synth. A keeper
// thread closes the device while nothing sounds, opens it again for the next tone, and reopens it
// when it was lost, so that a restarted sound server is heard again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/clock.h"
#include "console/tone_output.h"
#include "platform/audio/timeline_handover.h"
#include "platform/audio/tone_synth.h"

namespace brimtone {

class SdlToneOutput final : public ToneOutput {
public:
    // From a change's moment to its first sample leaving the callback: the renderer's lag and the
    // synth's own latency together. It must cover a whole block and the stream clock's ahead
    // limit (checked where the output opens), so a short block is a short lag.
    static constexpr TimerClocks kLagClocks = kTimerHz * 5 / 1000;
    // 2 ms at 48 kHz, a whole number of milliseconds, which SDL's timer-paced drivers keep best.
    // Blocks of 5 ms needed a lag of 10 ms.
    static constexpr int kBufferFrames = 96;
    // What a sound server holds of the stream. SDL asks a PulseAudio server for one block only,
    // and on a busy machine the server's requests come now and then 10 ms late: with 10 or 12 ms
    // a gap of a few milliseconds came every 20 s under one busy process per core, with 14 ms
    // about one a minute, and 18 ms did no better for 4 ms more latency. Set through libpulse's
    // own variable, which a user's setting overrides.
    static constexpr int kServerBufferMs = 14;
    // Nothing sounding this long, the device is closed: an open stream costs a core's percent or
    // more through a sound server while it only plays silence.
    static constexpr TimerClocks kIdleCloseClocks = kTimerHz;
    // A lost device is tried again this often.
    static constexpr TimerClocks kRetryClocks = kTimerHz;

    // Opens the default SDL audio device, or returns null with the reason in `why`. `clock` is
    // read from the audio thread, so it must be safe to read from any thread; so must `tap`, when
    // given, which must outlive the output. While `suspended` (when given) holds, the output fades
    // to silence: the program is stopped and cannot cut a tone off.
    static std::unique_ptr<SdlToneOutput> open(Clock& clock, std::string& why, BlockTap* tap = nullptr,
                                               const std::atomic<bool>* suspended = nullptr);
    ~SdlToneOutput() override;
    SdlToneOutput(const SdlToneOutput&) = delete;
    SdlToneOutput& operator=(const SdlToneOutput&) = delete;

    void schedule(SpeakerChange change) override;
    bool still_ahead(TimerClocks at) const override;
    // True while the device is lost and not yet back.
    bool silent() const override;
    // The figures of every stream opened so far together.
    StreamFigures figures() const;
    // How often the device was lost while running.
    std::uint64_t losses() const { return losses_.load(std::memory_order_acquire); }
    // The device is open now (it is closed while nothing sounds).
    bool device_open() const { return state_.load(std::memory_order_acquire) == State::open; }

private:
    enum class State { open, closed, lost };

    // One opened device's stream: its own synth and clock mapping, as its samples count anew.
    struct Stream {
        std::unique_ptr<ToneSynth> synth;
        std::unique_ptr<ToneRenderer> renderer;
        // Each device has an audio thread of its own, made punctual at its first callback.
        bool thread_punctual = false;
    };

    SdlToneOutput(Clock& clock, TimerClocks render_lag_clocks, BlockTap* tap,
                  const std::atomic<bool>* suspended);
    // Opens a device with a stream of its own, primed with the changes held meanwhile, and starts
    // it; false with SDL's reason in `why`.
    bool open_device(std::string& why);
    // Closes the device; its stream's figures go into the totals.
    void close_device();
    // Takes the ring's changes while no device does, keeping what is still to sound.
    void hold_changes();
    void keep();
    static void fill(void* self, std::uint8_t* stream, int length_bytes);

    Clock& clock_;
    TimerClocks render_lag_clocks_ = 0;
    ChangeRing ring_;
    BlockTap* tap_ = nullptr;
    const std::atomic<bool>* suspended_ = nullptr;
    // The stream of the open device; replaced by the keeper only while no callback runs.
    Stream stream_;
    std::uint32_t device_ = 0;
    std::atomic<State> state_{State::closed};
    // The callback's clock when the stream last fell quiet; kNotQuiet while it sounds.
    static constexpr TimerClocks kNotQuiet = INT64_MAX;
    std::atomic<TimerClocks> quiet_since_{kNotQuiet};
    // The output's gain, which fades to silence while the program is stopped; audio thread only.
    float gain_ = 1.0f;

    // Program thread only.
    SpeakerChange last_pushed_{};
    // Set by the program thread when the ring stayed full: the audio thread stopped taking changes.
    std::atomic<bool> stalled_{false};

    // Keeper thread only: changes taken off the ring while no device was open.
    std::vector<SpeakerChange> held_;
    std::atomic<std::uint64_t> losses_{0};
    // Held where the keeper replaces the stream and where another thread looks into it.
    mutable std::mutex stream_mutex_;
    StreamFigures past_figures_;

    std::mutex wake_mutex_;
    std::condition_variable wake_;
    std::atomic<bool> wanted_{false};
    std::atomic<bool> stopping_{false};
    std::thread keeper_;
};

} // namespace brimtone
