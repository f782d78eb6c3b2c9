// The text screen on the page's canvas: the window's text-mode picture, painted where it changed
// and handed to the page script, which scales it to 4:3 inside the border. The page also keeps
// the screen's text and colours, for whoever reads the page without looking at its pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/clock.h"
#include "console/display.h"
#include "platform/text_mode/text_mode_picture.h"

namespace brimtone {

class PageDisplay final : public Display {
public:
    PageDisplay(Clock& clock, const TextModeFont& font);

    void present(const Screen& screen) override;
    // Draws the last presented screen again where a blink phase has flipped since its frame.
    void redraw_due();
    // When the shown screen's next blink phase flips, or nothing while nothing on it blinks.
    std::optional<TimerClocks> next_flip_at() const;

private:
    // Hands the picture's text rows from `first_row` (from 0) up to `end_row` to the page.
    void show_rows(int first_row, int end_row, int border_rgb);
    void show_text(const Screen& screen);

    Clock& clock_;
    TextModePicture picture_;
    // The picture as the canvas takes it: red, green, blue and opaque alpha bytes.
    std::vector<std::uint8_t> rgba_;
    const Screen* shown_ = nullptr;
    std::uint64_t shown_generation_ = 0;
    BlinkPhase shown_phase_{};
    int shown_border_ = -1;
};

// The font from the page's data: Debian's console fonts, unpacked by the build.
TextModeFont load_page_font();

} // namespace brimtone
