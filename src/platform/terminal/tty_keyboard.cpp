// The terminal keyboard: non-blocking reads checked with poll(), so the descriptor's own flags,
// which the shell shares, are never touched.
#include "platform/terminal/tty_keyboard.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>
#include <span>

namespace brimtone {
namespace {

// A flood of input (a large paste) is taken in slices, so that the program gets to draw and to
// answer signals in between; what is left stays in the terminal for the next call.
constexpr int kMaxReadsPerCall = 16;
constexpr std::size_t kReadBytes = 4096;
// A wait this long is as good as forever, and keeps the millisecond count in range.
constexpr TimerClocks kLongestWaitClocks = kTimerHz * 3600;
// Keys kept back while the gate is held; more wait in the terminal's own bounded queue.
constexpr std::size_t kMaxHeldKeys = 256;
constexpr std::uint8_t kCtrlC = 3;

// Rounded up, so that a wait never ends before its deadline.
int poll_timeout_ms(TimerClocks clocks)
{
    if (clocks <= 0)
        return 0;
    clocks = std::min(clocks, kLongestWaitClocks);
    return static_cast<int>((clocks * 1000 + kTimerHz - 1) / kTimerHz);
}

} // namespace

TtyKeyboard::TtyKeyboard(Clock& clock, const Signals& signals, int fd, const KeyGate& gate)
    : clock_(clock), signals_(signals), fd_(fd), gate_(gate)
{
}

void TtyKeyboard::hold_keys()
{
    late_replies_.clear();
    read_until(kMaxHeldKeys, late_replies_);
    leave_asked_ = leave_asked_ || std::any_of(unread_.begin(), unread_.end(), [](const KeyPress& press) {
                       return press.key == Key{KeyKind::character, kCtrlC};
                   });
}

// The run asks the terminal nothing, so a reply now is a late one to the start-up's query.
void TtyKeyboard::read_keys(std::vector<KeyPress>& out, std::size_t most)
{
    if (!gate_.open()) {
        hold_keys();
        return;
    }
    late_replies_.clear();
    read_until(most, late_replies_);
    const std::size_t given = std::min(most, unread_.size());
    out.insert(out.end(), unread_.begin(), unread_.begin() + static_cast<std::ptrdiff_t>(given));
    unread_.erase(unread_.begin(), unread_.begin() + static_cast<std::ptrdiff_t>(given));
}

void TtyKeyboard::read_replies(std::vector<TerminalReply>& replies)
{
    read_until(std::numeric_limits<std::size_t>::max(), replies);
}

void TtyKeyboard::read_until(std::size_t most, std::vector<TerminalReply>& replies)
{
    for (int reads = 0; unread_.size() < most && reads < kMaxReadsPerCall; ++reads)
        if (!read_once(replies))
            break;
    decoded_.clear();
    decoder_.flush_stale(clock_.now(), decoded_);
    stamp(partial_since_, partial_since_);
}

bool TtyKeyboard::read_once(std::vector<TerminalReply>& replies)
{
    if (terminal_gone_)
        return false;
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0)
        return false;
    // Readable, hung up or in error: the read tells which.
    std::array<std::uint8_t, kReadBytes> buffer{};
    const ssize_t count = read(fd_, buffer.data(), buffer.size());
    if (count > 0) {
        const TimerClocks now = clock_.now();
        const bool was_partial = decoder_.stale_at().has_value();
        decoded_.clear();
        decoder_.feed(std::span(buffer.data(), static_cast<std::size_t>(count)), now, decoded_, replies);
        // The first key out finishes the one the decoder held, if it held one.
        const bool new_partial = decoder_.stale_at() && (!was_partial || !decoded_.empty());
        stamp(was_partial ? partial_since_ : now, now);
        if (new_partial)
            partial_since_ = now;
        return true;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    // End of file, or EIO from a terminal whose other side has closed.
    terminal_gone_ = true;
    return false;
}

void TtyKeyboard::stamp(TimerClocks first_key_at, TimerClocks rest_at)
{
    for (std::size_t i = 0; i < decoded_.size(); ++i)
        unread_.push_back({decoded_[i], i == 0 ? first_key_at : rest_at});
}

bool TtyKeyboard::wait_for_input(TimerClocks deadline)
{
    if (gate_.open())
        return !unread_.empty() || wait_for_replies(deadline);
    if (unread_.size() < kMaxHeldKeys)
        return wait_for_replies(deadline);
    // Full: only the deadline or a signal (a resize among them) ends the wait.
    pollfd wake{Signals::wake_fd(), POLLIN, 0};
    if (poll(&wake, wake.fd >= 0 ? 1 : 0, poll_timeout_ms(deadline - clock_.now())) > 0)
        Signals::clear_wake();
    return false;
}

bool TtyKeyboard::wait_for_replies(TimerClocks deadline)
{
    if (terminal_gone_)
        return false;
    const std::optional<TimerClocks> stale_at = decoder_.stale_at();
    const bool until_escape = stale_at && *stale_at < deadline;
    const TimerClocks until = until_escape ? *stale_at : deadline;

    // A signal taken by another thread would not interrupt this one: the handlers also wake it
    // through the signals' descriptor.
    std::array<pollfd, 2> ready{pollfd{fd_, POLLIN, 0}, pollfd{Signals::wake_fd(), POLLIN, 0}};
    const nfds_t watched = ready[1].fd >= 0 ? 2 : 1;
    const int result = poll(ready.data(), watched, poll_timeout_ms(until - clock_.now()));
    if (result < 0)
        return false; // EINTR: a signal arrived, and the caller answers it
    if (result == 0)
        return until_escape;
    if (ready[1].revents != 0) {
        Signals::clear_wake();
        if (ready[0].revents == 0)
            return false; // the caller answers the signal
    }
    if ((ready[0].revents & POLLIN) == 0) {
        terminal_gone_ = true;
        return false;
    }
    return true;
}

int TtyKeyboard::termination_signal() const
{
    if (int signal = signals_.termination_signal(); signal != 0)
        return signal;
    if (terminal_gone_)
        return SIGHUP;
    return leave_asked_ ? SIGINT : 0;
}

} // namespace brimtone
