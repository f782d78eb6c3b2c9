// The text screen in a window of its own, drawn with SDL's software renderer: a frame only when
// the screen, a blink phase or the window itself has changed.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "console/clock.h"
#include "console/display.h"
#include "platform/window/text_mode_view.h"
#include "platform/window/x_error_watch.h"

namespace brimtone {

// The one-line reason why no window could be opened.
struct WindowRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class WindowDisplay final : public Display {
public:
    // Opens the window, as large as the desktop takes at a whole factor. Throws WindowRefused.
    WindowDisplay(Clock& clock, const TextModeFont& font, PixelAspect aspect);
    ~WindowDisplay() override;
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    void present(const Screen& screen) override;
    void show_title(std::string_view title) override;
    // Draws the last presented screen again where a blink phase has flipped since its frame.
    void redraw_due();
    // When the shown screen's next blink phase flips, or nothing while nothing on it blinks.
    std::optional<TimerClocks> next_flip_at() const;
    // A resize, an uncovering or a return from minimising: the next present draws everything.
    void handle(const SDL_WindowEvent& event);
    void toggle_full_screen();
    // What became of the window if it is gone without being closed.
    WindowLoss loss() const { return x_errors_.loss(); }
    // The end line's words when the window was made larger than the screen and shrunk back; else
    // empty.
    std::string shrink_note() const;

private:
    bool larger_than_screen(int width, int height) const;

    // First in, last out: it stands from before the video system starts until after it has shut down.
    XErrorWatch x_errors_;
    Clock& clock_;
    // The window is kept to it; unknown where 0 by 0.
    SDL_Point largest_screen_{0, 0};
    // The last size the window was made that was larger than the screen.
    std::optional<SDL_Point> shrunk_from_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<TextModeView> view_;

    const Screen* shown_ = nullptr;
    std::uint64_t shown_generation_ = 0;
    BlinkPhase shown_phase_{};
    bool stale_ = true;
    // Where the window stood while the program itself, for want of a window manager, makes it
    // cover the screen.
    std::optional<SDL_Rect> windowed_;
};

} // namespace brimtone
