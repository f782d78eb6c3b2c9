// The keyboard of the window: the key events SDL reports, read as a PC keyboard into a store of
// the keys not yet read, each with the moment it went down. The event loop feeds it.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "console/key_input.h"
#include "platform/window/pc_keyboard.h"

namespace brimtone {

class WindowKeyboard {
public:
    // A key went down or came up at `now`. True when a key of the PC keyboard went down, even one
    // that gives no key (shift and lock keys).
    bool key_event(const SDL_KeyboardEvent& event, TimerClocks now);
    // The text the layout typed for the key that went down last.
    void text_event(const SDL_TextInputEvent& event, TimerClocks now);
    // The held key's repeats due by `now`, unless `most` keys are unread already: a repeat that
    // finds the store full is lost, as it was to the PC's full buffer. True when it repeated.
    bool repeat(TimerClocks now, std::size_t most);
    // When the held key repeats next, or nothing while no key repeats.
    std::optional<TimerClocks> next_repeat_at() const { return keyboard_.next_repeat_at(); }
    // True once after each Alt+Enter.
    bool take_full_screen_toggle() { return keyboard_.take_full_screen_toggle(); }

    std::size_t unread() const { return unread_.size(); }
    // Moves up to `most` of the unread keys to `out`, oldest first.
    void take(std::vector<KeyPress>& out, std::size_t most);
    std::optional<TimerClocks> last_press_at() const { return last_press_at_; }

private:
    // The keys the PC keyboard has just given, unread from now on, as gone down at `at`.
    void keep_given(TimerClocks at);

    PcKeyboard keyboard_;
    std::vector<Key> given_;
    std::deque<KeyPress> unread_;
    std::optional<TimerClocks> last_press_at_;
};

} // namespace brimtone
