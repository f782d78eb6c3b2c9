// The speaker through PipeWire itself, where the user's sound server is PipeWire: its PulseAudio
// server gives a stream three quanta of buffer behind a request it answers from its own main loop,
// while a stream of its own is asked for each quantum by the graph as it runs. A resting stream is
// made inactive, and every block is placed by the stream's own account of when its next sample is
// heard.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/device_tone_output.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

namespace brimtone {

class PipeWireToneOutput final : public DeviceToneOutput {
public:
    // The graph's quantum the stream asks for (PipeWire rounds it to a power of two), 5.3 ms.
    static constexpr int kQuantumFrames = 256;

    // Connects to the user's PipeWire (never starting one), or returns null with the reason in
    // `why`; the rest as for any device output.
    static std::unique_ptr<PipeWireToneOutput> open(Clock& clock, std::string& why, BlockTap* tap = nullptr,
                                                    const std::atomic<bool>* suspended = nullptr);
    ~PipeWireToneOutput() override;
    PipeWireToneOutput(const PipeWireToneOutput&) = delete;
    PipeWireToneOutput& operator=(const PipeWireToneOutput&) = delete;

private:
    PipeWireToneOutput(Clock& clock, BlockTap* tap, const std::atomic<bool>* suspended);

    bool open_device(std::string& why) override;
    void close_device() override;
    void rest_device() override;
    bool wake_device(std::string& why) override;
    bool device_failed() override;
    bool restart_library(std::string& why) override;
    void stop_library() override;
    // With the loop locked.
    void disconnect();
    static void on_process(void* self);
    static void on_state(void* self, int old_state, int state, const char* error);
    static void on_core_error(void* self, std::uint32_t id, int seq, int res, const char* message);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    // The listeners' hooks, kept whole where the library's headers would be needed.
    struct Hooks;
    std::unique_ptr<Hooks> hooks_;
    // Held by the keeper where no block may render.
    std::mutex render_mutex_;
    std::atomic<bool> failed_{false};
    std::atomic<int> state_seen_{0};
    // The graph has asked for a quantum since the stream connected.
    std::atomic<bool> asked_{false};
    // Rendered whole blocks not yet handed over: a quantum need not be whole blocks. Audio
    // thread only.
    std::vector<float> block_;
    std::size_t block_used_ = 0;
    std::int64_t handed_ = 0;
    bool thread_named_ = false;
};

} // namespace brimtone
