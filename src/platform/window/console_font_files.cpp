// Reads the console fonts through zlib, which takes the compressed and the plain files alike.
#include "platform/window/console_font_files.h"

#include <unistd.h>
#include <zlib.h>

#include <array>
#include <memory>
#include <vector>

namespace brimtone {
namespace {

// Larger than any console font; a file beyond it is not one.
constexpr std::size_t kMaxFontBytes = 16u << 20;

} // namespace

PsfFont load_psf(const std::string& path)
{
    // gzread reads a file that is not compressed as it is, so both forms take the same road.
    std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
    if (!file)
        throw FontError("the font " + path + " cannot be opened");
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        const int count = gzread(file.get(), chunk.data(), static_cast<unsigned>(chunk.size()));
        if (count < 0)
            throw FontError("the font " + path + " cannot be read");
        if (count == 0)
            break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + count);
        if (bytes.size() > kMaxFontBytes)
            throw FontError("the font " + path + " is too large for a console font");
    }
    try {
        return parse_psf(bytes);
    } catch (const FontError& error) {
        throw FontError("the font " + path + " cannot be used: " + error.what());
    }
}

TextModeFont load_text_mode_font()
{
    std::vector<PsfFont> fonts;
    for (const std::string& path : kTextModeFontFiles) {
        if (access(path.c_str(), R_OK) != 0)
            throw FontError("the window's font " + path +
                            " is missing; it comes with the Debian package console-setup-linux");
        fonts.push_back(load_psf(path));
    }
    return text_mode_font_from(fonts);
}

} // namespace brimtone
