// The keyboard of the page: the browser's key events, queued by the page script, read as a PC
// keyboard; the waits in between given back to the browser, waking for a key, the blink of the
// screen or the deadline.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "console/clock.h"
#include "console/key_input.h"
#include "platform/web/page_display.h"

namespace brimtone {

class PageKeyboard final : public KeyInput {
public:
    PageKeyboard(Clock& clock, PageDisplay& display);

    void read_keys(std::vector<KeyPress>& out, std::size_t most) override;
    // True as soon as any key goes down, shift and lock keys included, even when it gives no key.
    bool wait_for_input(TimerClocks deadline) override;
    // A page has no signals; closing it ends everything at once.
    int termination_signal() const override { return 0; }
    std::optional<TimerClocks> last_press_at() const override { return last_press_at_; }

    // Keys that come as if typed before any from the keyboard: a link's answers.
    void type_ahead(const std::vector<Key>& keys);
    // Forgets every key not yet read, for a new run.
    void discard();

private:
    // Takes the page's queued events until `most` keys are unread; true when a key went down.
    bool take_events(std::size_t most);

    Clock& clock_;
    PageDisplay& display_;
    std::deque<KeyPress> unread_;
    std::optional<TimerClocks> last_press_at_;
};

} // namespace brimtone
