// Xlib's handlers are the process's, so what they record is too. They run on the thread that
// made the failed call, which is the program thread: SDL's video calls all come from there.
#include "platform/window/x_error_watch.h"

#include <SDL_syswm.h>

#include <atomic>

#include "platform/window/window_wake.h"

namespace brimtone {
namespace {

std::atomic<WindowLoss> recorded{WindowLoss::none};
std::atomic<XID> watched_window{0};
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_error_handler = nullptr;

void record(WindowLoss loss)
{
    WindowLoss none = WindowLoss::none;
    recorded.compare_exchange_strong(none, loss);
}

extern "C" int on_error(Display* display, XErrorEvent* error)
{
    // Every request on the window fails once it is gone; errors of anything else are what they
    // were before.
    if (error->resourceid != 0 && error->resourceid == watched_window.load()) {
        record(WindowLoss::window_destroyed);
        WindowWake::post();
        return 0;
    }
    return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

extern "C" int on_io_error(Display*)
{
    record(WindowLoss::server_gone);
    WindowWake::post();
    return 0;
}

// Where the I/O error handler returns, Xlib would exit; returning here instead leaves the
// connection dead, and every later call on it fails at once.
extern "C" void stay_after_io_error(Display*, void*) {}

} // namespace

XErrorWatch::XErrorWatch()
{
    recorded = WindowLoss::none;
    previous_error_handler = XSetErrorHandler(on_error);
    previous_io_error_handler = XSetIOErrorHandler(on_io_error);
}

XErrorWatch::~XErrorWatch()
{
    watched_window = 0;
    XSetErrorHandler(previous_error_handler);
    XSetIOErrorHandler(previous_io_error_handler);
}

void XErrorWatch::watch(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    watched_window = info.info.x11.window;
    XSetIOErrorExitHandler(info.info.x11.display, stay_after_io_error, nullptr);
}

WindowLoss XErrorWatch::loss() const { return recorded.load(); }

std::string window_loss_note(WindowLoss loss)
{
    switch (loss) {
    case WindowLoss::server_gone:
        return "the window's X server went away; the run ended there.";
    case WindowLoss::window_destroyed:
        return "the window was destroyed by another program; the run ended there.";
    case WindowLoss::none:
        break;
    }
    return {};
}

} // namespace brimtone
