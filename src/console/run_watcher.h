// What a front-end may follow of a run as it goes: the keys the program takes and the values
// typed at its prompts. The page shows from them a link to what plays.
#pragma once

#include "console/key_input.h"

namespace brimtone {

class RunWatcher {
public:
    virtual ~RunWatcher() = default;

    // A key Inkey returned.
    virtual void key_taken(const Key& key) = 0;
    // The value of a line a prompt accepted, as Val read it.
    virtual void value_entered(double value) = 0;
};

} // namespace brimtone
