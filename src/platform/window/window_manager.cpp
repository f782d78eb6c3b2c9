// A window manager that follows the desktop's conventions names a window of its own on the root
// window; one that does not would not honour full screen either.
#include "platform/window/window_manager.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace brimtone {

bool window_manager_runs(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &left, &value) == Success &&
                       type == XA_WINDOW && count == 1;
    if (value != nullptr)
        XFree(value);
    return found;
}

} // namespace brimtone
