// Scales the picture onto the renderer's output.
#include "platform/window/text_mode_view.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace brimtone {
namespace {

// Places the text picture centred in the output, at a whole scale if it fits and shrunk if not,
// and draws it with the border colour around it. draw uploads the picture to cells_ when paint
// reports a change; for 4:3 pixels scale_picture first enlarges that into scaled_, which is kept
// until the picture or the scale changes. draw does not present the frame, which is left to the
// caller. A texture that cannot be created ends in an exception carrying SDL's message.
[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

} // namespace

// The result's area lies in output pixels. The border is not reserved here: at an exact fit the
// picture reaches the edges.
PictureLayout layout_picture(int output_width, int output_height, PixelAspect aspect, int largest_scale)
{
    const int smallest_height = picture_height(1, aspect);
    if (kPictureWidth > output_width || smallest_height > output_height) {
        // A window smaller than the picture at its own size (no window manager keeps it from
        // that) shows it whole and shrunk, its shape kept, rather than cut off.
        const double shrink = std::min(static_cast<double>(output_width) / kPictureWidth,
                                       static_cast<double>(output_height) / smallest_height);
        // Rounding down keeps the picture inside the output, and the lower bound of 1 keeps the
        // rectangle from being empty when the output has no size.
        const int width = std::max(1, static_cast<int>(kPictureWidth * shrink));
        const int height = std::max(1, static_cast<int>(smallest_height * shrink));
        return {1, {(output_width - width) / 2, (output_height - height) / 2, width, height}};
    }
    // Scale 1 is known to fit by now. The loop tests the next scale before taking it, so room for
    // 2 but not 3 gives 2; a largest_scale below 1 still gives 1.
    int scale = 1;
    while (scale < largest_scale && kPictureWidth * (scale + 1) <= output_width &&
           picture_height(scale + 1, aspect) <= output_height)
        ++scale;
    const int width = kPictureWidth * scale;
    const int height = picture_height(scale, aspect);
    return {scale, {(output_width - width) / 2, (output_height - height) / 2, width, height}};
}

SDL_Point output_size(int scale, PixelAspect aspect)
{
    // Twice, for the two opposite sides; the border grows with the picture.
    const int border = 2 * kBorderPixels * scale;
    return {kPictureWidth * scale + border, picture_height(scale, aspect) + border};
}

// Gives 1 even when that does not fit; layout_picture then shrinks the picture.
int scale_fitting(int width, int height, PixelAspect aspect)
{
    int scale = 1;
    while (output_size(scale + 1, aspect).x <= width && output_size(scale + 1, aspect).y <= height)
        ++scale;
    return scale;
}

TextModeView::TextModeView(SDL_Renderer* renderer, const TextModeFont& font, PixelAspect aspect,
                           int largest_scale)
    : renderer_(renderer), aspect_(aspect), largest_scale_(largest_scale), picture_(font)
{
    // The renderer is borrowed and must outlive the view, as SDL frees a renderer's textures along
    // with it.
    cells_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kPictureWidth,
                               kPictureHeight);
    if (cells_ == nullptr)
        fail("the window cannot hold the text screen");
    SDL_SetTextureScaleMode(cells_, SDL_ScaleModeNearest);
}

TextModeView::~TextModeView()
{
    if (scaled_ != nullptr)
        SDL_DestroyTexture(scaled_);
    SDL_DestroyTexture(cells_);
}

void TextModeView::draw(const Screen& screen, BlinkPhase phase)
{
    if (picture_.paint(screen, phase)) {
        // The pitch is in bytes, four for each pixel of a row.
        SDL_UpdateTexture(cells_, nullptr, picture_.pixels().data(), kPictureWidth * 4);
        scaled_current_ = false;
    }
    int width = 0;
    int height = 0;
    // Asked on every draw, so a resized window is laid out anew without being told.
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const PictureLayout layout = layout_picture(width, height, aspect_, largest_scale_);
    if (aspect_ == PixelAspect::four_by_three)
        scale_picture(layout.scale);
    // Shrunk, each pixel of the picture is a blend of those it covers, so that thin strokes of the
    // glyphs stay visible; enlarged, the columns stay sharp.
    const bool shrunk = layout.area.w < kPictureWidth;
    // The 4:3 picture is always blended, since its height need not be a whole multiple of the
    // rows. There the mode is set on scaled_ alone: cells_ keeps its nearest mode, so the
    // enlargement stays sharp.
    SDL_SetTextureScaleMode(aspect_ == PixelAspect::four_by_three ? scaled_ : cells_,
                            shrunk || aspect_ == PixelAspect::four_by_three ? SDL_ScaleModeLinear
                                                                            : SDL_ScaleModeNearest);

    // The mask keeps the index within 16 colours. An entry holds red, green and blue from the high
    // byte down: 0xAA5500 gives AA, 55 and 00.
    const std::uint32_t border = kVgaPalette[static_cast<std::size_t>(screen.border() & 15)];
    SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(border >> 16), static_cast<Uint8>(border >> 8),
                           static_cast<Uint8>(border), SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, aspect_ == PixelAspect::four_by_three ? scaled_ : cells_, nullptr,
                   &layout.area);
}

void TextModeView::scale_picture(int scale)
{
    // The factor is recorded only once the new texture exists. If creation fails, scaled_ is null
    // and the destructor has nothing stale to free.
    if (scale != scaled_factor_) {
        if (scaled_ != nullptr)
            SDL_DestroyTexture(scaled_);
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                    kPictureWidth * scale, kPictureHeight * scale);
        if (scaled_ == nullptr)
            fail("the window cannot hold the enlarged text screen");
        SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
        scaled_factor_ = scale;
        scaled_current_ = false;
    }
    if (scaled_current_)
        return;
    SDL_SetRenderTarget(renderer_, scaled_);
    SDL_RenderCopy(renderer_, cells_, nullptr, nullptr);
    // Back to the window; otherwise the clear and copy in draw would go into scaled_.
    SDL_SetRenderTarget(renderer_, nullptr);
    scaled_current_ = true;
}

} // namespace brimtone
