// The speaker through an SDL2 audio device, which rests by closing: SDL keeps a paused device
// rendering silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/device_tone_output.h"

namespace brimtone {

class SdlToneOutput final : public DeviceToneOutput {
public:
    // Opens the default SDL audio device, or returns null with the reason in `why`; the rest as
    // for any device output.
    static std::unique_ptr<SdlToneOutput> open(Clock& clock, std::string& why, BlockTap* tap = nullptr,
                                               const std::atomic<bool>* suspended = nullptr);
    ~SdlToneOutput() override;
    SdlToneOutput(const SdlToneOutput&) = delete;
    SdlToneOutput& operator=(const SdlToneOutput&) = delete;

private:
    SdlToneOutput(Clock& clock, BlockTap* tap, const std::atomic<bool>* suspended);

    bool open_device(std::string& why) override;
    void close_device() override;
    void rest_device() override;
    bool wake_device(std::string& why) override;
    bool device_failed() override;
    bool restart_library(std::string& why) override;
    void stop_library() override;
    static void fill(void* self, std::uint8_t* stream, int length_bytes);

    std::uint32_t device_ = 0;
};

} // namespace brimtone
