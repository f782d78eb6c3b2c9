#include "platform/terminal/terminal_handback.h"

#include <unistd.h>

#include "platform/process/write_all.h"

namespace brimtone {

void TerminalHandback::set_terminal(int tty_fd, const termios& saved_modes)
{
    const SignalsHeldOff held;
    tty_fd_ = tty_fd;
    saved_modes_ = saved_modes;
}

void TerminalHandback::set_run_modes(const termios& run_modes)
{
    const SignalsHeldOff held;
    run_modes_ = run_modes;
    run_modes_set_ = true;
}

void TerminalHandback::set_sequences(std::string_view leave, std::string_view back)
{
    const SignalsHeldOff held;
    leave_.assign(leave);
    back_.assign(back);
}

void TerminalHandback::set_held_stderr(int held_fd, int real_fd)
{
    const SignalsHeldOff held;
    held_stderr_fd_ = held_fd;
    real_stderr_fd_ = real_fd;
}

// In handlers: write(2), pread(2), dup2(2) and tcsetattr(3) only.
void TerminalHandback::give_back(void* context, GiveBack why)
{
    const auto& self = *static_cast<const TerminalHandback*>(context);
    write_all(self.tty_fd_, self.leave_.view());
    tcsetattr(self.tty_fd_, TCSANOW, &self.saved_modes_);
    if (why != GiveBack::for_good || self.held_stderr_fd_ < 0)
        return;
    std::array<char, 512> buffer{};
    for (off_t offset = 0;;) {
        const ssize_t count = pread(self.held_stderr_fd_, buffer.data(), buffer.size(), offset);
        if (count <= 0)
            break;
        write_all(self.real_stderr_fd_, std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        offset += count;
    }
    dup2(self.real_stderr_fd_, STDERR_FILENO);
}

void TerminalHandback::take_again(void* context, bool after_stop)
{
    const auto& self = *static_cast<const TerminalHandback*>(context);
    if (self.run_modes_set_)
        tcsetattr(self.tty_fd_, TCSANOW, &self.run_modes_);
    // Only a run that gave its key reporting back takes it again: the terminal keeps a stack of
    // those modes, and a second push would outlive the run.
    if (after_stop)
        write_all(self.tty_fd_, self.back_.view());
}

} // namespace brimtone
