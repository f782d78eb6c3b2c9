// The keyboard of the terminal the program runs in: bytes read from its file descriptor as they
// come, decoded into PC keys and the terminal's replies to queries. Terminal modes are left to the
// terminal session.
#pragma once

#include <unistd.h>

#include <vector>

#include "console/clock.h"
#include "console/key_input.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/signals.h"

namespace brimtone {

class TtyKeyboard final : public KeyInput {
public:
    // The termination signals come from `signals`, which must outlive the keyboard.
    TtyKeyboard(Clock& clock, const Signals& signals, int fd = STDIN_FILENO);

    void read_keys(std::vector<Key>& out) override;
    // Also hands out the replies that came among the keys.
    void read_input(std::vector<Key>& keys, std::vector<TerminalReply>& replies);
    // Also wakes when a lone Esc's escape time runs out, reporting input: the Esc is a key now.
    bool wait_for_input(TimerClocks deadline) override;
    // A hung-up or closed terminal counts as SIGHUP.
    int termination_signal() const override;

private:
    Clock& clock_;
    const Signals& signals_;
    int fd_ = STDIN_FILENO;
    KeyDecoder decoder_;
    bool terminal_gone_ = false;
};

} // namespace brimtone
