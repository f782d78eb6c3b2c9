// Whether a window manager looks after the window: without one (a bare X server) nothing answers a
// request for full screen, and the program must size the window itself.
#pragma once

#include <SDL.h>

namespace brimtone {

// False only on an X server where no window manager announces itself (_NET_SUPPORTING_WM_CHECK);
// a Wayland compositor is its own window manager.
bool window_manager_runs(SDL_Window* window);

} // namespace brimtone
