#include "platform/window/window_wake.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

#include "platform/process/signals.h"

namespace brimtone {
namespace {

// SDL hands out event numbers once per process; 0 until the first WindowWake.
std::atomic<std::uint32_t> wake_event_type{0};

} // namespace

WindowWake::WindowWake()
{
    if (wake_event_type.load() == 0) {
        const std::uint32_t type = SDL_RegisterEvents(1);
        if (type != static_cast<std::uint32_t>(-1))
            wake_event_type = type;
    }
    const int wake_fd = Signals::wake_fd();
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (wake_fd < 0 || stop_fd_ < 0 || wake_event_type.load() == 0)
        return;
    watcher_ = std::thread([this, wake_fd] { watch_signals(wake_fd); });
}

WindowWake::~WindowWake()
{
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
        watcher_.join();
    }
    if (stop_fd_ >= 0)
        close(stop_fd_);
}

void WindowWake::post()
{
    const std::uint32_t type = wake_event_type.load();
    if (type == 0)
        return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

bool WindowWake::is_wake(const SDL_Event& event)
{
    return event.type != 0 && event.type == wake_event_type.load();
}

void WindowWake::watch_signals(int wake_fd)
{
    // The handlers run on the program's threads, not this one, which only passes their wake on.
    sigset_t all{};
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        std::array<pollfd, 2> ready{pollfd{wake_fd, POLLIN, 0}, pollfd{stop_fd_, POLLIN, 0}};
        if (poll(ready.data(), ready.size(), -1) < 0)
            return; // nothing interrupts it, so the descriptors themselves are wrong
        if (ready[1].revents != 0)
            return;
        if (ready[0].revents != 0) {
            Signals::clear_wake();
            post();
        }
    }
}

} // namespace brimtone
