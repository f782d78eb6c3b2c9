// The signal records: what arrives lands in the installed object alone, once per arrival, and
// the handlers that were there before come back when it is removed.
#include "platform/process/signals.h"

#include "platform/terminal/terminal_handback.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#define BRIMTONE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIMTONE_TEST_ASAN 1
#endif
#endif

namespace brimtone {
namespace {

TEST(Signals, ResizesLandInTheInstalledObjectOnce)
{
    Signals first;
    Signals second;
    first.install();
    raise(SIGWINCH);
    EXPECT_TRUE(first.take_window_resize());
    EXPECT_FALSE(first.take_window_resize()) << "one resize is taken once";
    EXPECT_FALSE(second.take_window_resize());

    // Installing another takes the handlers over.
    second.install();
    raise(SIGWINCH);
    EXPECT_TRUE(second.take_window_resize());
    EXPECT_FALSE(first.take_window_resize());

    second.remove();
    raise(SIGWINCH); // ignored by default once the handlers are gone
    EXPECT_FALSE(first.take_window_resize());
    EXPECT_FALSE(second.take_window_resize());
    EXPECT_FALSE(first.take_redraw_request());
    EXPECT_FALSE(first.output_suspended());
}

TEST(Signals, FirstTerminationIsRecordedAndPreviousHandlersComeBack)
{
    static volatile std::sig_atomic_t seen_by_previous = 0;
    struct sigaction previous {};
    previous.sa_handler = [](int signal) { seen_by_previous = signal; };
    sigemptyset(&previous.sa_mask);
    struct sigaction original {};
    ASSERT_EQ(sigaction(SIGINT, &previous, &original), 0);
    {
        Signals signals;
        signals.install();
        raise(SIGINT);
        EXPECT_EQ(signals.termination_signal(), SIGINT);
        EXPECT_EQ(seen_by_previous, 0);
    } // removed with the object
    raise(SIGINT);
    EXPECT_EQ(seen_by_previous, SIGINT);
    sigaction(SIGINT, &original, nullptr);
}

// Two holdings that say in a pipe what the handlers did with them.
int log_fd = -1;
void give_back_logged(void* context, GiveBack why)
{
    const char entry[] = {*static_cast<const char*>(context), why == GiveBack::for_good ? '!' : '-'};
    [[maybe_unused]] const ssize_t written = write(log_fd, entry, sizeof entry);
}
void take_again_logged(void* context, bool after_stop)
{
    const char entry[] = {*static_cast<const char*>(context), after_stop ? '^' : '+'};
    [[maybe_unused]] const ssize_t written = write(log_fd, entry, sizeof entry);
}
char kTerminal = 'T';
char kSpeaker = 'S';

std::string logged(int fd)
{
    char bytes[64] = {};
    const ssize_t count = read(fd, bytes, sizeof bytes);
    return std::string(bytes, count > 0 ? static_cast<std::size_t>(count) : 0);
}

// What was taken on top of another (the speaker's sound on the terminal's run) is let go first
// and taken again last.
TEST(Signals, HoldingsAreGivenBackLastFirstAndTakenAgainInTheirOrder)
{
    int log[2] = {-1, -1};
    ASSERT_EQ(pipe2(log, O_NONBLOCK), 0);
    log_fd = log[1];
    {
        Signals signals;
        signals.install();
        signals.hold({give_back_logged, take_again_logged, &kTerminal});
        signals.hold({give_back_logged, take_again_logged, &kSpeaker});
        // A continue without a stop of ours (after a SIGSTOP) takes everything again, but the
        // terminal knows that nothing was given back.
        raise(SIGCONT);
        EXPECT_EQ(logged(log[0]), "T+S+");
        EXPECT_TRUE(signals.take_redraw_request());

        // A second termination request ends the run from the handler, everything given back.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            raise(SIGTERM);
            raise(SIGTERM);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
        EXPECT_EQ(logged(log[0]), "S!T!");
    }
    // Removed, the holdings are gone with the handlers.
    close(log[0]);
    close(log[1]);
    log_fd = -1;
}

// A sanitizer's abort is no signal the handlers see: its death callback must give the terminal
// back all the same.
TEST(Signals, SanitizerAbortGivesTheTerminalBack)
{
#ifndef BRIMTONE_TEST_ASAN
    GTEST_SKIP() << "not an address-sanitized build";
#else
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios saved{};
    ASSERT_EQ(tcgetattr(slave, &saved), 0);
    constexpr std::string_view kLeave = "<leave>";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TerminalHandback handback;
        handback.set_terminal(slave, saved);
        handback.set_sequences(kLeave, {});
        Signals signals;
        signals.install();
        signals.hold(handback.holding());
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        // Standard error is the test's own: the report is not wanted there.
        dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
        auto freed = std::make_unique<volatile int>(1);
        volatile int* dangling = freed.get();
        freed.reset();
        _exit(*dangling == 1 ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3 && WEXITSTATUS(status) != 4)
        << "the sanitizer did not stop the child";
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, saved.c_lflag) << "the terminal was left raw";
    EXPECT_EQ(after.c_iflag, saved.c_iflag);
    char bytes[64] = {};
    fcntl(master, F_SETFL, O_NONBLOCK);
    const ssize_t count = read(master, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, count > 0 ? static_cast<std::size_t>(count) : 0), kLeave);
    close(master);
    close(slave);
#endif
}

} // namespace
} // namespace brimtone
