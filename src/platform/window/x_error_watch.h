// Xlib ends the process on its own when the X server goes away (an I/O error) or refuses a request,
// as it refuses every request on a window that another program destroyed: the speaker would sound
// on after it, and the run would end without its own end. While a watch stands, both are recorded
// instead, and the run ends as it does when the window closes.
#pragma once

#include <SDL.h>

#include <string>

namespace brimtone {

enum class WindowLoss {
    none,
    server_gone,
    window_destroyed,
};

class XErrorWatch {
public:
    // Takes Xlib's error handlers over; before the video system starts, so that SDL's own handler
    // hands on to these and its shutdown puts these back, not Xlib's.
    XErrorWatch();
    // Puts the handlers back; after the video system has shut down.
    ~XErrorWatch();
    XErrorWatch(const XErrorWatch&) = delete;
    XErrorWatch& operator=(const XErrorWatch&) = delete;

    // Watches `window` and its connection, when SDL shows it through X.
    void watch(SDL_Window* window);
    WindowLoss loss() const;
};

// The end line's words for a loss; empty for none.
std::string window_loss_note(WindowLoss loss);

} // namespace brimtone
