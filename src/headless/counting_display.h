// A display that shows nothing and counts the frames it is asked for.
#pragma once

#include "console/display.h"

namespace brimtone {

class CountingDisplay final : public Display {
public:
    void present(const Screen&) override { ++frames; }
    int frames = 0;
};

} // namespace brimtone
