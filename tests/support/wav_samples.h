// The samples of the renderer's WAV files read back, for tests that measure what they sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brimtone::testing {

inline std::uint32_t u32_at(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// The samples of a 48 kHz mono 16-bit file, scaled to -1..1; fails the test on any other file.
inline std::vector<float> wav_samples(const std::string& bytes)
{
    std::vector<float> samples;
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44)
        return samples;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(u32_at(bytes, 20), 0x00010001u); // PCM, one channel
    EXPECT_EQ(u32_at(bytes, 24), 48000u);
    EXPECT_EQ(u32_at(bytes, 32), 0x00100002u); // 2 bytes a frame, 16 bits
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44);
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        auto low = static_cast<unsigned char>(bytes[at]);
        auto high = static_cast<unsigned char>(bytes[at + 1]);
        auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        samples.push_back(static_cast<float>(value) / 32767.0f);
    }
    return samples;
}

} // namespace brimtone::testing
