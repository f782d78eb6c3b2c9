// What the outputs on a sound device share, whatever the device: the program thread hands its
// changes over the timeline's ring, the audio thread renders them through the band-limited synth,
// and a keeper thread rests the device while nothing sounds, wakes it for the next tone, and
// opens it again when it was lost, so that a restarted sound server is heard again. A device
// output says only how its device is opened, rested, woken and closed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "console/clock.h"
#include "console/tone_output.h"
#include "platform/audio/timeline_handover.h"
#include "platform/audio/tone_synth.h"

namespace brimtone {

class DeviceToneOutput : public ToneOutput {
public:
    // From a change's moment to its first sample leaving the audio thread: the renderer's lag and
    // the synth's own latency together. It must cover a whole block and the stream clock's ahead
    // limit (checked where the renderer is made). Beyond that it is how late the program thread
    // may wake from its wait for a tone's release and still queue the next tone back to back
    // (ToneOutput::still_ahead): under one busy process per core a host held it up 6.5 ms once in
    // ten minutes, past what 5 ms covered.
    static constexpr TimerClocks kLagClocks = kTimerHz * 7 / 1000;
    // 2 ms at 48 kHz, a whole number of milliseconds, which SDL's timer-paced drivers keep best.
    // Blocks of 5 ms needed a lag of 10 ms.
    static constexpr int kBlockFrames = 96;
    // What a sound server holds of the stream, the sink's own latency within it. On a busy machine
    // the audio thread is now and then 10 ms late: under one busy process per core, with 14 ms the
    // sink ran dry for a block 2 to 4 times in five minutes, with 18 ms never in fifteen, and a tone
    // comes 2 ms later than with 14.
    static constexpr int kServerBufferMs = 18;
    // Nothing sounding this long, the device rests: a stream that plays silence costs a core's
    // percent or more through a sound server.
    static constexpr TimerClocks kIdleClocks = kTimerHz;
    // The name of the thread that renders the samples, where the device's library lets it be named.
    static constexpr const char* kAudioThreadName = "brimtone-sound";
    // A lost device is tried again this often.
    static constexpr TimerClocks kRetryClocks = kTimerHz;
    // How long the end of a run waits for the keeper to let go of the device. A quit is answered
    // within it, while a device that a stopped sound server holds in its open or close (half a
    // minute, or for good) is left to the process's end.
    static constexpr std::chrono::milliseconds kLetGoLimit{150};

    ~DeviceToneOutput() override;
    DeviceToneOutput(const DeviceToneOutput&) = delete;
    DeviceToneOutput& operator=(const DeviceToneOutput&) = delete;

    void schedule(SpeakerChange change) final;
    bool still_ahead(TimerClocks at) const final;
    // True while the device is lost and not yet back.
    bool silent() const final;
    std::string end_note() const final;
    // The keeper lets go of the device, a stop already scheduled heard first, within kLetGoLimit;
    // nothing may be scheduled after it.
    void fall_silent() final;
    bool held_up() const final { return held_up_; }
    // The figures of every stream so far together.
    StreamFigures figures() const;
    // How often the device was lost while running.
    std::uint64_t losses() const { return losses_.load(std::memory_order_acquire); }
    // The device plays now (it rests while nothing sounds).
    bool device_open() const { return state_.load(std::memory_order_acquire) == State::open; }

protected:
    enum class State { open, resting, lost };

    // `clock` is read from the audio thread, so it must be safe to read from any thread; so must
    // `tap`, when given, which must outlive the output. While `suspended` (when given) holds, the
    // output fades to silence: the program is stopped and cannot cut a tone off. `placement` says
    // whether the device tells where its stream stands (take_reading) or the callbacks must.
    DeviceToneOutput(Clock& clock, BlockTap* tap, const std::atomic<bool>* suspended,
                     Placement placement = Placement::by_callbacks);

    // The device's side, all called from the keeper thread (open_device also before it starts).
    // Opens the device with a new stream (begin_stream) and starts it; false with the reason.
    virtual bool open_device(std::string& why) = 0;
    // Stops and closes the device; its stream ends (end_stream).
    virtual void close_device() = 0;
    // Nothing has sounded for a while: the device stops asking for samples, and the state is
    // `resting`, unless a change came meanwhile.
    virtual void rest_device() = 0;
    // A change came while resting: the device plays again; false when it cannot.
    virtual bool wake_device(std::string& why) = 0;
    // The device stopped on its own (a sound server went away).
    virtual bool device_failed() = 0;
    // Gets the device's library ready again after a loss; false when it cannot yet.
    virtual bool restart_library(std::string& why) = 0;
    // After a loss: the library is given up.
    virtual void stop_library() = 0;

    // Starts the keeper; a device output starts it once its device is open, or at rest.
    void start_keeper();
    // A new stream's renderer and synth, primed with the changes held meanwhile; no audio thread
    // may render meanwhile.
    void begin_stream();
    // The stream's figures go into the totals; no audio thread may render meanwhile.
    void end_stream();
    // The audio thread's block, `out` whole.
    void render(std::span<float> out);
    // Audio thread only, placed by the server: `age_clocks` ago the server had taken the stream up
    // to sample `read_sample`, and its sink held `sink_latency_clocks` of sound before the output;
    // it keeps `target_samples` of the stream buffered.
    void take_reading(std::int64_t read_sample, double sink_latency_clocks, TimerClocks age_clocks,
                      std::int64_t target_samples);
    // A reading has come since the stream began or last rested; audio thread only.
    bool placed() const { return stream_.renderer->placed(); }
    Clock& clock() const { return clock_; }
    // A stream that rested takes its place on the clock anew at its next block; no audio thread
    // may render meanwhile.
    void resume_stream();
    // Nothing sounds, nothing waits in the ring or the stream, and it has been so for the idle
    // time; no audio thread may render meanwhile.
    bool idle_now() const;
    // Changes wait in the ring: after the state went to `resting`, one may have come too late to
    // ask for the device, and the keeper is asked here instead.
    void ask_again_if_changes_wait();
    // First thing in a device output's destructor: the keeper stops, however long that takes, and
    // unless it has let go of the device already, a stop already scheduled is heard and the
    // device and its library go.
    void finish();
    void set_state(State state) { state_.store(state, std::memory_order_seq_cst); }
    State state() const { return state_.load(std::memory_order_acquire); }

private:
    // One device's stream: its own synth and clock mapping, as its samples count anew.
    struct Stream {
        std::unique_ptr<ToneSynth> synth;
        std::unique_ptr<ToneRenderer> renderer;
        // Each stream's audio thread is made punctual at its first block.
        bool thread_punctual = false;
    };

    void keep();
    // Stops the keeper, which lets go of the device on its way out: false when it has not ended
    // within `limit` (when given), and is left to go on.
    bool stop_keeper(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // The device's end: a stop already scheduled is heard, and the device and its library go. On
    // the keeper's thread once it has started.
    void let_go();
    // Takes the ring's changes while no stream does, then those that overflowed it, keeping what
    // is still to sound.
    void hold_changes();
    // Adds `change` to `changes` as the timeline takes it: it replaces every change at or after
    // its own moment.
    static void add_change(std::vector<SpeakerChange>& changes, SpeakerChange change);
    // Program thread: keeps a change the ring has no room for.
    void overflow(SpeakerChange change);
    void lose();
    // After a loss: the library and the device again, the stream primed with what is held.
    void reopen();
    // Waits, up to a limit, until the stream has rendered a while past the last change, so that
    // a stop has reached the device before it goes.
    void await_last_change();

    Clock& clock_;
    TimerClocks render_lag_clocks_ = 0;
    Placement placement_ = Placement::by_callbacks;
    ChangeRing ring_;
    BlockTap* tap_ = nullptr;
    const std::atomic<bool>* suspended_ = nullptr;
    // Replaced by the keeper only while no audio thread renders.
    Stream stream_;
    std::atomic<State> state_{State::resting};
    // The audio thread's clock when the stream last fell quiet; kNotQuiet while it sounds.
    static constexpr TimerClocks kNotQuiet = INT64_MAX;
    std::atomic<TimerClocks> quiet_since_{kNotQuiet};
    // The output's gain, which fades to silence while the program is stopped; audio thread only.
    float gain_ = 1.0f;

    // Program thread only.
    SpeakerChange last_pushed_{};
    // Set by the program thread when the ring stayed full: the audio thread stopped taking changes.
    std::atomic<bool> stalled_{false};
    // While the ring is full and no stream empties it (the keeper waits on a device that does not
    // open), the program thread keeps its changes here instead of waiting: only the latest ones,
    // as a silent device loses the rest, but the last one always, so that a tone cut off meanwhile
    // stays cut off. The keeper takes them after the ring, while no stream renders.
    std::mutex overflow_mutex_;
    std::vector<SpeakerChange> overflow_;
    std::atomic<bool> overflowing_{false};

    // Keeper thread only: changes taken off the ring while no stream did.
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
    // Set where the device was let go of: by the keeper, read after it ended.
    bool let_go_ = false;
    std::mutex ended_mutex_;
    std::condition_variable ended_;
    bool keeper_ended_ = false;
    // Program thread only: the keeper did not end within the limit at the run's end.
    bool held_up_ = false;
};

} // namespace brimtone
