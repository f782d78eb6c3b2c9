// The text-mode picture drawn through an SDL renderer: scaled by a whole factor, centred, with the
// border colour around it.
#pragma once

#include <SDL.h>

#include <climits>

#include "console/screen.h"
#include "platform/text_mode/text_mode_picture.h"

namespace brimtone {

struct PictureLayout {
    int scale = 1;
    SDL_Rect area{}; // where the picture lands on the output
};

// The largest whole factor (at least 1, at most `largest_scale`) at which the picture fits into the
// output, centred; an output smaller than the picture at factor 1 gets it whole, shrunk to fit
// (`scale` 1, `area` smaller).
PictureLayout layout_picture(int output_width, int output_height, PixelAspect aspect,
                             int largest_scale = INT_MAX);
// An output that shows the picture at `scale` with its border.
SDL_Point output_size(int scale, PixelAspect aspect);
// The largest whole factor (at least 1) at which the picture and its border fit into `width` by
// `height`.
int scale_fitting(int width, int height, PixelAspect aspect);

class TextModeView {
public:
    // Throws std::runtime_error when the renderer cannot hold the picture. The picture is never
    // enlarged past `largest_scale`, whatever the output's size, so that its buffers stay as large
    // as the largest screen needs.
    TextModeView(SDL_Renderer* renderer, const TextModeFont& font, PixelAspect aspect, int largest_scale);
    ~TextModeView();
    TextModeView(const TextModeView&) = delete;
    TextModeView& operator=(const TextModeView&) = delete;

    // Draws the whole output: the border colour, and the picture over it. The caller presents.
    void draw(const Screen& screen, BlinkPhase phase);
    const TextModePicture& picture() const { return picture_; }

private:
    void scale_picture(int scale);

    SDL_Renderer* renderer_ = nullptr;
    PixelAspect aspect_ = PixelAspect::four_by_three;
    int largest_scale_ = 1;
    TextModePicture picture_;
    SDL_Texture* cells_ = nullptr;
    // For the 4:3 aspect: the picture enlarged by the whole factor first, then stretched only in
    // height with filtering, so that its columns stay sharp and its rows even.
    SDL_Texture* scaled_ = nullptr;
    int scaled_factor_ = 0;
    bool scaled_current_ = false;
};

} // namespace brimtone
