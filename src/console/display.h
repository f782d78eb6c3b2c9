// Where the text screen is shown.
#pragma once

#include <string_view>

namespace brimtone {

class Screen;

class Display {
public:
    virtual ~Display() = default;

    // Brings the shown screen up to date with the model: cells, cursor, border. Only what changed
    // since the last call needs to reach the device.
    virtual void present(const Screen& screen) = 0;
    // Says what plays in the title of the window or terminal, where there is one; a display
    // without a title has nothing to do. Plain ASCII.
    virtual void show_title(std::string_view /*title*/) {}
};

} // namespace brimtone
