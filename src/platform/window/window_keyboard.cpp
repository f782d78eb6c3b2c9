/*
 * Turns SDL's key and text events into stored key presses. keyboard_ puts the keys it gives into
 * given_, and keep_given moves them to the back of unread_ with their time, leaving given_ empty
 * for the next call.
 */
#include "platform/window/window_keyboard.h"

#include <algorithm>

namespace brimtone {

bool WindowKeyboard::key_event(const SDL_KeyboardEvent& event, TimerClocks now)
{
    if (event.type == SDL_KEYUP) {
        keyboard_.key_up(event.keysym.scancode);
        return false;
    }
    const SDL_Keysym& key = event.keysym;
    const bool went_down = keyboard_.key_down(key.scancode, key.sym, key.mod, event.repeat != 0, now, given_);
    if (went_down)
        last_press_at_ = now;
    keep_given(now);
    return went_down;
}

void WindowKeyboard::text_event(const SDL_TextInputEvent& event, TimerClocks now)
{
    keyboard_.text(event.text, given_);
    // Text follows its key as a separate event, so it bears the time of that press; `now` serves
    // only before any press.
    keep_given(last_press_at_.value_or(now));
}

bool WindowKeyboard::repeat(TimerClocks now, std::size_t most)
{
    if (unread_.size() >= most || !keyboard_.repeat(now, given_))
        return false;
    keep_given(now);
    return true;
}

void WindowKeyboard::take(std::vector<KeyPress>& out, std::size_t most)
{
    // With 3 keys unread and `most` at 5 this is 3, so neither range runs past the end.
    const auto given = static_cast<std::ptrdiff_t>(std::min(most, unread_.size()));
    out.insert(out.end(), unread_.begin(), unread_.begin() + given);
    unread_.erase(unread_.begin(), unread_.begin() + given);
}

void WindowKeyboard::keep_given(TimerClocks at)
{
    for (const Key& key : given_)
        unread_.push_back({key, at});
    given_.clear();
}

} // namespace brimtone
