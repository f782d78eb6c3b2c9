// The WAV stream as a pipe sees it: the header with the whole length comes first, the samples
// follow in order, and a sink that refuses bytes ends the stream with its reason.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/wav_writer.h"

namespace brimtone {
namespace {

std::uint32_t u32_at(const std::vector<std::byte>& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::to_integer<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

TEST(WavWriter, TheHeaderGoesFirstAnnouncingEverySample)
{
    std::vector<std::vector<std::byte>> writes;
    WavWriter wav([&](std::span<const std::byte> bytes, std::string&) {
        writes.emplace_back(bytes.begin(), bytes.end());
        return true;
    });
    std::string error;
    ASSERT_TRUE(wav.start(48000, 3, error)) << error;
    ASSERT_EQ(writes.size(), 1u) << "the header before any sample";
    ASSERT_EQ(writes[0].size(), 44u);
    EXPECT_EQ(u32_at(writes[0], 4), 36u + 6u);
    EXPECT_EQ(u32_at(writes[0], 40), 6u);

    const float samples[] = {1.5f, -1.0f, 0.5f};
    ASSERT_TRUE(wav.append(samples, error)) << error;
    ASSERT_TRUE(wav.finish(error)) << error;
    ASSERT_EQ(writes.size(), 2u);
    // Clipped to full scale, then rounded: 32767, -32767, 16384, little-endian.
    const std::vector<std::byte> expected = {std::byte{0xFF}, std::byte{0x7F}, std::byte{0x01},
                                             std::byte{0x80}, std::byte{0x00}, std::byte{0x40}};
    EXPECT_EQ(writes[1], expected);
}

TEST(WavWriter, ARefusingSinkOrAShortStreamIsAnError)
{
    int calls = 0;
    WavWriter refused([&](std::span<const std::byte>, std::string& error) {
        ++calls;
        error = "cannot write out.wav: File too large";
        return calls == 1; // the header goes, the samples do not
    });
    std::string error;
    ASSERT_TRUE(refused.start(48000, 2, error));
    const float samples[] = {0.0f, 0.0f};
    EXPECT_FALSE(refused.append(samples, error));
    EXPECT_EQ(error, "cannot write out.wav: File too large");
    EXPECT_FALSE(refused.append(samples, error)) << "nothing goes out after a refusal";
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(refused.finish(error));

    WavWriter short_stream([](std::span<const std::byte>, std::string&) { return true; });
    ASSERT_TRUE(short_stream.start(48000, 3, error));
    ASSERT_TRUE(short_stream.append(samples, error));
    EXPECT_FALSE(short_stream.finish(error));
    EXPECT_EQ(error, "fewer samples than the WAV header announced");
    EXPECT_FALSE(short_stream.append(std::vector<float>(2, 0.0f), error)) << "more than announced";
}

} // namespace
} // namespace brimtone
