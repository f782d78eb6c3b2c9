// The key decoder over any byte stream, split at any points and at any pace: it never crashes,
// yields only well-formed keys and replies, and a stale partial key is always settled.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "platform/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    brimtone::KeyDecoder decoder;
    std::vector<brimtone::Key> keys;
    std::vector<brimtone::TerminalReply> replies;
    brimtone::TimerClocks now = 0;
    // Each chunk: one byte of length, one byte of delay in milliseconds, then the bytes.
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t length = data[at] % 16;
        now += brimtone::kTimerHz * data[at + 1] / 1000;
        at += 2;
        length = std::min(length, size - at);
        decoder.feed(std::span(data + at, length), now, keys, replies);
        at += length;
    }
    now += brimtone::kTimerHz;
    decoder.flush_stale(now, keys);
    FUZZ_CHECK(!decoder.stale_at());
    for (const brimtone::Key& key : keys)
        if (key.kind == brimtone::KeyKind::character)
            FUZZ_CHECK(key.code != 0);
    for (const brimtone::TerminalReply& reply : replies) {
        FUZZ_CHECK(reply.marker == '?' || reply.marker == '>');
        FUZZ_CHECK(reply.final_byte >= 0x40 && reply.final_byte <= 0x7E);
        FUZZ_CHECK(reply.parameter_count >= 1 && reply.parameter_count <= reply.parameters.size());
    }
    return 0;
}
