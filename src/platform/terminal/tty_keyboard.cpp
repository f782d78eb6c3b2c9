// The terminal keyboard: non-blocking reads checked with poll(), so the descriptor's own flags,
// which the shell shares, are never touched.
#include "platform/terminal/tty_keyboard.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <span>

namespace brimtone {
namespace {

// A flood of input (a large paste) is taken in slices, so that the program gets to draw and to
// answer signals in between; what is left stays in the terminal for the next call.
constexpr int kMaxReadsPerCall = 16;
constexpr std::size_t kReadBytes = 4096;
// A wait this long is as good as forever, and keeps the millisecond count in range.
constexpr TimerClocks kLongestWaitClocks = kTimerHz * 3600;

// Rounded up, so that a wait never ends before its deadline.
int poll_timeout_ms(TimerClocks clocks)
{
    if (clocks <= 0)
        return 0;
    clocks = std::min(clocks, kLongestWaitClocks);
    return static_cast<int>((clocks * 1000 + kTimerHz - 1) / kTimerHz);
}

} // namespace

TtyKeyboard::TtyKeyboard(Clock& clock, const Signals& signals, int fd)
    : clock_(clock), signals_(signals), fd_(fd)
{
}

// The run asks the terminal nothing, so a reply now is a late one to the start-up's query.
void TtyKeyboard::read_keys(std::vector<Key>& out)
{
    std::vector<TerminalReply> late;
    read_input(out, late);
}

void TtyKeyboard::read_input(std::vector<Key>& keys, std::vector<TerminalReply>& replies)
{
    std::array<std::uint8_t, kReadBytes> buffer{};
    for (int reads = 0; reads < kMaxReadsPerCall && !terminal_gone_; ++reads) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0)
            break;
        // Readable, hung up or in error: the read tells which.
        const ssize_t count = read(fd_, buffer.data(), buffer.size());
        if (count > 0) {
            decoder_.feed(std::span(buffer.data(), static_cast<std::size_t>(count)), clock_.now(), keys,
                          replies);
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of file, or EIO from a terminal whose other side has closed.
        terminal_gone_ = true;
    }
    decoder_.flush_stale(clock_.now(), keys);
}

bool TtyKeyboard::wait_for_input(TimerClocks deadline)
{
    if (terminal_gone_)
        return false;
    const std::optional<TimerClocks> stale_at = decoder_.stale_at();
    const bool until_escape = stale_at && *stale_at < deadline;
    const TimerClocks until = until_escape ? *stale_at : deadline;

    pollfd ready{fd_, POLLIN, 0};
    const int result = poll(&ready, 1, poll_timeout_ms(until - clock_.now()));
    if (result < 0)
        return false; // EINTR: a signal arrived, and the caller answers it
    if (result == 0)
        return until_escape;
    if ((ready.revents & POLLIN) == 0) {
        terminal_gone_ = true;
        return false;
    }
    return true;
}

int TtyKeyboard::termination_signal() const
{
    if (int signal = signals_.termination_signal(); signal != 0)
        return signal;
    return terminal_gone_ ? SIGHUP : 0;
}

} // namespace brimtone
