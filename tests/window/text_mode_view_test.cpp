// The window's picture read back pixel by pixel from SDL's software renderer drawing into a
// surface, and compared with what the font and the palette say each pixel must be.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <optional>

#include "console/screen.h"
#include "platform/window/console_font_files.h"
#include "platform/window/text_mode_view.h"

namespace brimtone {
namespace {

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;
using Renderer = std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)>;

constexpr int kBlue = 1;
constexpr int kBrown = 6;
constexpr int kYellow = 14;

class TextModeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            font_ = load_text_mode_font();
        } catch (const FontError& error) {
            GTEST_SKIP() << error.what();
        }
    }

    // Draws `screen` onto an output of the given size and keeps what came out.
    void draw(const Screen& screen, BlinkPhase phase, PixelAspect aspect, SDL_Point size)
    {
        surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, size.x, size.y, 32, SDL_PIXELFORMAT_RGB888));
        ASSERT_NE(surface_, nullptr) << SDL_GetError();
        Renderer renderer(SDL_CreateSoftwareRenderer(surface_.get()), SDL_DestroyRenderer);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        TextModeView view(renderer.get(), font_, aspect, scale_fitting(size.x, size.y, aspect));
        view.draw(screen, phase);
        SDL_RenderPresent(renderer.get());
    }
    void draw_square(const Screen& screen, BlinkPhase phase = {})
    {
        draw(screen, phase, PixelAspect::square, output_size(1, PixelAspect::square));
    }

    std::uint32_t pixel(int x, int y) const
    {
        const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch;
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
    // A pixel of the cell at row and column (1-based) on the square picture at scale 1.
    std::uint32_t cell_pixel(int row, int column, int x, int y) const
    {
        return pixel(kBorderPixels + (column - 1) * kCellWidth + x,
                     kBorderPixels + (row - 1) * kCellHeight + y);
    }
    // Every pixel of the cell against the glyph of `code` in `ink` on `paper`, the ninth column as
    // `ninth` says (nothing: the glyph's eighth column repeated).
    void expect_cell(int row, int column, std::uint8_t code, int ink, int paper,
                     std::optional<bool> ninth_blank = std::nullopt) const
    {
        for (int y = 0; y < kCellHeight; ++y) {
            const std::uint8_t bits = font_[code][static_cast<std::size_t>(y)];
            for (int x = 0; x < kCellWidth; ++x) {
                bool set = x < 8 ? (bits & (0x80 >> x)) != 0 : (bits & 1) != 0;
                if (x == 8 && ninth_blank.value_or(false))
                    set = false;
                ASSERT_EQ(cell_pixel(row, column, x, y),
                          kVgaPalette[static_cast<std::size_t>(set ? ink : paper)])
                    << "code " << int{code} << " at x " << x << " y " << y;
            }
        }
    }

    TextModeFont font_{};
    Surface surface_{nullptr, SDL_FreeSurface};
};

Screen menu_like_screen()
{
    Screen screen;
    screen.set_foreground(kYellow);
    screen.set_background(kBlue);
    screen.set_border(kBlue);
    screen.clear();
    screen.set_foreground(0);
    screen.set_background(kBrown);
    screen.move_cursor(8, 25);
    for (int code : {214, 196, 183, int{'A'}})
        screen.write_character(static_cast<std::uint8_t>(code));
    return screen;
}

TEST_F(TextModeViewTest, BoxCornerAndEdgeJoinThroughTheNinthColumnWhereLettersDoNot)
{
    draw_square(menu_like_screen());
    expect_cell(8, 25, 214, 0, kBrown);           // top left corner, 0xD6: the line runs on
    expect_cell(8, 26, 196, 0, kBrown);           // the edge, 0xC4
    expect_cell(8, 27, 183, 0, kBrown, true);     // top right corner, 0xB7: outside C0 to DF
    expect_cell(8, 28, 'A', 0, kBrown, true);     // a letter
    expect_cell(1, 1, ' ', kYellow, kBlue, true); // the cleared screen
    // The edge's line is drawn in the ninth column on the rows where the glyph has it.
    bool line_in_ninth = false;
    for (int y = 0; y < kCellHeight; ++y)
        line_in_ninth = line_in_ninth || cell_pixel(8, 26, 8, y) == kVgaPalette[0];
    EXPECT_TRUE(line_in_ninth);
}

TEST_F(TextModeViewTest, BorderFillsTheOutputAroundThePicture)
{
    draw_square(menu_like_screen());
    const SDL_Point size = output_size(1, PixelAspect::square);
    for (SDL_Point at : {SDL_Point{0, 0}, SDL_Point{size.x - 1, size.y - 1},
                         SDL_Point{kBorderPixels - 1, 200}, SDL_Point{400, size.y - kBorderPixels}})
        EXPECT_EQ(pixel(at.x, at.y), kVgaPalette[kBlue]) << at.x << "," << at.y;
}

TEST_F(TextModeViewTest, BlinkingCellShowsOnlyItsBackgroundInTheHiddenHalf)
{
    Screen screen;
    screen.set_foreground(16 + kYellow);
    screen.set_background(kBrown);
    screen.move_cursor(5, 10);
    screen.write_character('W');
    draw_square(screen, {true, true});
    expect_cell(5, 10, 'W', kYellow, kBrown, true);
    draw_square(screen, {false, true});
    expect_cell(5, 10, ' ', kYellow, kBrown, true);
}

TEST_F(TextModeViewTest, CursorShapesCoverTheirScanLinesAcrossTheWholeCellInTheForeground)
{
    struct Case {
        CursorShape shape;
        int first_line;
    };
    for (const Case& c : {Case{CursorShape::underline, kUnderlineFirstLine},
                          Case{CursorShape::half_block, kHalfBlockFirstLine}}) {
        Screen screen;
        screen.set_foreground(kYellow);
        screen.set_background(kBlue);
        screen.clear();
        screen.move_cursor(12, 40);
        screen.set_cursor_shape(c.shape);
        draw_square(screen, {true, true});
        for (int y = 0; y < kCellHeight; ++y) {
            const bool lit = y >= c.first_line && y <= kCursorLastLine;
            for (int x = 0; x < kCellWidth; ++x)
                ASSERT_EQ(cell_pixel(12, 40, x, y), kVgaPalette[lit ? kYellow : kBlue]) << x << "," << y;
        }
        // In the cursor's dark half the cell is the blank under it.
        draw_square(screen, {true, false});
        expect_cell(12, 40, ' ', kYellow, kBlue, true);
    }
}

TEST_F(TextModeViewTest, FourByThreeKeepsColumnsSharpAndStretchesRowsEvenly)
{
    Screen screen;
    screen.set_foreground(kYellow);
    screen.set_background(kBlue);
    screen.set_border(kBrown);
    screen.clear();
    screen.move_cursor(1, 1);
    screen.write_character(219); // full block in the top left cell
    const SDL_Point size = output_size(1, PixelAspect::four_by_three);
    draw(screen, {}, PixelAspect::four_by_three, size);
    const PictureLayout layout = layout_picture(size.x, size.y, PixelAspect::four_by_three);
    EXPECT_EQ(layout.area.h, 540);
    // The block is 9 pixels wide exactly, and 16 * 1.35 rows high give or take the filtered edge.
    const int y_middle = layout.area.y + 10;
    EXPECT_EQ(pixel(layout.area.x + 8, y_middle), kVgaPalette[kYellow]);
    EXPECT_EQ(pixel(layout.area.x + 9, y_middle), kVgaPalette[kBlue]);
    EXPECT_EQ(pixel(layout.area.x + 4, layout.area.y + 20), kVgaPalette[kYellow]);
    EXPECT_EQ(pixel(layout.area.x + 4, layout.area.y + 23), kVgaPalette[kBlue]);
    EXPECT_EQ(pixel(layout.area.x - 1, y_middle), kVgaPalette[kBrown]);
    EXPECT_EQ(pixel(layout.area.x + 4, layout.area.y + layout.area.h), kVgaPalette[kBrown]);
}

TEST(PictureLayout, LargestWholeFactorThatFitsCentred)
{
    struct Case {
        int width, height;
        PixelAspect aspect;
        int scale, x, y;
    };
    for (const Case& c : {
             Case{736, 416, PixelAspect::square, 1, 8, 8},
             Case{1500, 900, PixelAspect::square, 2, 30, 50},
             Case{1500, 1000, PixelAspect::four_by_three, 1, 390, 230},
             Case{1440, 1080, PixelAspect::four_by_three, 2, 0, 0},
             Case{2000, 1100, PixelAspect::four_by_three, 2, 280, 10},
         }) {
        const PictureLayout layout = layout_picture(c.width, c.height, c.aspect);
        EXPECT_EQ(layout.scale, c.scale) << c.width << "x" << c.height;
        EXPECT_EQ(layout.area.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(layout.area.y, c.y) << c.width << "x" << c.height;
    }
}

// A window smaller than the picture at its own size (a bare X server lets it be) shows it whole.
TEST(PictureLayout, ShrunkWholeWhereFactorOneDoesNotFit)
{
    struct Case {
        int width, height;
        PixelAspect aspect;
        SDL_Rect area;
    };
    for (const Case& c : {
             Case{500, 380, PixelAspect::four_by_three, {0, 2, 500, 375}},
             Case{360, 400, PixelAspect::square, {0, 100, 360, 200}},
             Case{720, 300, PixelAspect::four_by_three, {160, 0, 400, 300}},
         }) {
        const PictureLayout layout = layout_picture(c.width, c.height, c.aspect);
        EXPECT_EQ(layout.scale, 1) << c.width << "x" << c.height;
        EXPECT_EQ(layout.area.x, c.area.x) << c.width << "x" << c.height;
        EXPECT_EQ(layout.area.y, c.area.y) << c.width << "x" << c.height;
        EXPECT_EQ(layout.area.w, c.area.w) << c.width << "x" << c.height;
        EXPECT_EQ(layout.area.h, c.area.h) << c.width << "x" << c.height;
    }
}

} // namespace
} // namespace brimtone
