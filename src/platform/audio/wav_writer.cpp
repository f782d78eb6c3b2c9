// The WAV container written by hand: a RIFF header with the sizes known in advance, then the
// samples little-endian whatever the host's byte order.
#include "platform/audio/wav_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace brimtone {
namespace {

// Every byte leaves through one gate that remembers the first refusal, and the other calls rest on
// it. The header fixes the announced count, each accepted chunk is counted against it, and the
// finish compares the two. The order is start, any number of appends, then finish.
constexpr std::uint16_t kPcmFormat = 1;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint32_t kBytesPerSample = kBitsPerSample / 8;

// Moves the caller's pointer on, so calls follow one another through a buffer; the caller must
// leave room. 0x1234 goes out as 34 12.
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

// Four letters and the terminating zero, which is not copied.
void put_tag(unsigned char*& at, const char (&tag)[5])
{
    std::memcpy(at, tag, 4);
    at += 4;
}

} // namespace

bool WavWriter::put(std::span<const unsigned char> bytes, std::string& error)
{
    if (broken_) {
        error = "the WAV stream broke off earlier";
        return false;
    }
    // A refusal is final, since how much the sink took is unknown.
    broken_ = !sink_(std::as_bytes(bytes), error);
    return !broken_;
}

bool WavWriter::start(std::uint32_t rate_hz, std::uint32_t sample_count, std::string& error)
{
    if (started_) {
        error = "the WAV header is already written";
        return false;
    }
    if (sample_count > kMaxSamples) {
        error = "too many samples for a WAV file";
        return false;
    }
    // Set before the write, so a refused header cannot be started again.
    started_ = true;
    announced_ = sample_count;

    const std::uint32_t data_bytes = sample_count * kBytesPerSample;
    std::array<unsigned char, 44> header{};
    unsigned char* at = header.data();
    put_tag(at, "RIFF");
    // Counts what follows this field: the header's other 36 bytes and the data, so 100 samples
    // give 236. The limit above keeps the sum within 32 bits.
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
    return put(header, error);
}

bool WavWriter::append(std::span<const float> samples, std::string& error)
{
    if (!started_) {
        error = "the WAV header is not written yet";
        return false;
    }
    // The written count never passes the announced one, so the subtraction cannot wrap. An
    // oversized call is refused whole.
    if (samples.size() > announced_ - written_) {
        error = "more samples than the WAV header announced";
        broken_ = true;
        return false;
    }
    std::array<unsigned char, 4096 * kBytesPerSample> bytes{};
    while (!samples.empty()) {
        std::size_t count = std::min<std::size_t>(samples.size(), bytes.size() / kBytesPerSample);
        unsigned char* at = bytes.data();
        for (std::size_t i = 0; i < count; ++i) {
            float clipped = std::clamp(samples[i], -1.0f, 1.0f);
            // Scaling by 32767 keeps both ends in range: -1 gives -32767, and 0.5 gives 16384.
            auto value = static_cast<std::int16_t>(std::lround(clipped * 32767.0f));
            put_u16(at, static_cast<std::uint16_t>(value));
        }
        if (!put(std::span(bytes.data(), count * kBytesPerSample), error))
            return false;
        written_ += static_cast<std::uint32_t>(count);
        samples = samples.subspan(count);
    }
    return true;
}

bool WavWriter::finish(std::string& error)
{
    if (broken_ || !started_) {
        error = "the WAV stream is not whole";
        return false;
    }
    // Writes nothing; zero announced samples pass straight after the header.
    if (written_ != announced_) {
        error = "fewer samples than the WAV header announced";
        return false;
    }
    return true;
}

} // namespace brimtone
