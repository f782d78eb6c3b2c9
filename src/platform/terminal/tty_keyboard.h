// The keyboard of the terminal the program runs in: bytes read from its file descriptor as they
// come, decoded into PC keys and the terminal's replies to queries. Terminal modes are left to the
// terminal session.
#pragma once

#include <unistd.h>

#include <deque>
#include <vector>

#include "console/clock.h"
#include "console/key_input.h"
#include "platform/process/signals.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_gate.h"

namespace brimtone {

class TtyKeyboard final : public KeyInput {
public:
    // The termination signals come from `signals`; while `gate` is held, keys are kept back, and
    // Ctrl+C among them asks the run to end as SIGINT would. Both must outlive the keyboard.
    TtyKeyboard(Clock& clock, const Signals& signals, int fd = STDIN_FILENO,
                const KeyGate& gate = KeyGate::always_open());

    // Each key is stamped with the moment its first byte was read. The terminal is read again only
    // once the keys of the last reads have been asked for; until then its own queue, which the
    // system bounds, holds the rest.
    void read_keys(std::vector<KeyPress>& out, std::size_t most) override;
    // Hands out the terminal's replies that have arrived; the keys typed among them stay unread
    // for read_keys.
    void read_replies(std::vector<TerminalReply>& replies);
    // Also wakes when a lone Esc's escape time runs out, reporting input: the Esc is a key now.
    // Keys read beside replies count as input that has arrived, unless they are held back.
    bool wait_for_input(TimerClocks deadline) override;
    // Blocks until bytes arrive or `deadline`, whatever keys wait already.
    bool wait_for_replies(TimerClocks deadline);
    // A hung-up or closed terminal counts as SIGHUP, Ctrl+C held back as SIGINT.
    int termination_signal() const override;

private:
    // Reads until `most` keys are unread or the terminal has no more for now, then settles a
    // stale partial key.
    void read_until(std::size_t most, std::vector<TerminalReply>& replies);
    // One read from the terminal, decoded; false when it had nothing.
    bool read_once(std::vector<TerminalReply>& replies);
    void stamp(TimerClocks first_key_at, TimerClocks rest_at);
    // Keeps keys back while the gate is held, up to a bound past which they wait in the terminal.
    void hold_keys();

    Clock& clock_;
    const Signals& signals_;
    int fd_ = STDIN_FILENO;
    const KeyGate& gate_;
    KeyDecoder decoder_;
    std::vector<Key> decoded_;
    std::vector<TerminalReply> late_replies_;
    std::deque<KeyPress> unread_;
    // When the first byte of the key the decoder holds unfinished was read.
    TimerClocks partial_since_ = 0;
    bool terminal_gone_ = false;
    bool leave_asked_ = false;
};

} // namespace brimtone
