// The WAV container written by hand: a RIFF header with the sizes known in advance, then the
// samples little-endian whatever the host's byte order.
#include "platform/audio/wav_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace brimtone {
namespace {

constexpr std::uint16_t kPcmFormat = 1;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint32_t kBytesPerSample = kBitsPerSample / 8;

void put_u16(unsigned char*& at, std::uint16_t value)
{
    *at++ = static_cast<unsigned char>(value & 0xFFu);
    *at++ = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char*& at, std::uint32_t value)
{
    put_u16(at, static_cast<std::uint16_t>(value & 0xFFFFu));
    put_u16(at, static_cast<std::uint16_t>(value >> 16));
}

void put_tag(unsigned char*& at, const char (&tag)[5])
{
    std::memcpy(at, tag, 4);
    at += 4;
}

} // namespace

WavWriter::~WavWriter() { discard(); }

bool WavWriter::fail(std::string& error, const std::string& what)
{
    // A short write need not set errno; then there is no better reason to give.
    error = what + " " + path_ + ": " + (errno != 0 ? std::strerror(errno) : "the write fell short");
    discard();
    return false;
}

void WavWriter::discard()
{
    if (file_ == nullptr)
        return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
}

bool WavWriter::open(const std::string& path, std::uint32_t rate_hz, std::uint32_t sample_count,
                     std::string& error)
{
    discard();
    path_ = path;
    if (sample_count > kMaxSamples) {
        error = "too many samples for a WAV file";
        return false;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    announced_ = sample_count;
    written_ = 0;

    const std::uint32_t data_bytes = sample_count * kBytesPerSample;
    std::array<unsigned char, 44> header{};
    unsigned char* at = header.data();
    put_tag(at, "RIFF");
    put_u32(at, 36 + data_bytes);
    put_tag(at, "WAVE");
    put_tag(at, "fmt ");
    put_u32(at, 16);
    put_u16(at, kPcmFormat);
    put_u16(at, kChannels);
    put_u32(at, rate_hz);
    put_u32(at, rate_hz * kChannels * kBytesPerSample);
    put_u16(at, static_cast<std::uint16_t>(kChannels * kBytesPerSample));
    put_u16(at, kBitsPerSample);
    put_tag(at, "data");
    put_u32(at, data_bytes);
    errno = 0;
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size())
        return fail(error, "cannot write");
    return true;
}

bool WavWriter::append(std::span<const float> samples, std::string& error)
{
    if (file_ == nullptr) {
        error = "no WAV file is open";
        return false;
    }
    if (samples.size() > announced_ - written_) {
        error = "more samples than the WAV header announced";
        discard();
        return false;
    }
    std::array<unsigned char, 4096 * kBytesPerSample> bytes{};
    while (!samples.empty()) {
        std::size_t count = std::min<std::size_t>(samples.size(), bytes.size() / kBytesPerSample);
        unsigned char* at = bytes.data();
        for (std::size_t i = 0; i < count; ++i) {
            float clipped = std::clamp(samples[i], -1.0f, 1.0f);
            auto value = static_cast<std::int16_t>(std::lround(clipped * 32767.0f));
            put_u16(at, static_cast<std::uint16_t>(value));
        }
        std::size_t length = count * kBytesPerSample;
        errno = 0;
        if (std::fwrite(bytes.data(), 1, length, file_) != length)
            return fail(error, "cannot write");
        written_ += static_cast<std::uint32_t>(count);
        samples = samples.subspan(count);
    }
    return true;
}

bool WavWriter::finish(std::string& error)
{
    if (file_ == nullptr) {
        error = "no WAV file is open";
        return false;
    }
    if (written_ != announced_) {
        error = "fewer samples than the WAV header announced";
        discard();
        return false;
    }
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        std::remove(path_.c_str());
        return false;
    }
    return true;
}

} // namespace brimtone
