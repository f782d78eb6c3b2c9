// A mono 16-bit PCM WAV stream written as it is rendered, block by block, so that long renders need
// no more memory than a block. The header announces the length up front and goes out first, so the
// bytes can go to a pipe as well as to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace brimtone {

// Where the bytes go: all of them, or false with the reason in `error`. The writer never learns
// whether that is a file, a pipe or memory, and so never creates or removes anything.
using ByteSink = std::function<bool(std::span<const std::byte> bytes, std::string& error)>;

class WavWriter {
public:
    explicit WavWriter(ByteSink sink) : sink_(std::move(sink)) {}

    // Writes the header of exactly `sample_count` samples at `rate_hz`. False with the reason in
    // `error` when it cannot.
    bool start(std::uint32_t rate_hz, std::uint32_t sample_count, std::string& error);
    // Samples in -1 to 1 (beyond is clipped), rounded to the nearest 16-bit step.
    bool append(std::span<const float> samples, std::string& error);
    // True once every announced sample has been written; a stream cut short is an error.
    bool finish(std::string& error);

    // The largest sample count whose data still fits a WAV file's 32-bit sizes.
    static constexpr std::uint32_t kMaxSamples = (0xFFFFFFFFu - 36u) / 2u;

private:
    bool put(std::span<const unsigned char> bytes, std::string& error);

    ByteSink sink_;
    bool started_ = false;
    // After a failed write the stream is broken: nothing more goes out.
    bool broken_ = false;
    std::uint32_t announced_ = 0;
    std::uint32_t written_ = 0;
};

} // namespace brimtone
