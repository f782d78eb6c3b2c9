// libpipewire's thread loop carries the connection, and the graph's data thread asks for each
// quantum: every call into the library from elsewhere holds the loop's lock, and the keeper holds
// the render lock where no block may render.
#include "platform/audio/pipewire_tone_output.h"

#include <pipewire/pipewire.h>
#include <pthread.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <span>

#include "platform/audio/await_unlocked.h"

namespace brimtone {
namespace {

// Plays the tone through a PipeWire stream that pulls audio. open() starts the loop thread,
// open_device() connects and waits for the stream to settle, and from then on the graph's data
// thread calls on_process(), which renders blocks and copies them out. State and error callbacks
// only set atomics, which the waits and device_failed() read. Resting and waking switch the same
// stream off and on without reconnecting. Where both locks are needed the loop's is taken before
// the render lock, and on_process() takes the render lock alone. Each wait for the server is
// limited to the two seconds set here.
constexpr auto kConnectLimit = std::chrono::seconds(2);

class LoopLock {
public:
    explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~LoopLock() { pw_thread_loop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

    // The callbacks that change what `settled` reads run on the loop's thread, which cannot
    // dispatch them while this lock is held, so the wait has to let go of it.
    template <typename Settled> bool await(Settled settled)
    {
        return await_unlocked(
            settled, [this] { pw_thread_loop_unlock(loop_); }, [this] { pw_thread_loop_lock(loop_); },
            kConnectLimit);
    }

private:
    pw_thread_loop* loop_;
};

std::int64_t monotonic_nanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is 64-bit: 5 s and 250 ns give 5'000'000'250.
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

} // namespace

// The library keeps pointers to these tables and links the hooks into its own lists, so they must
// stay at one address for as long as a listener is attached.
struct PipeWireToneOutput::Hooks {
    pw_stream_events stream_events{};
    pw_core_events core_events{};
    spa_hook stream_listener{};
    spa_hook core_listener{};
};

PipeWireToneOutput::PipeWireToneOutput(Clock& clock, BlockTap* tap, const std::atomic<bool>* suspended)
    : DeviceToneOutput(clock, tap, suspended, Placement::by_server), hooks_(std::make_unique<Hooks>()),
      block_(kBlockFrames), block_used_(kBlockFrames)
{
    hooks_->stream_events.version = PW_VERSION_STREAM_EVENTS;
    // The header declares on_state() with plain ints to do without the library's enum, so this
    // captureless lambda converts between the two signatures.
    hooks_->stream_events.state_changed = [](void* self, pw_stream_state old_state, pw_stream_state state,
                                             const char* error) {
        on_state(self, static_cast<int>(old_state), static_cast<int>(state), error);
    };
    hooks_->stream_events.process = &PipeWireToneOutput::on_process;
    hooks_->core_events.version = PW_VERSION_CORE_EVENTS;
    hooks_->core_events.error = &PipeWireToneOutput::on_core_error;
}

std::unique_ptr<PipeWireToneOutput> PipeWireToneOutput::open(Clock& clock, std::string& why, BlockTap* tap,
                                                             const std::atomic<bool>* suspended)
{
    pw_init(nullptr, nullptr);
    std::unique_ptr<PipeWireToneOutput> output(new PipeWireToneOutput(clock, tap, suspended));
    // From here a failure just returns null: the destructor copes with a missing loop and balances
    // pw_init() in either case.
    output->loop_ = pw_thread_loop_new("brimtone-pipewire", nullptr);
    if (output->loop_ == nullptr || pw_thread_loop_start(output->loop_) < 0) {
        why = "PipeWire's client library did not start";
        return nullptr;
    }
    if (!output->open_device(why))
        return nullptr;
    output->set_state(State::open);
    output->start_keeper();
    return output;
}

PipeWireToneOutput::~PipeWireToneOutput()
{
    if (loop_ != nullptr) {
        // Comes before the loop is stopped and destroyed, since close_device() and the other
        // device calls lock that loop. The loop's lock must not be held when it is stopped, or its
        // thread could not finish.
        finish();
        pw_thread_loop_stop(loop_);
        pw_thread_loop_destroy(loop_);
    }
    pw_deinit();
}

bool PipeWireToneOutput::open_device(std::string& why)
{
    begin_stream();
    handed_ = 0;
    // Marks the block as used up, so the first quantum renders a fresh one and plays nothing left
    // from an earlier connection.
    block_used_ = block_.size();
    asked_.store(false, std::memory_order_release);
    // Each connection's graph has a data thread of its own.
    thread_named_ = false;
    failed_.store(false, std::memory_order_release);
    // A state left from the last connection, such as paused, would end the wait below at once.
    // These resets need no lock because no stream exists yet to call back.
    state_seen_.store(PW_STREAM_STATE_UNCONNECTED, std::memory_order_release);
    bool done = false;
    {
        LoopLock lock(loop_);
        // The real-time client configuration: the data thread asks for the priority a desktop
        // gives its sound, where it may.
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                                  pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
        // Each step runs only if the one before gave a pointer, so a failure falls through to the
        // single cleanup below, where a null core_ decides which reason is reported.
        if (context_ != nullptr)
            core_ = pw_context_connect(context_, nullptr, 0);
        if (core_ != nullptr) {
            pw_core_add_listener(core_, &hooks_->core_listener, &hooks_->core_events, this);
            const std::string latency = std::to_string(kQuantumFrames) + "/" + std::to_string(kSampleRateHz);
            stream_ =
                pw_stream_new(core_, "Speaker",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                                PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME, "Brimtone",
                                                PW_KEY_NODE_LATENCY, latency.c_str(), nullptr));
        }
        if (stream_ != nullptr) {
            pw_stream_add_listener(stream_, &hooks_->stream_listener, &hooks_->stream_events, this);
            std::uint8_t buffer[1024];
            spa_pod_builder builder{};
            spa_pod_builder_init(&builder, buffer, sizeof buffer);
            spa_audio_info_raw info{};
            info.format = SPA_AUDIO_FORMAT_F32;
            info.rate = kSampleRateHz;
            info.channels = 1;
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
            // The built format lies inside `buffer` on the stack, so both must live until the
            // connect call has returned.
            const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
            // MAP_BUFFERS gives on_process() a pointer it can write through, and RT_PROCESS has it
            // called on the data thread and not the loop's, which is why the loop's lock does not
            // keep it out.
            const auto flags = static_cast<pw_stream_flags>(
                PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
            done = pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0 &&
                   lock.await([this] {
                       const int state = state_seen_.load(std::memory_order_acquire);
                       return failed_.load(std::memory_order_acquire) || state == PW_STREAM_STATE_PAUSED ||
                              state == PW_STREAM_STATE_STREAMING;
                   }) &&
                   !failed_.load(std::memory_order_acquire);
            // Connected is not yet playing: the session manager links the stream and the graph
            // asks for its first quantum a while later, and a tone due before that would lose its
            // start. Where nothing links it, it is left to start when something does.
            if (done)
                lock.await([this] {
                    return failed_.load(std::memory_order_acquire) || asked_.load(std::memory_order_acquire);
                });
        }
        if (!done) {
            why = core_ == nullptr ? "no PipeWire answered" : "PipeWire did not take the stream";
            disconnect();
        }
    }
    if (!done)
        end_stream();
    return done;
}

// Takes things down in the reverse of the order they were made, skipping what is null, so it also
// serves a half-finished open. Each listener is removed first, so that the teardown's own state
// change does not reach on_state() and set failed_.
void PipeWireToneOutput::disconnect()
{
    if (stream_ != nullptr) {
        spa_hook_remove(&hooks_->stream_listener);
        pw_stream_destroy(stream_);
        stream_ = nullptr;
    }
    if (core_ != nullptr) {
        spa_hook_remove(&hooks_->core_listener);
        pw_core_disconnect(core_);
        core_ = nullptr;
    }
    if (context_ != nullptr) {
        pw_context_destroy(context_);
        context_ = nullptr;
    }
}

void PipeWireToneOutput::close_device()
{
    {
        LoopLock lock(loop_);
        disconnect();
    }
    end_stream();
}

void PipeWireToneOutput::rest_device()
{
    {
        LoopLock lock(loop_);
        {
            std::lock_guard render(render_mutex_);
            // Checked under the render lock so that no block is being rendered while idleness is
            // judged. Returning here leaves the stream active and the state unchanged.
            if (!idle_now() || failed_.load(std::memory_order_acquire))
                return;
        }
        // Not under the render lock: the library waits for the data thread to let the stream go.
        pw_stream_set_active(stream_, false);
        set_state(State::resting);
    }
    ask_again_if_changes_wait();
}

bool PipeWireToneOutput::wake_device(std::string& why)
{
    LoopLock lock(loop_);
    if (failed_.load(std::memory_order_acquire)) {
        why = "PipeWire went away";
        return false;
    }
    {
        // Done before the stream is made active, because on_process() may run on the data thread
        // as soon as it is, and it must find the stream's timeline already resumed.
        std::lock_guard render(render_mutex_);
        resume_stream();
    }
    pw_stream_set_active(stream_, true);
    return true;
}

// Reads only an atomic, so it needs neither lock.
bool PipeWireToneOutput::device_failed() { return failed_.load(std::memory_order_acquire); }

// The loop outlives every connection, so a loss leaves nothing to restart.
bool PipeWireToneOutput::restart_library(std::string& /*why*/) { return true; }

void PipeWireToneOutput::stop_library() {}

void PipeWireToneOutput::on_state(void* self, int /*old_state*/, int state, const char* /*error*/)
{
    auto& output = *static_cast<PipeWireToneOutput*>(self);
    output.state_seen_.store(state, std::memory_order_release);
    // Unconnected counts as a loss because open_device() sets that starting value itself, and a
    // deliberate disconnect() has already removed the listener.
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
        output.failed_.store(true, std::memory_order_release);
}

void PipeWireToneOutput::on_core_error(void* self, std::uint32_t id, int /*seq*/, int res,
                                       const char* /*message*/)
{
    // Only a broken pipe on the core object means that the connection is gone; other errors
    // reported here leave failed_ as it is.
    if (id == PW_ID_CORE && res == -EPIPE)
        static_cast<PipeWireToneOutput*>(self)->failed_.store(true, std::memory_order_release);
}

void PipeWireToneOutput::on_process(void* self)
{
    auto& output = *static_cast<PipeWireToneOutput*>(self);
    pw_buffer* buffer = pw_stream_dequeue_buffer(output.stream_);
    if (buffer == nullptr)
        return;
    spa_data& data = buffer->buffer->datas[0];
    auto* samples = static_cast<float*>(data.data);
    if (samples == nullptr) {
        // Given back unfilled, since a dequeued buffer that is not queued again is lost to the
        // stream.
        pw_stream_queue_buffer(output.stream_, buffer);
        return;
    }
    // A quantum's worth, or a block's where the graph does not say.
    std::size_t frames = buffer->requested != 0 ? buffer->requested : kBlockFrames;
    // The request may exceed what the mapped buffer holds, so it is cut to whole floats that fit.
    frames = std::min<std::size_t>(frames, data.maxsize / sizeof(float));
    const std::span<float> out(samples, frames);
    if (!output.thread_named_) {
        pthread_setname_np(pthread_self(), kAudioThreadName);
        output.thread_named_ = true;
    }
    // Held by the keeper only for a moment, as libpulse's mainloop lock is.
    std::lock_guard render(output.render_mutex_);
    pw_time time{};
    // Without a valid time, or with a zero denominator to divide by, the quantum is still rendered
    // but gives no new reading.
    if (pw_stream_get_time_n(output.stream_, &time, sizeof time) == 0 && time.rate.denom != 0) {
        // The next sample to leave the stream's queue is heard `delay` after the cycle began.
        const std::int64_t next = output.handed_ - static_cast<std::int64_t>(time.queued / sizeof(float)) -
                                  static_cast<std::int64_t>(time.buffered);
        // The delay is in ticks of num/denom seconds: 480 ticks at 1/48000 are 10 ms, or kTimerHz
        // / 100 clocks.
        const double delay_clocks =
            static_cast<double>(time.delay) * time.rate.num * kTimerHz / time.rate.denom;
        // time.now is on the monotonic clock too, so the difference is how old the reading is:
        // 2'000'000 ns become kTimerHz / 500 clocks.
        const auto age_clocks =
            static_cast<TimerClocks>(static_cast<double>(monotonic_nanos() - time.now) * kTimerHz / 1e9);
        output.take_reading(next, delay_clocks, age_clocks, static_cast<std::int64_t>(frames));
    }
    std::size_t filled = 0;
    // Renders a block only when the last is used up and keeps the rest for the next call. With
    // 96-frame blocks and 256-frame quanta, the first call copies 96, 96 and 64 and leaves 32; the
    // second copies 32, 96, 96 and 32 and leaves 64.
    while (filled < frames) {
        if (output.block_used_ == output.block_.size()) {
            output.render(output.block_);
            output.block_used_ = 0;
        }
        const std::size_t now = std::min(frames - filled, output.block_.size() - output.block_used_);
        std::copy_n(output.block_.begin() + static_cast<std::ptrdiff_t>(output.block_used_), now,
                    out.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += now;
        output.block_used_ += now;
    }
    // Counted after the reading above, which needs the total from before this quantum.
    output.handed_ += static_cast<std::int64_t>(frames);
    // Ends the second wait in open_device().
    output.asked_.store(true, std::memory_order_release);
    data.chunk->offset = 0;
    data.chunk->stride = sizeof(float);
    data.chunk->size = static_cast<std::uint32_t>(frames * sizeof(float));
    pw_stream_queue_buffer(output.stream_, buffer);
}

} // namespace brimtone
