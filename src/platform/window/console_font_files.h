// The window's font, read from Debian's console font files.
#pragma once

#include <string>

#include "platform/text_mode/psf_font.h"
#include "platform/text_mode/text_mode_font.h"

namespace brimtone {

// A font file, gzip-compressed or plain. Throws FontError when it cannot be read or is no font.
PsfFont load_psf(const std::string& path);
// From kTextModeFontFiles; a missing file gets an error that names the package to install.
TextModeFont load_text_mode_font();

} // namespace brimtone
