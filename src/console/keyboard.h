// The keyboard buffer behind Inkey: keys in arrival order, taken from the platform's KeyInput,
// with the pause key's place among them.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "console/key_input.h"
#include "console/text.h"

namespace brimtone {

class Keyboard {
public:
    // As many keys as the PC's buffer held, so that a held key or a paste cannot pile up more
    // than a few keys' work behind an effect or the menu.
    static constexpr std::size_t kCapacity = 15;

    // What becomes of keys that arrive while the buffer is full.
    enum class WhenFull {
        // They wait in the input: the program is waiting for a key and takes them as they come,
        // so a line pasted at a prompt arrives whole.
        keep_waiting,
        // They are lost, as on the PC: the program is busy (a tone, a pause) and not taking keys.
        lose,
    };

    explicit Keyboard(KeyInput& input);

    // Takes the keys that have arrived into the buffer, as many as it has room for. A pause key
    // only marks its place.
    void pump(WhenFull when_full);
    // The oldest key, or nothing. Ctrl+Break is passed over unless `take_break` is set.
    std::optional<Key> take(bool take_break = false);
    bool empty() const { return keys_.empty(); }
    // Throws away the buffer and what has arrived so far.
    void discard_all();
    // A pause key has come and no key after it has answered it yet.
    bool pause_pending() const { return keys_before_pause_.has_value(); }
    // Ends a pending pause once a key has come after the pause key, and throws that key away;
    // keys typed before the pause key stay. True when no pause is pending any more.
    bool end_pause();
    // When the latest key went down, pause keys, lost keys and presses that gave no key included;
    // nothing before the first.
    std::optional<TimerClocks> last_pressed_at() const { return last_pressed_at_; }
    // When the latest Ctrl+C or Ctrl+Break went down, whether the buffer had room for it or not;
    // nothing before the first.
    std::optional<TimerClocks> last_break_at() const { return last_break_at_; }

private:
    enum class Keep { while_room, none };
    // Reads up to `most` keys; those that find the buffer full, or all with Keep::none, are lost.
    void take_in(std::size_t most, Keep keep);

    KeyInput& input_;
    std::deque<Key> keys_;
    std::vector<KeyPress> arrived_;
    // Of a pending pause: how many of the buffered keys came before the pause key.
    std::optional<std::size_t> keys_before_pause_;
    // A key that came after the pause key was lost to a full buffer: the pause has its answer.
    bool key_after_pause_lost_ = false;
    std::optional<TimerClocks> last_pressed_at_;
    std::optional<TimerClocks> last_break_at_;
};

// The text Inkey returns for a key: one code, or code 0 and the scan code.
Text key_text(const Key& key);

} // namespace brimtone
