// The hand-over of the speaker's timeline from the program thread to the audio callback: a
// lock-free ring of divisor changes, the mapping of the timer clock onto a device's sample clock
// (estimated from the callbacks where the device tells nothing, taken from the sound server's own
// account where it does), and the renderer that keeps the stream a fixed lag behind the clock, so
// that a change scheduled for the present is known before its samples are made. Nothing here
// touches a device.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/timer_clock.h"
#include "console/tone_output.h"
#include "platform/audio/sample_clock.h"
#include "platform/audio/tone_synth.h"

namespace brimtone {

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
    // Readable from any thread.
    bool empty() const
    {
        return popped_.load(std::memory_order_seq_cst) == pushed_.load(std::memory_order_seq_cst);
    }

private:
    static_assert(std::atomic<std::size_t>::is_always_lock_free);
    std::array<SpeakerChange, kCapacity> slots_{};
    // Counts of changes ever popped and pushed; each is written by one side only.
    std::atomic<std::size_t> popped_{0};
    std::atomic<std::size_t> pushed_{0};
};

// Where the stream's samples stand on the monotonic clock. SDL tells nothing of the device's
// playback position, so it is estimated from the callbacks: each one runs when the device wants
// the next block, so the clock at a callback, less the lag, is where that block should stand.
// Those readings jitter by milliseconds; a tracking filter follows their level and drift, and the
// anchor follows the filter by at most one timer clock per block (with 2 ms blocks a rate change
// of about 420 parts per million at most, far below what an ear tells), so pitch stays exact while
// the device's and the system's clocks drift apart. While the speaker is silent the anchor goes
// straight to the estimate, which no one can hear; while it sounds, only a large error (an audio
// thread held up, a device far off its rate) moves the anchor at once.
class StreamClock {
public:
    enum class Stream { silent, sounding };

    // The anchor is left alone while the filtered error stays within this: a reading's jitter
    // then moves nothing.
    static constexpr TimerClocks kDeadbandClocks = kTimerHz / 2000;
    // The stream jumps to the estimate when it stands further behind than this (its sound would
    // come late) or further ahead than the ahead limit (changes would reach it after their moment).
    static constexpr TimerClocks kBehindLimitClocks = kTimerHz * 6 / 1000;
    static constexpr TimerClocks kAheadLimitClocks = kTimerHz * 2 / 1000;
    // A single reading this far behind means the audio thread was held up: the stream jumps back
    // to the clock at once instead of waiting for the filter.
    static constexpr TimerClocks kStallClocks = kTimerHz * 25 / 1000;

    explicit StreamClock(TimerClocks lag_clocks) : lag_clocks_(lag_clocks) {}

    // The next block sets the anchor again, as the first did; the drift and the count of jumps stay.
    void restart();

    // Places the block that begins at stream sample `first_sample`, its callback running at
    // `now_clocks`; the first call sets the anchor. `stream` says whether anything sounds at the
    // block's start. Returns where the block stands.
    SampleBlock follow(TimerClocks now_clocks, std::int64_t first_sample, Stream stream);

    TimerClocks anchor_clocks() const { return anchor_clocks_; }
    // How far the estimate of where the stream should stand lies ahead of the anchor.
    double error_clocks() const { return error_clocks_; }
    // Jumps made while the speaker sounded, each a piece of the timeline skipped or played twice.
    std::uint64_t resyncs() const { return resyncs_; }

private:
    TimerClocks lag_clocks_ = 0;
    bool started_ = false;
    TimerClocks anchor_clocks_ = 0;
    // The filter's estimate of the reading's error against the anchor, and of its drift per
    // stream sample; the stream sample of the last reading.
    double error_clocks_ = 0.0;
    double drift_clocks_per_sample_ = 0.0;
    std::int64_t last_sample_ = 0;
    // Readings taken into the filter since the first.
    std::int64_t readings_ = 0;
    std::uint64_t resyncs_ = 0;
};

// Where the stream's samples stand on the monotonic clock, by the sound server's own account: each
// reading says when the stream's sample 0 would be heard at the sink's rate (the read index less
// the sink's latency, at the moment the server took them). The sink runs at its nominal rate, so
// the anchor stays where it was set while anything sounds: the pitch is exactly the stream's rate,
// whatever the readings' jitter. The anchor is set anew while the speaker is silent, a lag and the
// deepest the server's buffer has lately been behind the moment the sink plays, so that a change
// for the present reaches the callback in time however full the server keeps its buffer. A sink
// whose clock drifts from the monotonic clock is followed only once the drift has built up past a
// slack, and then by a clock every other block, faster than any card drifts.
class ServerStreamClock {
public:
    // While sounding, the stream jumps to where it should stand when it stands further behind than
    // this (its sound comes late) or further ahead than the ahead limit (changes come late).
    static constexpr TimerClocks kBehindLimitClocks = kTimerHz * 6 / 1000;
    static constexpr TimerClocks kAheadLimitClocks = kTimerHz * 2 / 1000;
    // A drift is followed only past this, so that a steady tone of many seconds keeps its pitch to
    // the part per million on a sink that drifts by a hundred.
    static constexpr TimerClocks kDriftSlackClocks = kTimerHz * 3 / 2000;
    // Readings that move away faster than this have stepped, not drifted.
    static constexpr double kMostDriftPpm = 300.0;
    // How many of the latest readings are kept: each is late by what the server took to answer
    // after it looked, never early, so the earliest of them is the truest.
    static constexpr std::size_t kReadings = 8;

    explicit ServerStreamClock(TimerClocks lag_clocks) : lag_clocks_(lag_clocks) {}

    // A reading taken at `now_clocks`: the server puts the stream's sample 0 at
    // `sample0_heard_clocks` (a fraction of a clock included), and holds at most `deepest_clocks`
    // of the stream ahead of the sink's output (its target length and its sink's latency).
    void take_reading(double sample0_heard_clocks, TimerClocks now_clocks, double deepest_clocks);
    // A reading has come since the stream (re)started: blocks can be placed.
    bool placed() const { return reading_count_ > 0; }
    // The stream was held still: readings from before say nothing of it now, and the next block
    // sets the anchor again, uncounted. What the buffer's depth was stays.
    void restart();
    // Places the block that begins at stream sample `first_sample`, rendered at `now_clocks`;
    // only once placed(). `stream` says whether anything sounds at the block's start, and
    // `first_change_clocks` is the moment of the first change still to render.
    SampleBlock follow(TimerClocks now_clocks, std::int64_t first_sample, StreamClock::Stream stream,
                       TimerClocks first_change_clocks);

    // The sink's clock against the monotonic clock, in parts per million (positive: the sink is
    // fast), from the readings since the stream last started.
    double drift_ppm() const;
    // How deep the server's buffer has lately been, from the callback to the sink's output.
    double depth_clocks() const { return depth_clocks_; }
    std::uint64_t resyncs() const { return resyncs_; }

private:
    // Where the readings put sample 0: the earliest of the latest few.
    double sample0_heard_clocks() const;

    TimerClocks lag_clocks_ = 0;
    std::array<double, kReadings> readings_{};
    std::size_t reading_count_ = 0;
    // The first reading since the stream started, for the drift.
    double first_reading_clocks_ = 0.0;
    TimerClocks first_reading_at_ = 0;
    double last_reading_clocks_ = 0.0;
    TimerClocks last_reading_at_ = 0;
    bool started_ = false;
    TimerClocks anchor_clocks_ = 0;
    // Where the readings put sample 0 when the anchor was last set, moved with it since: how far
    // they have gone from it is the sink's drift while the anchor stayed.
    double locked_sample0_clocks_ = 0.0;
    TimerClocks locked_at_clocks_ = 0;
    double depth_clocks_ = 0.0;
    bool depth_known_ = false;
    // Blocks since the last step that followed a drift.
    int blocks_since_step_ = 0;
    std::uint64_t resyncs_ = 0;
};

// What the audio thread has seen of the stream so far.
struct StreamFigures {
    std::uint64_t blocks = 0;
    // Changes that reached the callback after their moment had been rendered; each still sounds,
    // at the start of the next block.
    std::uint64_t late_changes = 0;
    // Blocks that rendered at least one change late.
    std::uint64_t late_blocks = 0;
    // Jumps of the stream to the clock while the speaker sounded.
    std::uint64_t resyncs = 0;
    // Placed by the server: its sink against the monotonic clock, and how deep its buffer lately
    // was from the callback to the sink's output, as the stream last saw them.
    double drift_ppm = 0.0;
    double depth_clocks = 0.0;
};

// How a renderer places its blocks on the clock: by the callbacks' moments, or by the readings a
// sound server gives of where its stream stands.
enum class Placement { by_callbacks, by_server };

// The audio callback's side: takes changes off the ring, keeps those still ahead, places each
// block on the clock and has the synth render it.
class ToneRenderer {
public:
    // The stream renders the moment `lag_clocks` behind the clock, so that a change the program
    // schedules for its present has reached the callback before the samples of that moment.
    ToneRenderer(ChangeRing& ring, ToneSynth& synth, TimerClocks lag_clocks,
                 Placement placement = Placement::by_callbacks)
        : ring_(ring), synth_(synth), placement_(placement), clock_(lag_clocks), server_clock_(lag_clocks)
    {
    }

    // Takes changes held while no device ran, before the first block; they are in time order.
    void prime(std::span<const SpeakerChange> changes);
    // The stream was held still (a paused device) and its next block takes its place on the
    // clock anew, as the first did; not while a block renders.
    void resume();
    // Renders the next block; `now_clocks` is the clock as the callback runs. Placed by the server,
    // blocks before its first reading are silence, their changes kept for later.
    void render(std::span<float> out, TimerClocks now_clocks);
    // Placed by the server: a reading as ServerStreamClock takes it; callback side only.
    void take_reading(double sample0_heard_clocks, TimerClocks now_clocks, double deepest_clocks)
    {
        server_clock_.take_reading(sample0_heard_clocks, now_clocks, deepest_clocks);
    }
    bool placed() const { return server_clock_.placed(); }

    // Nothing sounds after the last block and nothing waits to: callback side only.
    bool quiet() const { return divisor_ == 0 && pending_count_ == 0; }
    // The moment up to which the stream has been rendered; readable from any thread.
    TimerClocks rendered_until() const { return rendered_until_.load(std::memory_order_acquire); }
    // A change at `at` taken by the next block would still sound at its moment: the stream runs
    // on the clock and has not been rendered past it. Readable from any thread.
    bool still_ahead(TimerClocks at) const
    {
        return running_.load(std::memory_order_acquire) && at >= rendered_until();
    }
    // Readable from any thread.
    StreamFigures figures() const;

private:
    void take(SpeakerChange change);

    // A new stream's first callbacks come back to back while they fill the sound server's buffer,
    // a buffer ahead of where the stream runs once it is full: a clock anchored on them would
    // jump back over what it has just played. Those blocks are silence, and the clock starts at
    // the first callback that comes a while after the one before, but never later than this
    // (a server's buffer of 30 ms in blocks of 2 ms).
    static constexpr TimerClocks kFillingClocks = kTimerHz / 1000;
    static constexpr std::uint64_t kMostFillingBlocks = 16;

    // Changes still ahead of the stream, in time order, no two in a row alike. The speaker keeps
    // them within a few tones of the present, so they are one per fast tick of the lag at most;
    // this leaves a wide margin.
    static constexpr std::size_t kPendingCapacity = 256;

    ChangeRing& ring_;
    ToneSynth& synth_;
    Placement placement_;
    StreamClock clock_;
    ServerStreamClock server_clock_;
    std::array<SpeakerChange, kPendingCapacity> pending_{};
    std::size_t pending_count_ = 0;
    // The divisor in force after the last rendered block.
    std::uint16_t divisor_ = 0;
    std::int64_t next_sample_ = 0;
    // The buffer's filling is over and the stream runs on the clock; written by the callback.
    std::atomic<bool> running_{false};
    TimerClocks last_callback_clocks_ = 0;
    std::atomic<TimerClocks> rendered_until_{0};
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::uint64_t> late_changes_{0};
    std::atomic<std::uint64_t> late_blocks_{0};
    std::atomic<std::uint64_t> resyncs_{0};
    std::atomic<double> drift_ppm_{0.0};
    std::atomic<double> depth_clocks_{0.0};
};

// Sees every block as it leaves the callback, for measurements. Runs on the audio thread: it must
// neither lock nor allocate.
class BlockTap {
public:
    virtual ~BlockTap() = default;
    // `callback_clocks` is the clock as the callback began; `out` is what it hands the device;
    // `figures` count the stream up to and with this block.
    virtual void on_block(std::span<const float> out, TimerClocks callback_clocks,
                          const StreamFigures& figures) = 0;
};

} // namespace brimtone
