// Where the text screen is shown.
#pragma once

namespace brimtone {

class Screen;

class Display {
public:
    virtual ~Display() = default;

    // Brings the shown screen up to date with the model: cells, cursor, border. Only what changed
    // since the last call needs to reach the device.
    virtual void present(const Screen& screen) = 0;
};

} // namespace brimtone
