// The key decoder against the bytes real terminals send, whole, split and straggling.
#include "platform/terminal/key_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>

namespace brimtone {

void PrintTo(const Key& key, std::ostream* os)
{
    constexpr const char* kKinds[] = {"character", "extended", "ctrl_break", "pause"};
    *os << kKinds[static_cast<int>(key.kind)] << ' ' << int{key.code};
}

namespace {

Key ch(std::uint8_t code) { return {KeyKind::character, code}; }
Key ext(std::uint8_t code) { return {KeyKind::extended, code}; }
const Key kPause{KeyKind::pause, 0};
const Key kBreak{KeyKind::ctrl_break, 0};

constexpr TimerClocks kStart = 1'000'000;

std::span<const std::uint8_t> as_bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Everything the bytes give once the escape time has run out.
std::vector<Key> decode_whole(std::string_view bytes)
{
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(as_bytes(bytes), kStart, keys);
    decoder.flush_stale(kStart + KeyDecoder::kEscapeTimeoutClocks, keys);
    return keys;
}

// The same bytes one read at a time, each well within the escape time of the one before.
std::vector<Key> decode_bytewise(std::string_view bytes)
{
    KeyDecoder decoder;
    std::vector<Key> keys;
    TimerClocks now = kStart;
    for (char byte : bytes) {
        decoder.feed(as_bytes(std::string_view(&byte, 1)), now, keys);
        now += KeyDecoder::kEscapeTimeoutClocks / 2;
    }
    decoder.flush_stale(now + KeyDecoder::kEscapeTimeoutClocks, keys);
    return keys;
}

struct Sequence {
    const char* what;
    std::string_view bytes;
    std::vector<Key> keys;
};

const Sequence kSequences[] = {
    {"plain characters", "aZ1 ~", {ch('a'), ch('Z'), ch('1'), ch(' '), ch('~')}},
    {"Enter, Ctrl+J, Tab, Ctrl+C", "\r\n\t\003", {ch(13), ch(10), ch(9), ch(3)}},
    {"Backspace as DEL or BS", "\177\010", {ch(8), ch(8)}},
    {"Ctrl+Space sends NUL", std::string_view("\0", 1), {ext(3)}},

    {"UTF-8 in the code page", "é½♦", {ch(130), ch(171), ch(4)}},
    {"UTF-8 outside it is dropped", "€a✓", {ch('a')}},
    {"Latin-1 byte alone", "\xE9", {ch(0xE9)}},
    {"lead byte then ASCII", "\xC3(", {ch(0xC3), ch('(')}},
    {"stray continuation byte", "\x80\xBF", {ch(0x80), ch(0xBF)}},
    {"overlong form", "\xC0\xAF", {ch(0xC0), ch(0xAF)}},
    {"surrogate", "\xED\xA0\x80", {ch(0xED), ch(0xA0), ch(0x80)}},
    {"past U+10FFFF", "\xF4\x90\x80\x80", {ch(0xF4), ch(0x90), ch(0x80), ch(0x80)}},

    {"xterm arrows", "\033[A\033[B\033[D\033[C", {ext(72), ext(80), ext(75), ext(77)}},
    {"application-mode arrows", "\033OA\033OB\033OD\033OC", {ext(72), ext(80), ext(75), ext(77)}},
    {"Home and End, every form",
     "\033[H\033OH\033[1~\033[7~\033[F\033OF\033[4~\033[8~",
     {ext(71), ext(71), ext(71), ext(71), ext(79), ext(79), ext(79), ext(79)}},
    {"Ins Del PgUp PgDn", "\033[2~\033[3~\033[5~\033[6~", {ext(82), ext(83), ext(73), ext(81)}},
    {"F1-F4 in SS3 and CSI forms",
     "\033OP\033OQ\033OR\033OS\033[P\033[S",
     {ext(59), ext(60), ext(61), ext(62), ext(59), ext(62)}},
    {"F1-F12 numbered",
     "\033[11~\033[12~\033[13~\033[14~\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~\033[23~\033[24~",
     {ext(59), ext(60), ext(61), ext(62), ext(63), ext(64), ext(65), ext(66), ext(67), ext(68), ext(133),
      ext(134)}},
    {"Linux console F1-F5", "\033[[A\033[[B\033[[E", {ext(59), ext(60), ext(63)}},

    {"Ctrl with the cursor keys",
     "\033[1;5D\033[1;5C\033[1;5F\033[6;5~\033[1;5H\033[5;5~\033[1;5A",
     {ext(115), ext(116), ext(117), ext(118), ext(119), ext(132), ext(141)}},
    {"Shift, Ctrl and Alt with function keys",
     "\033[1;2P\033[1;5P\033[1;3P\033[15;2~\033[24;5~\033[21;3~",
     {ext(84), ext(94), ext(104), ext(88), ext(138), ext(113)}},
    {"Alt and Shift with cursor keys", "\033[1;3A\033[1;2A\033[3;3~", {ext(152), ext(72), ext(163)}},
    {"old modifier forms", "\033[5D\033O5D\033O2P", {ext(115), ext(115), ext(84)}},
    {"lock states change nothing", "\033[1;133A\033[1;69P", {ext(141), ext(94)}},
    {"combinations without a PC key", "\033[1;7A\033[1;9A\033[15;11~", {}},

    {"rxvt Ctrl keys",
     "\033[7^\033[8^\033[5^\033[6^\033[11^\033Od\033Oc",
     {ext(119), ext(117), ext(132), ext(118), ext(94), ext(115), ext(116)}},
    {"rxvt Shift keys",
     "\033[2$\033[a\033[23$\033[25~\033[34~",
     {ext(82), ext(72), ext(135), ext(86), ext(93)}},
    {"rxvt Ctrl+Shift takes Ctrl", "\033[11@", {ext(94)}},
    {"rxvt Alt by a leading ESC", "\033\033[A\033\033[5~\033\033[1;5D", {ext(152), ext(153)}},
    {"Shift+Tab", "\033[Z", {ext(15)}},

    {"Alt with letters", "\033a\033A\033q\033m\033l", {ext(30), ext(30), ext(16), ext(50), ext(38)}},
    {"Alt with digits", "\0331\0339\0330", {ext(120), ext(128), ext(129)}},
    {"Alt with punctuation", "\033-\033=\033!", {ext(130), ext(131)}},
    {"ESC O alone", "\033O", {ext(24)}},
    {"ESC [ alone", "\033[", {ext(26)}},

    {"lone Esc", "\033", {ch(27)}},
    {"two Esc presses", "\033\033", {ch(27), ch(27)}},
    {"Esc then Enter", "\033\r", {ch(27), ch(13)}},
    {"Esc then UTF-8", "\033é", {ch(27), ch(130)}},
    {"Esc then Esc sequence", "\033\033\033[B", {ch(27), ext(160)}},

    {"Pause", "\033[57362u", {kPause}},
    {"Ctrl+Break", "\033[57362;5u", {kBreak}},
    {"Ctrl+NumLock", "\033[57360;5u\033[57360u", {kPause}},
    {"kitty characters",
     "\033[97;5u\033[97;3u\033[27u\033[13u\033[9;2u\033[127u\033[233u",
     {ch(1), ext(30), ch(27), ch(13), ext(15), ch(8), ch(130)}},
    // The protocol's first level also sends these as CSI u: each must give the key a PC gives.
    {"kitty modified Enter, Tab, Backspace, Esc, Space",
     "\033[13;5u\033[13;3u\033[9;5u\033[127;5u\033[127;3u\033[27;3u\033[32;5u",
     {ch(10), ext(28), ext(148), ch(127), ext(14), ext(1), ext(3)}},
    {"kitty Ctrl and Alt with letters, digits and brackets",
     "\033[99;5u\033[97;6u\033[97;4u\033[49;3u\033[91;5u\033[105;5u\033[109;5u\033[99;69u",
     {ch(3), ch(1), ext(30), ext(120), ch(27), ch(9), ch(13), ch(3)}},
    {"kitty keypad", "\033[57399u\033[57414u\033[57419;5u", {ch('0'), ch(13), ext(141)}},
    {"kitty releases are no keys", "\033[97;5:3u\033[1;5:3D\033[97;5:2u", {ch(1)}},
    {"xterm modifyOtherKeys", "\033[27;5;13~\033[27;2;97~\033[27;3;120~", {ch(10), ch('A'), ext(45)}},

    {"bracketed paste", "\033[200~a\033[B\r\033[201~", {ch('a'), ext(80), ch(13)}},
    {"unknown and foreign sequences",
     "\033[99~\033[1;2;3;4;5A\033[?1;2c\033[12;40R\033[>0;1c\033[I\033[2 q\033[<0;1;1M\033OZ\033[[Z",
     {}},
    {"legacy mouse report", "\033[M !!x", {ch('x')}},
    {"sequence cut by a control byte", "\033[1;\r", {ch(13)}},
    {"sequence cut by a new sequence", "\033[1\033[A", {ext(72)}},
    {"sequence cut short", "\033[1;5", {}},
};

TEST(KeyDecoder, DecodesRealByteSequencesWholeAndSplit)
{
    for (const Sequence& sequence : kSequences) {
        EXPECT_THAT(decode_whole(sequence.bytes), ::testing::ElementsAreArray(sequence.keys))
            << sequence.what;
        EXPECT_THAT(decode_bytewise(sequence.bytes), ::testing::ElementsAreArray(sequence.keys))
            << sequence.what << ", one byte at a time";
    }
}

TEST(KeyDecoder, EndlessParametersStayBoundedAndDropped)
{
    std::string bytes = "\033[" + std::string(100'000, '9') + ";" + std::string(100'000, '7') + "~z";
    EXPECT_THAT(decode_whole(bytes), ::testing::ElementsAre(ch('z')));
}

TEST(KeyDecoder, LoneEscWaitsForItsEscapeTime)
{
    KeyDecoder decoder;
    std::vector<Key> keys;
    EXPECT_EQ(decoder.stale_at(), std::nullopt);
    decoder.feed(as_bytes("\033"), kStart, keys);
    EXPECT_TRUE(keys.empty());
    ASSERT_EQ(decoder.stale_at(), kStart + KeyDecoder::kEscapeTimeoutClocks);

    decoder.flush_stale(kStart + KeyDecoder::kEscapeTimeoutClocks - 1, keys);
    EXPECT_TRUE(keys.empty());
    decoder.flush_stale(kStart + KeyDecoder::kEscapeTimeoutClocks, keys);
    EXPECT_THAT(keys, ::testing::ElementsAre(ch(27)));
    EXPECT_EQ(decoder.stale_at(), std::nullopt);
}

TEST(KeyDecoder, BytesAfterTheEscapeTimeAreANewKey)
{
    struct Case {
        const char* what;
        std::string_view first;
        TimerClocks gap;
        std::string_view second;
        std::vector<Key> keys;
    };
    const TimerClocks timeout = KeyDecoder::kEscapeTimeoutClocks;
    const Case cases[] = {
        {"Esc, then a sequence quickly", "\033", timeout - 1, "[A", {ext(72)}},
        {"Esc, then a letter quickly", "\033", timeout - 1, "a", {ext(30)}},
        {"Esc, then a letter later", "\033", timeout, "a", {ch(27), ch('a')}},
        {"Esc, then a sequence later", "\033", timeout, "\033[A", {ch(27), ext(72)}},
        {"cut-off sequence, then a key later", "\033[1;5", timeout, "x", {ch('x')}},
        {"UTF-8 lead, then its rest later", "\xC3", timeout, "\xA9", {ch(0xC3), ch(0xA9)}},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        std::vector<Key> keys;
        decoder.feed(as_bytes(c.first), kStart, keys);
        decoder.feed(as_bytes(c.second), kStart + c.gap, keys);
        decoder.flush_stale(kStart + c.gap + timeout, keys);
        EXPECT_THAT(keys, ::testing::ElementsAreArray(c.keys)) << c.what;
    }
}

TEST(KeyDecoder, EscapeTimeCountsFromTheLatestByte)
{
    // A sequence trickling in over a slow link still comes out whole.
    KeyDecoder decoder;
    std::vector<Key> keys;
    const TimerClocks step = KeyDecoder::kEscapeTimeoutClocks * 3 / 4;
    decoder.feed(as_bytes("\033"), kStart, keys);
    decoder.feed(as_bytes("["), kStart + step, keys);
    decoder.feed(as_bytes("1;5"), kStart + 2 * step, keys);
    decoder.flush_stale(kStart + 3 * step, keys);
    decoder.feed(as_bytes("D"), kStart + 3 * step, keys);
    EXPECT_THAT(keys, ::testing::ElementsAre(ext(115)));
}

TEST(KeyDecoder, ArbitraryBytesGiveTheSameKeysHoweverSplit)
{
    std::mt19937 random(12345);
    // Bytes that start and steer sequences, so that the soup hits many states.
    const std::string_view alphabet =
        "\033\033\033[[O;:0123456789~^$@uABCDHPZa\r\x7f\x80\xC3\xA9\xE2\x82\xAC\xF0\x9F";
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        for (int i = 0; i < 64; ++i)
            bytes += alphabet[random() % alphabet.size()];
        const std::vector<Key> whole = decode_whole(bytes);

        KeyDecoder decoder;
        std::vector<Key> chunked;
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t length = std::min<std::size_t>(1 + random() % 5, bytes.size() - at);
            decoder.feed(as_bytes(std::string_view(bytes).substr(at, length)), kStart, chunked);
            at += length;
        }
        decoder.flush_stale(kStart + KeyDecoder::kEscapeTimeoutClocks, chunked);
        ASSERT_EQ(chunked, whole) << "round " << round;
        for (const Key& key : whole) {
            if (key.kind == KeyKind::character || key.kind == KeyKind::extended) {
                ASSERT_NE(key.code, 0) << "round " << round;
            }
        }
    }
}

} // namespace
} // namespace brimtone
