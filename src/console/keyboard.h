// The keyboard buffer behind Inkey: keys in arrival order, taken from the platform's KeyInput.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "console/key_input.h"
#include "console/text.h"

namespace brimtone {

class Keyboard {
public:
    explicit Keyboard(KeyInput& input);

    // Moves every key that has arrived into the buffer; a pause key only raises the pause flag.
    void pump();
    // The oldest key, or nothing. Ctrl+Break is passed over unless `take_break` is set.
    std::optional<Key> take(bool take_break = false);
    bool empty() const { return keys_.empty(); }
    void discard_all();
    // The pause key raised since the last call.
    bool take_pause_request();
    // Every key and pause key taken from the input so far.
    std::uint64_t arrivals() const { return arrivals_; }

    KeyInput& input() { return input_; }

private:
    KeyInput& input_;
    std::deque<Key> keys_;
    std::vector<Key> arrived_;
    bool pause_requested_ = false;
    std::uint64_t arrivals_ = 0;
};

// The text Inkey returns for a key: one code, or code 0 and the scan code.
Text key_text(const Key& key);

} // namespace brimtone
