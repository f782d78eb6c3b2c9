// What wakes the window's wait besides SDL's own events: SDL restarts its wait when a signal
// interrupts it, so a thread of its own sleeps on the signals' wake descriptor and turns each
// wake into an SDL event; Xlib's error handlers, which run inside SDL's wait, post the same
// event. The wait then needs no timer to notice either.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <thread>

namespace brimtone {

class WindowWake {
public:
    // Call after the signal handlers are installed, from the thread that runs the event loop.
    WindowWake();
    ~WindowWake();
    WindowWake(const WindowWake&) = delete;
    WindowWake& operator=(const WindowWake&) = delete;

    // Posts the wake event; safe from any thread and from Xlib's handlers.
    static void post();
    // True for an event that only wakes the wait.
    static bool is_wake(const SDL_Event& event);

private:
    void watch_signals(int wake_fd);

    int stop_fd_ = -1;
    std::thread watcher_;
};

} // namespace brimtone
