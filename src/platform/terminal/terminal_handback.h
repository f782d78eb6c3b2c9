// What the signal handlers give back of the terminal and take again, prepared beforehand so that
// a handler never allocates: the modes from before the run and the run's own, the sequences that
// leave the run's key reporting and come back to it, and standard error held meanwhile.
#pragma once

#include <termios.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "platform/process/signals.h"

namespace brimtone {

class TerminalHandback {
public:
    // Each change is made with the handled signals held off. Sequences longer than the room kept
    // for them are cut, never overrun.
    void set_terminal(int tty_fd, const termios& saved_modes);
    void set_run_modes(const termios& run_modes);
    void set_sequences(std::string_view leave, std::string_view back);
    // Where standard error is held during the run, and the real standard error: given back for
    // good, what was held is copied out and the real one put back, where the last words then go.
    void set_held_stderr(int held_fd, int real_fd);

    // For Signals::hold; the object must stay where it is while the handlers hold it.
    Holding holding() { return {give_back, take_again, this}; }

private:
    template <std::size_t Size> struct FixedBytes {
        std::array<char, Size> bytes{};
        std::size_t length = 0;

        void assign(std::string_view from)
        {
            length = std::min(from.size(), bytes.size());
            std::copy_n(from.begin(), length, bytes.begin());
        }
        std::string_view view() const { return {bytes.data(), length}; }
    };

    static void give_back(void* context, GiveBack why);
    static void take_again(void* context, bool after_stop);

    int tty_fd_ = -1;
    termios saved_modes_{};
    termios run_modes_{};
    bool run_modes_set_ = false;
    // Room for the longest reset any terminal description gives.
    FixedBytes<256> leave_;
    FixedBytes<64> back_;
    int held_stderr_fd_ = -1;
    int real_stderr_fd_ = -1;
};

} // namespace brimtone
