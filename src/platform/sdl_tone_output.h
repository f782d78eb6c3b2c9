// The speaker through an SDL2 audio device. The program thread hands divisor changes over a
// lock-free ring; the audio callback renders the timeline a fixed lag behind the clock, so a change
// scheduled for the present is always known before its samples are made.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/tone_output.h"

namespace brimtone {

inline constexpr int kSampleRateHz = 48000;

// Where the samples of a stream stand on the timer clock: sample n of the stream at
// anchor_clocks + n * 1193180 / 48000, by the exact ratio, so nothing drifts.
struct SampleBlock {
    TimerClocks anchor_clocks = 0;
    std::int64_t first_sample = 0;

    // The moment of the block's sample `offset` (rounded down to a whole timer clock).
    TimerClocks clocks_at(std::int64_t offset) const;
};

// The seam between the timeline and the waveform.
class ToneSynth {
public:
    virtual ~ToneSynth() = default;

    // Fills `out` with the samples of `block`. `changes` are in time order and each takes effect
    // at its moment; a change before the block's first sample takes effect at once. Called from
    // the audio callback: must neither lock nor allocate.
    virtual void render(std::span<float> out, const SampleBlock& block,
                        std::span<const SpeakerChange> changes) = 0;
};

// A square wave averaged over each sample period, with a short ramp where sound starts or stops so
// that neither clicks. Pitches above about 20 kHz (the rest's divisor among them) are silence.
class SquareSynth final : public ToneSynth {
public:
    void render(std::span<float> out, const SampleBlock& block,
                std::span<const SpeakerChange> changes) override;

private:
    void apply(std::uint16_t divisor);

    // The divisor whose wave runs: the last audible one, kept while the ramp fades it out.
    TimerClocks wave_divisor_ = 0;
    TimerClocks phase_clocks_ = 0;
    bool audible_ = false;
    float gain_ = 0.0f;
};

// Divisor changes from the program thread (the only producer) to the audio callback (the only
// consumer), without locks.
class ChangeRing {
public:
    // The speaker sets at most two changes per fast tick (about 1165 a second) while the callback
    // empties the ring every few milliseconds, so this holds close to a second of changes from an
    // audio thread that is held up.
    static constexpr std::size_t kCapacity = 1024;

    // False when the ring is full.
    bool push(SpeakerChange change);
    bool pop(SpeakerChange& change);

private:
    static_assert(std::atomic<std::size_t>::is_always_lock_free);
    std::array<SpeakerChange, kCapacity> slots_{};
    // Counts of changes ever popped and pushed; each is written by one side only.
    std::atomic<std::size_t> popped_{0};
    std::atomic<std::size_t> pushed_{0};
};

// The audio callback's side: takes changes off the ring, keeps those still ahead, holds the stream
// a fixed lag behind the clock and has the synth render each block.
class ToneRenderer {
public:
    // The stream renders the moment this far behind the clock, so that a change the program
    // schedules for its present has reached the callback before the samples of that moment.
    static constexpr TimerClocks kLagClocks = kTimerHz / 50;

    ToneRenderer(ChangeRing& ring, ToneSynth& synth) : ring_(ring), synth_(synth) {}

    // Renders the next block; `now_clocks` is the clock as the callback runs.
    void render(std::span<float> out, TimerClocks now_clocks);
    // The moment up to which the stream has been rendered; readable from any thread.
    TimerClocks rendered_until() const { return rendered_until_.load(std::memory_order_acquire); }

private:
    void take(SpeakerChange change);
    void follow_clock(TimerClocks now_clocks);

    // Changes still ahead of the stream, in time order, no two in a row alike. The speaker keeps
    // them within a few tones of the present, so they are one per fast tick of the lag at most;
    // this leaves a wide margin.
    static constexpr std::size_t kPendingCapacity = 256;

    ChangeRing& ring_;
    ToneSynth& synth_;
    std::array<SpeakerChange, kPendingCapacity> pending_{};
    std::size_t pending_count_ = 0;
    // The divisor in force after the last rendered block.
    std::uint16_t divisor_ = 0;
    SampleBlock block_{};
    bool started_ = false;
    std::atomic<TimerClocks> rendered_until_{0};
};

class SdlToneOutput final : public ToneOutput {
public:
    // Opens the default SDL audio device, or returns null with the reason in `why`. `clock` is
    // read from the audio thread, so it must be safe to read from any thread.
    static std::unique_ptr<SdlToneOutput> open(Clock& clock, std::string& why);
    ~SdlToneOutput() override;
    SdlToneOutput(const SdlToneOutput&) = delete;
    SdlToneOutput& operator=(const SdlToneOutput&) = delete;

    void schedule(SpeakerChange change) override;
    bool silent() const override;

private:
    explicit SdlToneOutput(Clock& clock) : clock_(clock) {}
    static void fill(void* self, std::uint8_t* stream, int length_bytes);

    Clock& clock_;
    ChangeRing ring_;
    SquareSynth synth_;
    ToneRenderer renderer_{ring_, synth_};
    std::uint32_t device_ = 0;
    SpeakerChange last_pushed_{};
    // Set when the audio thread stopped taking changes: the program goes on without sound.
    bool lost_ = false;
};

} // namespace brimtone
