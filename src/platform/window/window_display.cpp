// Opens the window and keeps its frames to what changed.
#include "platform/window/window_display.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/window/window_manager.h"

namespace brimtone {
namespace {

// The largest screen's width and height, over every display; 0 by 0 where none says.
SDL_Point largest_screen()
{
    SDL_Point largest{0, 0};
    for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(display, &bounds) == 0) {
            largest.x = std::max(largest.x, bounds.w);
            largest.y = std::max(largest.y, bounds.h);
        }
    }
    return largest;
}

// An environment variable's value inside a message: bytes that are not printable ASCII are shown
// as '?', never sent to the terminal as they are.
std::string shown_value(const char* value)
{
    std::string shown(value);
    for (char& c : shown)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return shown;
}

// SDL says only that its drivers are not available: the user learns which desktop did not answer,
// and how to run without one.
std::string no_desktop_answers()
{
    std::string says;
    if (const char* x = std::getenv("DISPLAY"))
        says = "no X server answers at DISPLAY=" + shown_value(x);
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"))
        says += (says.empty() ? "" : ", and ") +
                std::string("no Wayland compositor answers at WAYLAND_DISPLAY=") + shown_value(wayland);
    return says + "; brimtone without --window runs in the terminal";
}

} // namespace

WindowDisplay::WindowDisplay(Clock& clock, const TextModeFont& font, PixelAspect aspect) : clock_(clock)
{
    // Only a desktop gives a window; without one SDL would take over the console's screen and
    // keyboard devices instead. SDL_VIDEODRIVER in the environment still decides.
    std::string drivers;
    if (std::getenv("DISPLAY") != nullptr)
        drivers = "x11";
    if (std::getenv("WAYLAND_DISPLAY") != nullptr)
        drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty() && std::getenv("SDL_VIDEODRIVER") == nullptr)
        throw WindowRefused("no window can be opened: neither DISPLAY nor WAYLAND_DISPLAY is set");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw WindowRefused(
            std::string("no window can be opened: ") +
            (std::getenv("SDL_VIDEODRIVER") != nullptr ? std::string(SDL_GetError()) : no_desktop_answers()));
    auto refuse = [this](const std::string& reason) {
        if (renderer_ != nullptr)
            SDL_DestroyRenderer(renderer_);
        if (window_ != nullptr)
            SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowRefused(reason);
    };
    auto sdl_refuses = [&refuse](const char* what) { refuse(std::string(what) + ": " + SDL_GetError()); };

    largest_screen_ = largest_screen();
    const SDL_Point smallest = output_size(1, aspect);
    if (largest_screen_.x > 0 && (largest_screen_.x < smallest.x || largest_screen_.y < smallest.y))
        refuse("no window can be opened: the screen (" + std::to_string(largest_screen_.x) + "x" +
               std::to_string(largest_screen_.y) + ") is smaller than the smallest window (" +
               std::to_string(smallest.x) + "x" + std::to_string(smallest.y) + ")");
    SDL_Rect desktop{0, 0, 0, 0};
    int scale = 1;
    if (SDL_GetDisplayUsableBounds(0, &desktop) == 0)
        scale = scale_fitting(desktop.w, desktop.h, aspect);
    const SDL_Point size = output_size(scale, aspect);
    window_ = SDL_CreateWindow("Brimtone", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x, size.y,
                               SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr)
        sdl_refuses("no window can be opened");
    SDL_SetWindowMinimumSize(window_, smallest.x, smallest.y);
    if (largest_screen_.x > 0)
        SDL_SetWindowMaximumSize(window_, largest_screen_.x, largest_screen_.y);
    // The picture is made on the CPU anyway, and a frame comes only a few times a second. On X,
    // SDL would hand its frames to OpenGL, whose buffers follow the window's size on the server,
    // which a resize from outside makes huge before anything here hears of it; X's own images
    // follow the size SDL knows, which is kept to the screen's.
    if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11")
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr)
        sdl_refuses("the window cannot be drawn in");
    try {
        const int largest_scale =
            largest_screen_.x > 0 ? scale_fitting(largest_screen_.x, largest_screen_.y, aspect) : INT_MAX;
        view_ = std::make_unique<TextModeView>(renderer_, font, aspect, largest_scale);
    } catch (const std::runtime_error& error) {
        refuse(error.what());
    }
    x_errors_.watch(window_);
    SDL_StartTextInput();
}

WindowDisplay::~WindowDisplay()
{
    view_.reset();
    // Nothing is left on a server that went away, and SDL would wait on the dead connection for
    // ever, for its window to be unmapped.
    if (loss() == WindowLoss::server_gone)
        return;
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The video system opened a D-Bus connection that only SDL_Quit closes; once no part of SDL is
    // in use any more, nothing is left behind.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

void WindowDisplay::show_title(std::string_view title)
{
    std::string text;
    for (char c : title)
        text += c >= ' ' && c <= '~' ? c : '?';
    SDL_SetWindowTitle(window_, text.c_str());
}

void WindowDisplay::present(const Screen& screen)
{
    const BlinkPhase phase = BlinkPhase::at(clock_.now());
    const TextModePicture& picture = view_->picture();
    const bool due = stale_ || &screen != shown_ || screen.generation() != shown_generation_ ||
                     (picture.cells_blink() && phase.cells_shown != shown_phase_.cells_shown) ||
                     (picture.cursor_shown() && phase.cursor_shown != shown_phase_.cursor_shown);
    if (!due)
        return;
    // Until its shrink is handled (the event may wait behind others), a window made larger than
    // the screen is not drawn: a frame of it would cost its size in memory.
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (larger_than_screen(width, height)) {
        stale_ = true;
        return;
    }
    view_->draw(screen, phase);
    SDL_RenderPresent(renderer_);
    shown_ = &screen;
    shown_generation_ = screen.generation();
    shown_phase_ = phase;
    stale_ = false;
}

void WindowDisplay::redraw_due()
{
    if (shown_ != nullptr)
        present(*shown_);
}

std::optional<TimerClocks> WindowDisplay::next_flip_at() const
{
    const TextModePicture& picture = view_->picture();
    if (shown_ == nullptr || (!picture.cursor_shown() && !picture.cells_blink()))
        return std::nullopt;
    return next_blink_flip(clock_.now(), picture.cursor_shown());
}

void WindowDisplay::handle(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Made larger than any screen (where no window manager keeps it to the largest size it
        // was given), the window would cost its size in memory for nothing anyone sees.
        if (larger_than_screen(event.data1, event.data2)) {
            shrunk_from_ = SDL_Point{event.data1, event.data2};
            SDL_SetWindowSize(window_, std::min(event.data1, largest_screen_.x),
                              std::min(event.data2, largest_screen_.y));
        }
        stale_ = true;
        redraw_due();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
        stale_ = true;
        redraw_due();
        break;
    default:
        break;
    }
}

bool WindowDisplay::larger_than_screen(int width, int height) const
{
    return largest_screen_.x > 0 && (width > largest_screen_.x || height > largest_screen_.y);
}

std::string WindowDisplay::shrink_note() const
{
    if (!shrunk_from_)
        return {};
    return "the window was made " + std::to_string(shrunk_from_->x) + "x" + std::to_string(shrunk_from_->y) +
           ", larger than the screen (" + std::to_string(largest_screen_.x) + "x" +
           std::to_string(largest_screen_.y) + "), and was kept to the screen's size.";
}

void WindowDisplay::toggle_full_screen()
{
    stale_ = true;
    if (windowed_) {
        SDL_SetWindowSize(window_, windowed_->w, windowed_->h);
        SDL_SetWindowPosition(window_, windowed_->x, windowed_->y);
        windowed_.reset();
        return;
    }
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (full || window_manager_runs(window_)) {
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    // SDL would take the window for full screen at once and draw for the screen's size, while
    // the window, with no one to grow it, stayed as it was: the picture came out offset and cut.
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &screen) != 0)
        return;
    SDL_Rect windowed{};
    SDL_GetWindowPosition(window_, &windowed.x, &windowed.y);
    SDL_GetWindowSize(window_, &windowed.w, &windowed.h);
    windowed_ = windowed;
    SDL_SetWindowPosition(window_, screen.x, screen.y);
    SDL_SetWindowSize(window_, screen.w, screen.h);
}

} // namespace brimtone
