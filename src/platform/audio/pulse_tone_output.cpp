// libpulse's threaded mainloop carries the stream: its thread is the audio thread, and every call
// into the library from elsewhere holds the mainloop's lock, which also keeps the audio thread out.
#include "platform/audio/pulse_tone_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/audio/await_unlocked.h"
#include "platform/audio/pulse_client_setup.h"

namespace brimtone {
namespace {

constexpr std::size_t kBlockBytes = DeviceToneOutput::kBlockFrames * sizeof(float);
// The server asks for a buffer's worth at once when a stream starts; 20 blocks are 40 ms.
constexpr std::size_t kMostBlocksPerWrite = 20;
// A server that takes longer than this to answer is taken for gone.
constexpr auto kConnectLimit = std::chrono::seconds(2);
// A woken stream asks again and again until the server says it plays and where it stands, which
// PipeWire's takes up to a few milliseconds to do; until then the server plays what it holds. Past
// this the stream writes silence unplaced, so that a server that never says stalls nothing.
constexpr TimerClocks kMostHoldClocks = kTimerHz * 30 / 1000;

class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop)
    {
        pa_threaded_mainloop_lock(mainloop_);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

    // Lets the mainloop run until `settled` holds or the limit passes; true when it holds.
    template <typename Settled> bool await(Settled settled)
    {
        return await_unlocked(
            settled, [this] { pa_threaded_mainloop_unlock(mainloop_); },
            [this] { pa_threaded_mainloop_lock(mainloop_); }, kConnectLimit);
    }

private:
    pa_threaded_mainloop* mainloop_;
};

void forget(pa_operation* operation)
{
    if (operation != nullptr)
        pa_operation_unref(operation);
}

} // namespace

PulseToneOutput::PulseToneOutput(Clock& clock, BlockTap* tap, const std::atomic<bool>* suspended)
    : DeviceToneOutput(clock, tap, suspended, Placement::by_server),
      samples_(kMostBlocksPerWrite * kBlockFrames)
{
}

std::unique_ptr<PulseToneOutput> PulseToneOutput::open(Clock& clock, std::string& why, BlockTap* tap,
                                                       const std::atomic<bool>* suspended, bool* unanswered)
{
    keep_pulse_client_from_writing();
    std::unique_ptr<PulseToneOutput> output(new PulseToneOutput(clock, tap, suspended));
    output->mainloop_ = pa_threaded_mainloop_new();
    if (output->mainloop_ != nullptr)
        pa_threaded_mainloop_set_name(output->mainloop_, kAudioThreadName);
    if (output->mainloop_ == nullptr || pa_threaded_mainloop_start(output->mainloop_) < 0) {
        why = "the sound server's client library did not start";
        return nullptr;
    }
    if (!output->open_device(why)) {
        if (unanswered != nullptr)
            *unanswered = output->unanswered_;
        return nullptr;
    }
    output->set_state(State::open);
    output->start_keeper();
    return output;
}

PulseToneOutput::~PulseToneOutput()
{
    if (mainloop_ == nullptr)
        return;
    finish();
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

bool PulseToneOutput::connected() const
{
    return context_ != nullptr && stream_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY &&
           pa_stream_get_state(stream_) == PA_STREAM_READY;
}

bool PulseToneOutput::open_device(std::string& why)
{
    begin_stream();
    bool done = false;
    {
        MainloopLock lock(mainloop_);
        // The stream is made once the server has answered (on_state).
        unanswered_ = false;
        done = connect(why);
        if (done && !lock.await([this] {
                if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
                    return true;
                if (stream_ == nullptr)
                    return false;
                const pa_stream_state_t state = pa_stream_get_state(stream_);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            })) {
            unanswered_ = true;
            why = "the sound server took the connection and did not answer";
        }
        done = done && connected();
        if (!done) {
            if (why.empty())
                why = pa_strerror(pa_context_errno(context_));
            disconnect();
        }
    }
    if (!done)
        end_stream();
    return done;
}

bool PulseToneOutput::connect(std::string& why)
{
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Brimtone");
    if (context_ == nullptr) {
        why = "no sound server connection could be made";
        return false;
    }
    pa_context_set_state_callback(context_, &PulseToneOutput::on_state, this);
    return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseToneOutput::disconnect()
{
    if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

void PulseToneOutput::close_device()
{
    {
        MainloopLock lock(mainloop_);
        disconnect();
    }
    end_stream();
}

void PulseToneOutput::rest_device()
{
    {
        MainloopLock lock(mainloop_);
        if (!idle_now() || !connected())
            return;
        forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
        set_state(State::resting);
    }
    ask_again_if_changes_wait();
}

bool PulseToneOutput::wake_device(std::string& why)
{
    MainloopLock lock(mainloop_);
    if (!connected()) {
        why = context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "no sound server";
        return false;
    }
    resume_stream();
    forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
    // Asked after the cork is lifted, so the answer tells where the playing stream stands.
    first_fresh_reply_ = requests_sent_ + 1;
    hold_until_clocks_ = clock().now() + kMostHoldClocks;
    ask_for_reading();
    return true;
}

bool PulseToneOutput::device_failed()
{
    MainloopLock lock(mainloop_);
    return !connected();
}

// The mainloop outlives every connection, so a loss leaves nothing to restart.
bool PulseToneOutput::restart_library(std::string& /*why*/) { return true; }

void PulseToneOutput::stop_library() {}

void PulseToneOutput::on_state(pa_context* context, void* self)
{
    const auto& output = *static_cast<PulseToneOutput*>(self);
    if (pa_context_get_state(context) != PA_CONTEXT_READY || output.stream_ != nullptr)
        return;
    // The stream is made once the server has said which it is.
    forget(pa_context_get_server_info(context, &PulseToneOutput::on_server_info, self));
}

void PulseToneOutput::on_server_info(pa_context* context, const pa_server_info* info, void* self)
{
    auto& output = *static_cast<PulseToneOutput*>(self);
    if (output.stream_ != nullptr || pa_context_get_state(context) != PA_CONTEXT_READY)
        return;
    output.on_pipewire_.store(info != nullptr && info->server_name != nullptr &&
                                  std::string_view(info->server_name).find("PipeWire") !=
                                      std::string_view::npos,
                              std::memory_order_release);
    // The server has answered: the stream asks for one block at a time and holds the server's
    // buffer, which, with the sink's own latency, is all the server adds.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kSampleRateHz, 1};
    output.stream_ = pa_stream_new(context, "Speaker", &spec, nullptr);
    if (output.stream_ == nullptr)
        return;
    pa_stream_set_write_callback(output.stream_, &PulseToneOutput::on_writable, self);
    output.first_fresh_reply_ = output.requests_sent_ + 1;
    output.hold_until_clocks_ = 0;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(kServerBufferMs * kSampleRateHz / 1000 * sizeof(float));
    // A stream that runs dry goes on at its place: what comes late is played from where the sink
    // then is, and the timeline keeps its step.
    attributes.prebuf = 0;
    attributes.minreq = static_cast<std::uint32_t>(kBlockBytes);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    pa_stream_connect_playback(output.stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                               nullptr);
}

void PulseToneOutput::on_writable(pa_stream* /*stream*/, std::size_t bytes, void* self)
{
    auto& output = *static_cast<PulseToneOutput*>(self);
    if (!output.placed() && output.clock().now() < output.hold_until_clocks_) {
        output.write_held_ = true;
        return;
    }
    output.write(bytes);
}

void PulseToneOutput::write(std::size_t bytes)
{
    write_held_ = false;
    // Whole blocks, at least one: the renderer's lag is reckoned in them.
    std::size_t blocks = std::max<std::size_t>(1, bytes / kBlockBytes);
    while (blocks > 0) {
        const std::size_t now = std::min(blocks, kMostBlocksPerWrite);
        for (std::size_t block = 0; block < now; ++block)
            render(std::span<float>(samples_).subspan(block * kBlockFrames, kBlockFrames));
        pa_stream_write(stream_, samples_.data(), now * kBlockBytes, nullptr, 0, PA_SEEK_RELATIVE);
        blocks -= now;
    }
    if (!placed() || clock().now() - last_request_clocks_ >= kReadingEveryClocks)
        ask_for_reading();
}

void PulseToneOutput::ask_for_reading()
{
    if (requests_sent_ != replies_ && requests_sent_ >= first_fresh_reply_)
        return;
    pa_operation* operation = pa_stream_update_timing_info(stream_, &PulseToneOutput::on_timing, this);
    if (operation == nullptr)
        return;
    pa_operation_unref(operation);
    ++requests_sent_;
    last_request_clocks_ = clock().now();
}

void PulseToneOutput::on_timing(pa_stream* stream, int success, void* self)
{
    auto& output = *static_cast<PulseToneOutput*>(self);
    ++output.replies_;
    if (output.replies_ < output.first_fresh_reply_)
        return;
    const pa_timing_info* timing = success != 0 ? pa_stream_get_timing_info(stream) : nullptr;
    // A stream that is not yet playing (or no longer) stands nowhere on the clock.
    const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream);
    if (timing != nullptr && attributes != nullptr && timing->playing != 0 &&
        timing->read_index_corrupt == 0) {
        auto clocks_of_usec = [](pa_usec_t usec) { return static_cast<double>(usec) * kTimerHz / 1e6; };
        constexpr auto kSampleBytes = static_cast<std::int64_t>(sizeof(float));
        output.take_reading(timing->read_index / kSampleBytes, clocks_of_usec(timing->sink_usec),
                            static_cast<TimerClocks>(clocks_of_usec(pa_timeval_age(&timing->timestamp))),
                            attributes->tlength / kSampleBytes);
    }
    if (!output.placed() && output.clock().now() < output.hold_until_clocks_) {
        output.ask_for_reading();
        return;
    }
    const std::size_t writable = pa_stream_writable_size(stream);
    if (output.write_held_ && writable != static_cast<std::size_t>(-1) && writable > 0)
        output.write(writable);
}

} // namespace brimtone
