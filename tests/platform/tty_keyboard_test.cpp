// The terminal keyboard over a real pseudo-terminal (in raw mode, as the terminal session sets it)
// and over a pipe, on the monotonic clock.
#include "platform/terminal/tty_keyboard.h"

#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/time/monotonic_clock.h"

namespace brimtone {
void PrintTo(const Key& key, std::ostream* os) { *os << static_cast<int>(key.kind) << ':' << int{key.code}; }

namespace {
using std::chrono::milliseconds;

Key ch(std::uint8_t code) { return {KeyKind::character, code}; }
Key ext(std::uint8_t code) { return {KeyKind::extended, code}; }

enum class Channel { pty, pipe };

// The two ends of a keyboard channel: the program reads `reader`, the test types into `writer`.
struct Terminal {
    explicit Terminal(Channel channel)
    {
        int fds[2] = {-1, -1};
        if (channel == Channel::pty) {
            if (openpty(&fds[1], &fds[0], nullptr, nullptr, nullptr) != 0)
                return;
            termios modes{};
            tcgetattr(fds[0], &modes);
            cfmakeraw(&modes);
            tcsetattr(fds[0], TCSANOW, &modes);
        } else if (pipe(fds) != 0) {
            return;
        }
        reader = fds[0];
        writer = fds[1];
    }
    ~Terminal()
    {
        close_writer();
        if (reader >= 0)
            close(reader);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void type(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            ssize_t written = write(writer, bytes.data(), bytes.size());
            if (written <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void close_writer()
    {
        if (writer >= 0)
            close(writer);
        writer = -1;
    }

    int reader = -1;
    int writer = -1;
};

const char* name_of(Channel channel) { return channel == Channel::pty ? "pty" : "pipe"; }

// As many keys as the console asks for when its buffer is empty and it means to drop none.
constexpr std::size_t kMost = 4096;

// A keyboard over a channel the test types into, on the monotonic clock, with signals of its own.
struct Rig {
    explicit Rig(Channel channel) : terminal(channel) {}

    // The keys that have arrived, without their stamps.
    void read(std::vector<Key>& keys, std::size_t most = kMost)
    {
        std::vector<KeyPress> presses;
        keyboard.read_keys(presses, most);
        for (const KeyPress& press : presses)
            keys.push_back(press.key);
    }
    // Keys as the console takes them: wait, read, until `count` keys are in or a generous limit
    // passes.
    std::vector<Key> collect(std::size_t count)
    {
        std::vector<Key> keys;
        const TimerClocks give_up = clock.now() + 5 * kTimerHz;
        while (keys.size() < count && clock.now() < give_up) {
            keyboard.wait_for_input(give_up);
            read(keys);
        }
        return keys;
    }

    Terminal terminal;
    MonotonicClock clock;
    Signals signals;
    TtyKeyboard keyboard{clock, signals, terminal.reader};
};

// Most tests type into a pseudo-terminal; those that concern both channels take one each.
class TtyKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(terminal.reader, 0) << "no pseudo-terminal"; }

    Rig rig{Channel::pty};
    Terminal& terminal = rig.terminal;
    MonotonicClock& clock = rig.clock;
    TtyKeyboard& keyboard = rig.keyboard;
};

class TtyKeyboardChannels : public ::testing::TestWithParam<Channel> {
protected:
    void SetUp() override { ASSERT_GE(rig.terminal.reader, 0) << name_of(GetParam()); }

    Rig rig{GetParam()};
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_P(TtyKeyboardChannels, TypedBytesArriveAsKeys)
{
    std::vector<Key> keys;
    rig.read(keys);
    EXPECT_TRUE(keys.empty()) << "nothing typed yet";

    rig.terminal.type("a\r\177\033[A\033[1;5Dé\033[15~");
    EXPECT_THAT(rig.collect(7),
                ::testing::ElementsAre(ch('a'), ch(13), ch(8), ext(72), ext(115), ch(130), ext(63)));
    EXPECT_EQ(rig.keyboard.termination_signal(), 0);
}

TEST(TtyKeyboardPipe, LargePasteArrivesWholeAndInOrder)
{
    // Three-byte units, so that reads split characters at every possible point.
    Rig rig(Channel::pipe);
    ASSERT_GE(rig.terminal.reader, 0);
    std::string unit = "xé";
    std::string paste;
    for (int i = 0; i < 20000; ++i)
        paste += unit;
    std::thread typist([&] { rig.terminal.type(paste); });
    std::vector<Key> keys = rig.collect(40000);
    typist.join();
    ASSERT_EQ(keys.size(), 40000u);
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(keys[i], i % 2 == 0 ? ch('x') : ch(130)) << "key " << i;
}

TEST_F(TtyKeyboardTest, WaitWakesOnInputAndOtherwiseKeepsItsDeadline)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(keyboard.wait_for_input(clock.now() + kTimerHz / 20));
    EXPECT_GE(seconds_since(start), 0.05) << "a wait without input lasts until its deadline";

    std::thread typist([&] {
        std::this_thread::sleep_for(milliseconds(50));
        terminal.type("q");
    });
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(keyboard.wait_for_input(clock.now() + 20 * kTimerHz));
    EXPECT_LT(seconds_since(start), 10.0) << "input ends the wait";
    typist.join();
    std::vector<Key> keys;
    rig.read(keys);
    EXPECT_THAT(keys, ::testing::ElementsAre(ch('q')));

    EXPECT_FALSE(keyboard.wait_for_input(clock.now() - kTimerHz)) << "a passed deadline with no input";
}

TEST_F(TtyKeyboardTest, LoneEscComesOutAfterItsEscapeTime)
{
    terminal.type("\033");
    ASSERT_TRUE(keyboard.wait_for_input(clock.now() + 5 * kTimerHz));
    const TimerClocks read_at = clock.now();
    std::vector<Key> keys;
    rig.read(keys);
    EXPECT_TRUE(keys.empty()) << "the Esc may still begin a sequence";

    // The wait ends at the escape time, not at its own far deadline, and the Esc is then a key.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(keyboard.wait_for_input(clock.now() + 20 * kTimerHz));
    EXPECT_LT(seconds_since(start), 10.0);
    rig.read(keys);
    EXPECT_GE(clock.now() - read_at, KeyDecoder::kEscapeTimeoutClocks);
    EXPECT_THAT(keys, ::testing::ElementsAre(ch(27)));

    // Esc with the rest of its sequence in the same write is that key alone.
    terminal.type("\033[B");
    EXPECT_THAT(rig.collect(1), ::testing::ElementsAre(ext(80)));
}

// A key is stamped with the moment its first byte was read, also when the decoder can settle it
// only later: a lone Esc typed before a pause must not count as a key going down during it.
TEST_F(TtyKeyboardTest, KeysCarryTheMomentTheirFirstByteArrived)
{
    terminal.type("\033");
    ASSERT_TRUE(keyboard.wait_for_input(clock.now() + 5 * kTimerHz));
    std::vector<KeyPress> presses;
    const TimerClocks before_read = clock.now();
    keyboard.read_keys(presses, kMost);
    const TimerClocks after_read = clock.now();
    ASSERT_TRUE(presses.empty());
    while (presses.empty() && clock.now() < after_read + 5 * kTimerHz) {
        keyboard.wait_for_input(clock.now() + 5 * kTimerHz);
        keyboard.read_keys(presses, kMost);
    }
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].key, ch(27));
    EXPECT_GE(presses[0].pressed_at, before_read);
    EXPECT_LE(presses[0].pressed_at, after_read);
}

// The keyboard hands out no more keys than asked for; the rest wait, in order, for the next call,
// and a wait with keys unread does not block.
TEST_F(TtyKeyboardTest, GivesAsManyKeysAsAskedForAndKeepsTheRest)
{
    terminal.type("abcdef");
    ASSERT_TRUE(keyboard.wait_for_input(clock.now() + 5 * kTimerHz));
    std::vector<Key> keys;
    rig.read(keys, 2);
    EXPECT_THAT(keys, ::testing::ElementsAre(ch('a'), ch('b')));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(keyboard.wait_for_input(clock.now() + 20 * kTimerHz));
    EXPECT_LT(seconds_since(start), 10.0);
    EXPECT_THAT(rig.collect(4), ::testing::ElementsAre(ch('c'), ch('d'), ch('e'), ch('f')));
}

TEST_P(TtyKeyboardChannels, ClosedTerminalCountsAsHangup)
{
    rig.terminal.type("z");
    rig.terminal.close_writer();
    auto start = std::chrono::steady_clock::now();
    std::vector<Key> keys;
    for (int i = 0; i < 4 && rig.keyboard.termination_signal() == 0; ++i) {
        rig.keyboard.wait_for_input(rig.clock.now() + 20 * kTimerHz);
        rig.read(keys);
    }
    EXPECT_LT(seconds_since(start), 10.0);
    EXPECT_EQ(rig.keyboard.termination_signal(), SIGHUP);
    if (GetParam() == Channel::pipe) {
        // A pty drops unread input when its other side closes; a pipe keeps it.
        EXPECT_THAT(keys, ::testing::ElementsAre(ch('z')));
    }
    EXPECT_FALSE(rig.keyboard.wait_for_input(rig.clock.now() + 20 * kTimerHz))
        << "no waiting on a gone terminal";
    EXPECT_LT(seconds_since(start), 10.0);
}

INSTANTIATE_TEST_SUITE_P(PtyAndPipe, TtyKeyboardChannels, ::testing::Values(Channel::pty, Channel::pipe),
                         [](const ::testing::TestParamInfo<Channel>& param_info) {
                             return name_of(param_info.param);
                         });

// The terminal's answers reach the reader that asked; the keys typed around them are kept.
TEST_F(TtyKeyboardTest, RepliesArriveApartFromKeys)
{
    terminal.type("x\033[?1u\033[?62;22cy");
    std::vector<TerminalReply> replies;
    const TimerClocks give_up = clock.now() + 5 * kTimerHz;
    while (replies.size() < 2 && clock.now() < give_up) {
        keyboard.wait_for_replies(give_up);
        keyboard.read_replies(replies);
    }
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].final_byte, 'u');
    EXPECT_EQ(replies[1].final_byte, 'c');
    // The keys typed around the replies wait for the program, in order, and count as input.
    EXPECT_TRUE(keyboard.wait_for_input(clock.now()));
    EXPECT_THAT(rig.collect(2), ::testing::ElementsAre(ch('x'), ch('y')));

    // A reply that comes when nobody asks is no key.
    terminal.type("\033[?6cz");
    EXPECT_THAT(rig.collect(1), ::testing::ElementsAre(ch('z')));
}

// Each keyboard answers from the signals it was handed, and only those record what arrives.
TEST_F(TtyKeyboardTest, TerminationComesFromItsOwnSignals)
{
    Signals idle;
    TtyKeyboard other(clock, idle, terminal.reader);

    rig.signals.install();
    raise(SIGTERM);
    rig.signals.remove();
    EXPECT_EQ(keyboard.termination_signal(), SIGTERM);
    EXPECT_EQ(other.termination_signal(), 0);
}

void ignore_signal(int) {}

TEST_F(TtyKeyboardTest, SignalEndsTheWaitAtOnce)
{
    struct sigaction action {};
    action.sa_handler = ignore_signal;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // Sent again and again, so that one lands while the wait is in progress.
    const pthread_t waiter = pthread_self();
    std::atomic<bool> woken = false;
    std::thread signaller([waiter, &woken] {
        while (!woken) {
            std::this_thread::sleep_for(milliseconds(50));
            pthread_kill(waiter, SIGUSR1);
        }
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(keyboard.wait_for_input(clock.now() + 20 * kTimerHz));
    EXPECT_LT(seconds_since(start), 10.0);
    woken = true;
    signaller.join();
    sigaction(SIGUSR1, &previous, nullptr);
}

} // namespace
} // namespace brimtone
