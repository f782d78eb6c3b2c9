// The speaker through an SDL2 audio device: the program thread hands its changes over the
// timeline's ring, and the device's callback renders them through the band-limited synth.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "console/clock.h"
#include "console/tone_output.h"
#include "platform/audio/timeline_handover.h"
#include "platform/audio/tone_synth.h"

namespace brimtone {

class SdlToneOutput final : public ToneOutput {
public:
    // From a change's moment to its first sample leaving the callback: the renderer's lag and the
    // synth's own latency together.
    static constexpr TimerClocks kLagClocks = kTimerHz / 100;
    // 5 ms at 48 kHz: short enough for the lag to cover a whole block with room for the callback's
    // jitter, and a whole number of milliseconds, which SDL's timer-paced drivers keep best.
    static constexpr int kBufferFrames = 240;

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
    bool silent() const override;
    StreamFigures figures() const { return renderer_.figures(); }

private:
    SdlToneOutput(Clock& clock, std::unique_ptr<ToneSynth> synth, TimerClocks render_lag_clocks,
                  BlockTap* tap, const std::atomic<bool>* suspended);
    // Opens the device for this output and starts it; false with SDL's reason in `why`.
    bool open_device(std::string& why);
    static void fill(void* self, std::uint8_t* stream, int length_bytes);

    Clock& clock_;
    ChangeRing ring_;
    std::unique_ptr<ToneSynth> synth_;
    ToneRenderer renderer_;
    BlockTap* tap_ = nullptr;
    const std::atomic<bool>* suspended_ = nullptr;
    // The output's gain, which fades to silence while the program is stopped; audio thread only.
    float gain_ = 1.0f;
    std::uint32_t device_ = 0;
    SpeakerChange last_pushed_{};
    // Set when the audio thread stopped taking changes: the program goes on without sound.
    bool lost_ = false;
};

} // namespace brimtone
