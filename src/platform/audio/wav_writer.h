// A mono 16-bit PCM WAV file written as it is rendered, block by block, so that long renders need
// no more memory than a block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace brimtone {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates `path` for exactly `sample_count` samples at `rate_hz`. False with the reason in
    // `error` when it cannot.
    bool open(const std::string& path, std::uint32_t rate_hz, std::uint32_t sample_count, std::string& error);
    // Samples in -1 to 1 (beyond is clipped), rounded to the nearest 16-bit step.
    bool append(std::span<const float> samples, std::string& error);
    // Closes the file once every announced sample has been written. A writer that fails, or is
    // dropped before this, removes its partial file.
    bool finish(std::string& error);

    // The largest sample count whose data still fits a WAV file's 32-bit sizes.
    static constexpr std::uint32_t kMaxSamples = (0xFFFFFFFFu - 36u) / 2u;

private:
    bool fail(std::string& error, const std::string& what);
    void discard();

    std::FILE* file_ = nullptr;
    std::string path_;
    std::uint32_t announced_ = 0;
    std::uint32_t written_ = 0;
};

} // namespace brimtone
