// The speaker through a PulseAudio server (or PipeWire's), talked to directly. A resting stream is
// corked: the server stops asking for samples, so it costs nothing, and the stream keeps its place
// and its buffer of silence, so that the next tone comes as soon as on a stream that never stopped.
// SDL would have to close the stream instead, and a new stream's first tone waits behind the
// silence it is first filled with. Every block is placed by the server's own account of where the
// stream stands (its read index and its sink's latency, with the moment it took them), never by
// when the server happens to ask.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/device_tone_output.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_server_info;

namespace brimtone {

class PulseToneOutput final : public DeviceToneOutput {
public:
    // Connects to the user's server (never starting one), or returns null with the reason in
    // `why`, and with `unanswered` (when given) set if a server took the connection but did not
    // answer it in time; the rest as for any device output.
    static std::unique_ptr<PulseToneOutput> open(Clock& clock, std::string& why, BlockTap* tap = nullptr,
                                                 const std::atomic<bool>* suspended = nullptr,
                                                 bool* unanswered = nullptr);
    ~PulseToneOutput() override;
    // The server that answered is PipeWire's PulseAudio server.
    bool on_pipewire() const { return on_pipewire_.load(std::memory_order_acquire); }
    PulseToneOutput(const PulseToneOutput&) = delete;
    PulseToneOutput& operator=(const PulseToneOutput&) = delete;

private:
    PulseToneOutput(Clock& clock, BlockTap* tap, const std::atomic<bool>* suspended);

    bool open_device(std::string& why) override;
    void close_device() override;
    void rest_device() override;
    bool wake_device(std::string& why) override;
    bool device_failed() override;
    bool restart_library(std::string& why) override;
    void stop_library() override;
    // With the mainloop locked.
    bool connected() const;
    bool connect(std::string& why);
    void disconnect();
    static void on_state(pa_context* context, void* self);
    static void on_server_info(pa_context* context, const pa_server_info* info, void* self);
    static void on_writable(pa_stream* stream, std::size_t bytes, void* self);
    static void on_timing(pa_stream* stream, int success, void* self);
    // Audio thread only, from here on.
    void write(std::size_t bytes);
    void ask_for_reading();

    // Readings are asked for this often while the stream plays.
    static constexpr TimerClocks kReadingEveryClocks = kTimerHz / 20;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // The blocks of one write, made once so that the audio thread never allocates.
    std::vector<float> samples_;
    // The server answers timing requests in order: replies before `first_fresh_reply_` were asked
    // for before the stream last woke, and tell where it stood before its rest.
    std::uint64_t requests_sent_ = 0;
    std::uint64_t replies_ = 0;
    std::uint64_t first_fresh_reply_ = 1;
    TimerClocks last_request_clocks_ = 0;
    // A woken stream writes nothing until the server says where it stands, so that the next tone
    // is placed whole, but no longer than its buffer of silence lasts.
    TimerClocks hold_until_clocks_ = 0;
    bool write_held_ = false;
    std::atomic<bool> on_pipewire_{false};
    // The last open found a server that took the connection and never answered.
    bool unanswered_ = false;
};

} // namespace brimtone
