// The key decoder and its keymap against the bytes real terminals send, whole, split and
// straggling, with the terminal's replies among them.
#include "platform/terminal/key_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "console/pc_keys.h"

namespace brimtone {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in brimtone itself;
// inside the unnamed namespace below, failures would not print keys this way.
void PrintTo(const Key& key, std::ostream* os)
{
    // Indexed by the numeric value of KeyKind, so the names must keep the enumerators' order, and
    // a new kind needs a name here or the lookup runs past the end. The code goes through int
    // because a std::uint8_t streams as a character, not as a number.
    constexpr const char* kKinds[] = {"character", "extended", "ctrl_break", "pause"};
    *os << kKinds[static_cast<int>(key.kind)] << ' ' << int{key.code};
}

// Prints a reply much as it came over the wire, without its ESC [: marker '?', numbers 62 and 22
// and final byte 'c' give "reply ?62;22c".
void PrintTo(const TerminalReply& reply, std::ostream* os)
{
    *os << "reply " << reply.marker;
    // Only the first parameter_count entries belong to the reply; the array may have more room
    // than that.
    for (std::size_t i = 0; i < reply.parameter_count; ++i)
        *os << (i == 0 ? "" : ";") << reply.parameters[i];
    *os << reply.final_byte;
}

namespace {

// Shorthands for the tables. A character and an extended key can carry the same number and still
// be different keys, so each expected key states its kind.
Key ch(std::uint8_t code) { return {KeyKind::character, code}; }
Key ext(std::uint8_t code) { return {KeyKind::extended, code}; }
// Pause and Ctrl+Break are told apart by kind alone; their code is 0, which the random-bytes test
// at the end forbids for the other two kinds.
const Key kPause{KeyKind::pause, 0};
const Key kBreak{KeyKind::ctrl_break, 0};
// F1 to F10 in one of the PC's runs of ten codes (alone, with Shift, Ctrl or Alt), counted from 1.
Key f(std::uint8_t first, int number) { return ext(static_cast<std::uint8_t>(first + number - 1)); }
// Alt with a key of a row the PC numbers consecutively: the letter rows, the digits.
Key alt_row(std::uint8_t row_start, int offset) { return ext(static_cast<std::uint8_t>(row_start + offset)); }

// The time of the first byte in the tests; deadlines and gaps are written as offsets from it.
constexpr TimerClocks kStart = 1'000'000;

// The span borrows the text's memory, so it is good only as long as the text behind it.
std::span<const std::uint8_t> as_bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A decoder with everything it has given so far.
struct Decoding {
    // Keys and replies are appended, never cleared, so a test that looks between two feeds sees
    // everything since the start. A flush can add keys but no replies, as it hands over no list
    // for them.
    void feed(std::string_view bytes, TimerClocks now) { decoder.feed(as_bytes(bytes), now, keys, replies); }
    void flush(TimerClocks now) { decoder.flush_stale(now, keys); }

    // Carries an unfinished sequence from one feed to the next, so each independent byte stream
    // needs a Decoding of its own.
    KeyDecoder decoder;
    std::vector<Key> keys;
    std::vector<TerminalReply> replies;
};

// Everything the bytes give once the escape time has run out.
Decoding decode_whole(std::string_view bytes)
{
    // One read holds all the bytes, so no time passes inside a sequence. The flush comes exactly
    // at the deadline, which already counts as run out; one clock earlier, a lone ESC would still
    // be waiting.
    Decoding decoding;
    decoding.feed(bytes, kStart);
    decoding.flush(kStart + KeyDecoder::kEscapeTimeoutClocks);
    return decoding;
}

// The same bytes one read at a time, each well within the escape time of the one before.
Decoding decode_bytewise(std::string_view bytes)
{
    // With an escape time of T, byte n (from 0) arrives at kStart + n * T / 2, so nothing pending
    // goes stale between two bytes.
    Decoding decoding;
    TimerClocks now = kStart;
    for (char byte : bytes) {
        // The view points at the loop's own variable, which is gone after this pass, so the
        // decoder can't rely on that memory once feed returns.
        decoding.feed(std::string_view(&byte, 1), now);
        now += KeyDecoder::kEscapeTimeoutClocks / 2;
    }
    // The loop has already moved now half an escape time past the last byte, so this flush comes
    // one and a half escape times after it.
    decoding.flush(now + KeyDecoder::kEscapeTimeoutClocks);
    return decoding;
}

// One row of the table: a label for the failure message, the bytes sent, and the keys expected in
// order. An empty key list means that the bytes must be swallowed without giving any key.
struct Sequence {
    const char* what;
    // A plain literal becomes a view that ends at its first NUL, so a row that contains a NUL byte
    // must give its length, as the Ctrl+Space row does.
    std::string_view bytes;
    std::vector<Key> keys;
};

// The modifier number in a sequence is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Caps Lock 64,
// Num Lock 128. So 5 is Ctrl, and 133 = 1 + 128 + 4 is Ctrl with Num Lock on, which must give the
// same key as 5. Mind the escapes when adding rows: an octal one ends after three digits, so
// "\0331" is ESC and '1', but a hex one takes every hex digit that follows. Literals such as "é"
// count on the source being compiled as UTF-8.
const Sequence kSequences[] = {
    {"plain characters", "aZ1 ~", {ch('a'), ch('Z'), ch('1'), ch(' '), ch('~')}},
    {"Enter, Ctrl+J, Tab, Ctrl+C",
     "\r\n\t\003",
     {ch(control_code::enter), ch(control_code::line_feed), ch(control_code::tab), ch(control_code::ctrl_c)}},
    {"Backspace as DEL or BS", "\177\010", {ch(control_code::backspace), ch(control_code::backspace)}},
    {"Ctrl+Space sends NUL", std::string_view("\0", 1), {ext(scan_code::ctrl_2)}},

    {"UTF-8 in the code page", "é½♦", {ch(130), ch(171), ch(4)}},
    {"UTF-8 outside it is dropped", "€a✓", {ch('a')}},
    {"Latin-1 byte alone", "\xE9", {ch(0xE9)}},
    {"lead byte then ASCII", "\xC3(", {ch(0xC3), ch('(')}},
    {"stray continuation byte", "\x80\xBF", {ch(0x80), ch(0xBF)}},
    {"overlong form", "\xC0\xAF", {ch(0xC0), ch(0xAF)}},
    {"surrogate", "\xED\xA0\x80", {ch(0xED), ch(0xA0), ch(0x80)}},
    {"past U+10FFFF", "\xF4\x90\x80\x80", {ch(0xF4), ch(0x90), ch(0x80), ch(0x80)}},

    {"xterm arrows",
     "\033[A\033[B\033[D\033[C",
     {ext(scan_code::up), ext(scan_code::down), ext(scan_code::left), ext(scan_code::right)}},
    {"application-mode arrows",
     "\033OA\033OB\033OD\033OC",
     {ext(scan_code::up), ext(scan_code::down), ext(scan_code::left), ext(scan_code::right)}},
    {"Home and End, every form",
     "\033[H\033OH\033[1~\033[7~\033[F\033OF\033[4~\033[8~",
     {ext(scan_code::home), ext(scan_code::home), ext(scan_code::home), ext(scan_code::home),
      ext(scan_code::end), ext(scan_code::end), ext(scan_code::end), ext(scan_code::end)}},
    {"Ins Del PgUp PgDn",
     "\033[2~\033[3~\033[5~\033[6~",
     {ext(scan_code::insert), ext(scan_code::del), ext(scan_code::page_up), ext(scan_code::page_down)}},
    {"F1-F4 in SS3 and CSI forms",
     "\033OP\033OQ\033OR\033OS\033[P\033[S",
     {f(scan_code::f1, 1), f(scan_code::f1, 2), f(scan_code::f1, 3), f(scan_code::f1, 4), f(scan_code::f1, 1),
      f(scan_code::f1, 4)}},
    {"F1-F12 numbered",
     "\033[11~\033[12~\033[13~\033[14~\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~\033[23~\033[24~",
     {f(scan_code::f1, 1), f(scan_code::f1, 2), f(scan_code::f1, 3), f(scan_code::f1, 4), f(scan_code::f1, 5),
      f(scan_code::f1, 6), f(scan_code::f1, 7), f(scan_code::f1, 8), f(scan_code::f1, 9),
      f(scan_code::f1, 10), ext(scan_code::f11), ext(scan_code::f12)}},
    {"Linux console F1-F5",
     "\033[[A\033[[B\033[[E",
     {f(scan_code::f1, 1), f(scan_code::f1, 2), f(scan_code::f1, 5)}},

    {"Ctrl with the cursor keys",
     "\033[1;5D\033[1;5C\033[1;5F\033[6;5~\033[1;5H\033[5;5~\033[1;5A",
     {ext(scan_code::ctrl_left), ext(scan_code::ctrl_right), ext(scan_code::ctrl_end),
      ext(scan_code::ctrl_page_down), ext(scan_code::ctrl_home), ext(scan_code::ctrl_page_up),
      ext(scan_code::ctrl_up)}},
    {"Shift, Ctrl and Alt with function keys",
     "\033[1;2P\033[1;5P\033[1;3P\033[15;2~\033[24;5~\033[21;3~",
     {ext(scan_code::shift_f1), ext(scan_code::ctrl_f1), ext(scan_code::alt_f1), f(scan_code::shift_f1, 5),
      ext(scan_code::ctrl_f12), f(scan_code::alt_f1, 10)}},
    {"Alt and Shift with cursor keys",
     "\033[1;3A\033[1;2A\033[3;3~",
     {ext(scan_code::alt_up), ext(scan_code::up), ext(scan_code::alt_del)}},
    {"old modifier forms",
     "\033[5D\033O5D\033O2P",
     {ext(scan_code::ctrl_left), ext(scan_code::ctrl_left), ext(scan_code::shift_f1)}},
    {"lock states change nothing",
     "\033[1;133A\033[1;69P",
     {ext(scan_code::ctrl_up), ext(scan_code::ctrl_f1)}},
    {"Super and Hyper have no PC key", "\033[1;9A\033[15;11~\033[97;17u", {}},

    {"rxvt Ctrl keys",
     "\033[7^\033[8^\033[5^\033[6^\033[11^\033Od\033Oc",
     {ext(scan_code::ctrl_home), ext(scan_code::ctrl_end), ext(scan_code::ctrl_page_up),
      ext(scan_code::ctrl_page_down), ext(scan_code::ctrl_f1), ext(scan_code::ctrl_left),
      ext(scan_code::ctrl_right)}},
    {"rxvt Shift keys",
     "\033[2$\033[a\033[23$\033[25~\033[34~",
     {ext(scan_code::insert), ext(scan_code::up), ext(scan_code::shift_f11), f(scan_code::shift_f1, 3),
      f(scan_code::shift_f1, 10)}},
    {"rxvt Ctrl+Shift takes Ctrl", "\033[11@", {ext(scan_code::ctrl_f1)}},
    {"rxvt Alt by a leading ESC",
     "\033\033[A\033\033[5~",
     {ext(scan_code::alt_up), ext(scan_code::alt_page_up)}},
    {"Shift+Tab", "\033[Z", {ext(scan_code::shift_tab)}},

    {"Alt with letters",
     "\033a\033A\033q\033m\033l",
     {ext(scan_code::alt_a), ext(scan_code::alt_a), ext(scan_code::alt_q), alt_row(scan_code::alt_z, 6),
      alt_row(scan_code::alt_a, 8)}},
    {"Alt with digits",
     "\0331\0339\0330",
     {ext(scan_code::alt_1), alt_row(scan_code::alt_1, 8), ext(scan_code::alt_0)}},
    {"Alt with punctuation", "\033-\033=\033!", {ext(scan_code::alt_minus), ext(scan_code::alt_equals)}},
    {"ESC O alone", "\033O", {ext(scan_code::alt_o)}},
    {"ESC [ alone", "\033[", {ext(scan_code::alt_open_bracket)}},

    {"lone Esc", "\033", {ch(control_code::escape)}},
    {"two Esc presses", "\033\033", {ch(control_code::escape), ch(control_code::escape)}},
    {"Esc then Enter", "\033\r", {ch(control_code::escape), ch(control_code::enter)}},
    {"Esc then UTF-8", "\033é", {ch(control_code::escape), ch(130)}},
    {"Esc then Esc sequence", "\033\033\033[B", {ch(control_code::escape), ext(scan_code::alt_down)}},

    {"Pause", "\033[57362u", {kPause}},
    {"Ctrl+Break", "\033[57362;5u", {kBreak}},
    {"Ctrl+NumLock", "\033[57360;5u\033[57360u", {kPause}},
    {"kitty characters",
     "\033[97;5u\033[97;3u\033[27u\033[13u\033[9;2u\033[127u\033[233u",
     {ch(control_code::ctrl_a), ext(scan_code::alt_a), ch(control_code::escape), ch(control_code::enter),
      ext(scan_code::shift_tab), ch(control_code::backspace), ch(130)}},
    // The protocol's first level also sends these as CSI u: each must give the key a PC gives.
    {"kitty modified Enter, Tab, Backspace, Esc, Space",
     "\033[13;5u\033[13;3u\033[9;5u\033[127;5u\033[127;3u\033[27;3u\033[32;5u",
     {ch(control_code::line_feed), ext(scan_code::alt_enter), ext(scan_code::ctrl_tab), ch(control_code::del),
      ext(scan_code::alt_backspace), ext(scan_code::alt_escape), ext(scan_code::ctrl_2)}},
    {"kitty Ctrl and Alt with letters, digits and brackets",
     "\033[99;5u\033[97;6u\033[97;4u\033[49;3u\033[91;5u\033[105;5u\033[109;5u\033[99;69u",
     {ch(control_code::ctrl_c), ch(control_code::ctrl_a), ext(scan_code::alt_a), ext(scan_code::alt_1),
      ch(control_code::escape), ch(control_code::tab), ch(control_code::enter), ch(control_code::ctrl_c)}},
    {"kitty keypad",
     "\033[57399u\033[57414u\033[57419;5u",
     {ch('0'), ch(control_code::enter), ext(scan_code::ctrl_up)}},
    {"kitty releases are no keys", "\033[97;5:3u\033[1;5:3D\033[97;5:2u", {ch(control_code::ctrl_a)}},
    {"xterm modifyOtherKeys",
     "\033[27;5;13~\033[27;2;97~\033[27;3;120~",
     {ch(control_code::line_feed), ch('A'), alt_row(scan_code::alt_z, 1)}},

    {"bracketed paste",
     "\033[200~a\033[B\r\033[201~",
     {ch('a'), ext(scan_code::down), ch(control_code::enter)}},
    {"unknown and foreign sequences",
     "\033[99~\033[1;2;3;4;5A\033[12;40R\033[I\033[2 q\033[<0;1;1M\033[=1c\033[?1;2$y\033OZ\033[[Z",
     {}},
    {"legacy mouse report", "\033[M !!x", {ch('x')}},
    {"sequence cut by a control byte", "\033[1;\r", {ch(control_code::enter)}},
    {"sequence cut by a new sequence", "\033[1\033[A", {ext(scan_code::up)}},
    {"sequence cut short", "\033[1;5", {}},
};

// Every row goes through the decoder twice, in one read and byte by byte. The second way catches a
// decoder that settles too early, for instance by giving Alt+[ for the ESC [ that begins an arrow
// key.
TEST(KeyDecoder, DecodesRealByteSequencesWholeAndSplit)
{
    for (const Sequence& sequence : kSequences) {
        const Decoding whole = decode_whole(sequence.bytes);
        // ElementsAreArray compares order and count too, so a surplus key fails the row, and an
        // empty list matches only an empty result.
        EXPECT_THAT(whole.keys, ::testing::ElementsAreArray(sequence.keys)) << sequence.what;
        // No row holds an answer that the decoder reports. Sequences that merely resemble one,
        // such as ESC [12;40R, must give neither a key nor a reply.
        EXPECT_TRUE(whole.replies.empty()) << sequence.what;
        const Decoding bytewise = decode_bytewise(sequence.bytes);
        EXPECT_THAT(bytewise.keys, ::testing::ElementsAreArray(sequence.keys))
            << sequence.what << ", one byte at a time";
        EXPECT_TRUE(bytewise.replies.empty()) << sequence.what << ", one byte at a time";
    }
}

// Builds an expected reply. The numbers must fit into the reply's parameter array, since std::copy
// doesn't check the room there.
TerminalReply reply(char marker, std::vector<std::uint32_t> parameters, char final_byte)
{
    TerminalReply reply;
    reply.marker = marker;
    reply.final_byte = final_byte;
    reply.parameter_count = parameters.size();
    std::copy(parameters.begin(), parameters.end(), reply.parameters.begin());
    return reply;
}

// The answers to the start-up's queries come between keys typed at the same time, and neither
// may be taken for the other.
TEST(KeyDecoder, RepliesComeApartFromTheKeysAroundThem)
{
    struct Case {
        const char* what;
        std::string_view bytes;
        std::vector<Key> keys;
        // Keys and replies land in separate lists, so a case checks the order within each list but
        // not how the two were interleaved.
        std::vector<TerminalReply> replies;
    };
    // Two rules show only in the rows. Of a long list the first four numbers are kept, the rest is
    // swallowed up to the final byte, and the 'z' behind it is still a key. A missing number
    // counts as one parameter of value 0.
    const Case cases[] = {
        {"kitty flags, then device attributes",
         "\033[?1u\033[?62;22c",
         {},
         {reply('?', {1}, 'u'), reply('?', {62, 22}, 'c')}},
        {"keys before, between and after",
         "a\033[?0u\033[A\033[?6c\r",
         {ch('a'), ext(scan_code::up), ch(control_code::enter)},
         {reply('?', {0}, 'u'), reply('?', {6}, 'c')}},
        {"a long list of attributes keeps its first numbers",
         "\033[?62;1;2;6;7;8;9;15;18;21;22cz",
         {ch('z')},
         {reply('?', {62, 1, 2, 6}, 'c')}},
        {"secondary device attributes", "\033[>1;4000;0c", {}, {reply('>', {1, 4000, 0}, 'c')}},
        {"an empty number", "\033[?u", {}, {reply('?', {0}, 'u')}},
    };
    for (const Case& c : cases) {
        // A reply split between reads must come out the same as one that arrives whole, with no
        // part of it leaking out as keys.
        for (const Decoding& decoding : {decode_whole(c.bytes), decode_bytewise(c.bytes)}) {
            EXPECT_THAT(decoding.keys, ::testing::ElementsAreArray(c.keys)) << c.what;
            EXPECT_THAT(decoding.replies, ::testing::ElementsAreArray(c.replies)) << c.what;
        }
    }
}

// Two numbers of 100,000 digits each overflow any integer type. The decoder must read on to the
// '~', drop the sequence as unknown and then take the 'z' as an ordinary key.
TEST(KeyDecoder, EndlessParametersStayBoundedAndDropped)
{
    std::string bytes = "\033[" + std::string(100'000, '9') + ";" + std::string(100'000, '7') + "~z";
    EXPECT_THAT(decode_whole(bytes).keys, ::testing::ElementsAre(ch('z')));
}

TEST(KeyDecoder, LoneEscWaitsForItsEscapeTime)
{
    Decoding decoding;
    // Nothing is pending in a fresh decoder, so there is no deadline to wait for.
    EXPECT_EQ(decoding.decoder.stale_at(), std::nullopt);
    decoding.feed("\033", kStart);
    // The feed can't give Esc yet: the same byte may begin a sequence or mark Alt with the next
    // key.
    EXPECT_TRUE(decoding.keys.empty());
    ASSERT_EQ(decoding.decoder.stale_at(), kStart + KeyDecoder::kEscapeTimeoutClocks);

    // The two flushes pin the boundary: one clock before the deadline nothing comes out, and on
    // the deadline itself the Esc does.
    decoding.flush(kStart + KeyDecoder::kEscapeTimeoutClocks - 1);
    EXPECT_TRUE(decoding.keys.empty());
    decoding.flush(kStart + KeyDecoder::kEscapeTimeoutClocks);
    EXPECT_THAT(decoding.keys, ::testing::ElementsAre(ch(control_code::escape)));
    // Giving the key also clears the deadline; otherwise a caller that waits on stale_at would go
    // on waking for nothing.
    EXPECT_EQ(decoding.decoder.stale_at(), std::nullopt);
}

// The gap alone decides how two reads are joined. ESC and then 'a' after timeout - 1 clocks is
// Alt+A; after timeout clocks it is Esc and a plain 'a'.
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
    // What happens to stale bytes depends on what they are: a lone ESC becomes the Esc key, a
    // cut-off sequence disappears, and a UTF-8 lead byte comes out as a character of its own, as
    // does the continuation byte that arrives too late for it.
    const Case cases[] = {
        {"Esc, then a sequence quickly", "\033", timeout - 1, "[A", {ext(scan_code::up)}},
        {"Esc, then a letter quickly", "\033", timeout - 1, "a", {ext(scan_code::alt_a)}},
        {"Esc, then a letter later", "\033", timeout, "a", {ch(control_code::escape), ch('a')}},
        {"Esc, then a sequence later",
         "\033",
         timeout,
         "\033[A",
         {ch(control_code::escape), ext(scan_code::up)}},
        {"cut-off sequence, then a key later", "\033[1;5", timeout, "x", {ch('x')}},
        {"UTF-8 lead, then its rest later", "\xC3", timeout, "\xA9", {ch(0xC3), ch(0xA9)}},
    };
    for (const Case& c : cases) {
        Decoding decoding;
        decoding.feed(c.first, kStart);
        // No flush comes between the two feeds, so feed itself has to settle what has gone stale
        // before it takes the new bytes.
        decoding.feed(c.second, kStart + c.gap);
        // A full escape time after the second part, so that whatever that part left pending comes
        // out as well.
        decoding.flush(kStart + c.gap + timeout);
        EXPECT_THAT(decoding.keys, ::testing::ElementsAreArray(c.keys)) << c.what;
    }
}

TEST(KeyDecoder, EscapeTimeCountsFromTheLatestByte)
{
    // A sequence trickling in over a slow link still comes out whole.
    Decoding decoding;
    // Each gap is three quarters of the escape time T, so the reads fall at 0, 0.75 T and 1.5 T.
    // Counted from the ESC, the time would be up at T, before "1;5" arrives, and the sequence
    // would fall apart.
    const TimerClocks step = KeyDecoder::kEscapeTimeoutClocks * 3 / 4;
    decoding.feed("\033", kStart);
    decoding.feed("[", kStart + step);
    decoding.feed("1;5", kStart + 2 * step);
    // At 2.25 T, but only 0.75 T after the latest byte, so this flush must leave the pending
    // sequence alone.
    decoding.flush(kStart + 3 * step);
    decoding.feed("D", kStart + 3 * step);
    // No last flush is needed: the 'D' completes the sequence, and the key comes out at once.
    EXPECT_THAT(decoding.keys, ::testing::ElementsAre(ext(scan_code::ctrl_left)));
}

// Checks no particular keys, only that the way the bytes are split into reads makes no difference,
// and that no key comes out with an impossible code.
TEST(KeyDecoder, ArbitraryBytesGiveTheSameKeysHoweverSplit)
{
    // The fixed seed makes every run the same, so a failing round can be repeated. The standard
    // fixes the output of mt19937 but not that of its distributions, which is why plain remainders
    // are used below.
    std::mt19937 random(12345);
    // Bytes that start and steer sequences, so that the soup hits many states.
    const std::string_view alphabet =
        "\033\033\033[[O;:?>0123456789~^$@uABCDHPZac\r\x7f\x80\xC3\xA9\xE2\x82\xAC\xF0\x9F";
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        for (int i = 0; i < 64; ++i)
            bytes += alphabet[random() % alphabet.size()];
        const Decoding whole = decode_whole(bytes);

        Decoding chunked;
        // Chunks of 1 to 5 bytes, the last one cut to what is left. A length is never 0, so the
        // loop always moves on and ends exactly at the end of the bytes.
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t length = std::min<std::size_t>(1 + random() % 5, bytes.size() - at);
            // All chunks arrive at the same time, so nothing goes stale between them and only the
            // split differs from the whole decoding.
            chunked.feed(std::string_view(bytes).substr(at, length), kStart);
            at += length;
        }
        // The same moment at which decode_whole flushes, so that both decoders settle their
        // leftovers alike.
        chunked.flush(kStart + KeyDecoder::kEscapeTimeoutClocks);
        ASSERT_EQ(chunked.keys, whole.keys) << "round " << round;
        ASSERT_EQ(chunked.replies, whole.replies) << "round " << round;
        for (const Key& key : whole.keys) {
            // Pause and Ctrl+Break carry code 0 by design and are left out of this check.
            if (key.kind == KeyKind::character || key.kind == KeyKind::extended) {
                ASSERT_NE(key.code, 0) << "round " << round;
            }
        }
    }
}

} // namespace
} // namespace brimtone
