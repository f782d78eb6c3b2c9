// Paints the picture and hands it, with the screen's text, to the page script.
#include "platform/web/page_display.h"

#include <emscripten.h>

#include <array>
#include <bitset>
#include <fstream>
#include <iterator>
#include <string>

#include "console/cp437.h"

namespace brimtone {
namespace {

// The picture's size, its height as a 4:3 monitor shows it, and its border, all in its pixels.
EM_JS(void, page_set_geometry, (int width, int height, int shown_height, int border),
      { Module.page.setGeometry(width, height, shown_height, border); });

// Rows of the picture from `top`, `height` of them, and the border's colour.
EM_JS(void, page_show_picture_rows,
      (const std::uint8_t* rgba, int width, int top, int height, int border_rgb), {
          Module.page.showPictureRows(HEAPU8.subarray(rgba, rgba + width * height * 4), width, top, height,
                                      border_rgb);
      });

// The cells as one character each, row after row, and as their colours: foreground in the low
// four bits, background in the next three, blink in the top bit.
EM_JS(void, page_show_text,
      (const char32_t* characters, const std::uint8_t* colours, int cursor_row, int cursor_column,
       int cursor_shape, int border),
      {
          Module.page.showText(HEAPU32.slice(characters >> 2, (characters >> 2) + 25 * 80),
                               HEAPU8.slice(colours, colours + 25 * 80), cursor_row, cursor_column,
                               cursor_shape, border);
      });

// Where the build put each of the console fonts: unpacked, under /fonts, by its own name.
std::string page_font_path(const std::string& font_file)
{
    std::string name = font_file.substr(font_file.rfind('/') + 1);
    if (name.ends_with(".gz"))
        name.resize(name.size() - 3);
    return "/fonts/" + name;
}

} // namespace

PageDisplay::PageDisplay(Clock& clock, const TextModeFont& font)
    : clock_(clock), picture_(font), rgba_(static_cast<std::size_t>(kPictureWidth * kPictureHeight * 4), 0xFF)
{
    page_set_geometry(kPictureWidth, kPictureHeight, picture_height(1, PixelAspect::four_by_three),
                      kBorderPixels);
}

void PageDisplay::present(const Screen& screen)
{
    const BlinkPhase phase = BlinkPhase::at(clock_.now());
    const bool changed = &screen != shown_ || screen.generation() != shown_generation_;
    const bool due = changed || screen.border() != shown_border_ ||
                     (picture_.cells_blink() && phase.cells_shown != shown_phase_.cells_shown) ||
                     (picture_.cursor_shown() && phase.cursor_shown != shown_phase_.cursor_shown);
    if (!due)
        return;
    const bool border_changed = screen.border() != shown_border_;
    if (picture_.paint(screen, phase) || border_changed) {
        // Only the text rows that changed go to the canvas, each run of them at once; a new
        // border colour takes the whole canvas.
        std::bitset<kScreenRows> rows = picture_.rows_changed();
        if (border_changed)
            rows.set();
        const int border_rgb = static_cast<int>(kVgaPalette[static_cast<std::size_t>(screen.border() & 15)]);
        for (std::size_t first = 0; first < rows.size();) {
            std::size_t end = first;
            while (end < rows.size() && rows.test(end))
                ++end;
            if (end > first)
                show_rows(static_cast<int>(first), static_cast<int>(end), border_rgb);
            first = end + 1;
        }
    }
    if (changed)
        show_text(screen);
    shown_ = &screen;
    shown_generation_ = screen.generation();
    shown_phase_ = phase;
    shown_border_ = screen.border();
}

void PageDisplay::show_rows(int first_row, int end_row, int border_rgb)
{
    const auto pixels = picture_.pixels();
    const std::size_t begin = static_cast<std::size_t>(first_row * kCellHeight * kPictureWidth);
    const std::size_t end = static_cast<std::size_t>(end_row * kCellHeight * kPictureWidth);
    for (std::size_t i = begin; i < end; ++i) {
        rgba_[4 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgba_[4 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgba_[4 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    page_show_picture_rows(rgba_.data() + 4 * begin, kPictureWidth, first_row * kCellHeight,
                           (end_row - first_row) * kCellHeight, border_rgb);
}

void PageDisplay::show_text(const Screen& screen)
{
    std::array<char32_t, kScreenRows * kScreenColumns> characters{};
    std::array<std::uint8_t, kScreenRows * kScreenColumns> colours{};
    std::size_t at = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column, ++at) {
            const Cell& cell = screen.cell(row, column);
            characters[at] = cp437_to_unicode(cell.code);
            colours[at] = static_cast<std::uint8_t>((cell.foreground & 15) | (cell.background & 7) << 4 |
                                                    (cell.blink ? 0x80 : 0));
        }
    }
    page_show_text(characters.data(), colours.data(), screen.cursor_row(), screen.cursor_column(),
                   static_cast<int>(screen.cursor_shape()), screen.border());
}

void PageDisplay::redraw_due()
{
    if (shown_ != nullptr)
        present(*shown_);
}

std::optional<TimerClocks> PageDisplay::next_flip_at() const
{
    if (shown_ == nullptr || (!picture_.cursor_shown() && !picture_.cells_blink()))
        return std::nullopt;
    return next_blink_flip(clock_.now(), picture_.cursor_shown());
}

TextModeFont load_page_font()
{
    std::vector<PsfFont> fonts;
    for (const std::string& file : kTextModeFontFiles) {
        const std::string path = page_font_path(file);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw FontError("the page's font " + path + " is missing from its data");
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        fonts.push_back(parse_psf(bytes));
    }
    return text_mode_font_from(fonts);
}

} // namespace brimtone
