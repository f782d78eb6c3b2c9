// Whether the keys typed may reach the program. A person cannot act on a screen they cannot see,
// so the display holds them back while its notice stands in for the screen; the keyboard keeps
// them, in order, until the gate opens.
#pragma once

namespace brimtone {

class KeyGate {
public:
    bool open() const { return open_; }
    void hold() { open_ = false; }
    void let_through() { open_ = true; }

    // A gate nobody holds, for a keyboard under no display.
    static const KeyGate& always_open()
    {
        static const KeyGate gate;
        return gate;
    }

private:
    bool open_ = true;
};

} // namespace brimtone
