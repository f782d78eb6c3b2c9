// Reads the page script's queue of key events.
#include "platform/web/page_keyboard.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/web/browser_keys.h"
#include "platform/web/page_clock.h"

namespace brimtone {
namespace {

// The flags of a queued event, as the page script sets them.
constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kAlt = 4;
constexpr int kNumLock = 8;
constexpr int kRepeat = 16;

// The oldest queued event into `code` (its KeyboardEvent.code), `typed` and `at_ms` (when it
// happened, on performance.now()); its flags, or -1 when none is queued.
EM_JS(int, page_take_key_event, (char* code, int code_size, char32_t* typed, double* at_ms), {
    const event = Module.page.takeKeyEvent();
    if (!event)
        return -1;
    stringToUTF8(event.code, code, code_size);
    HEAPU32[typed >> 2] = event.typed;
    HEAPF64[at_ms >> 3] = event.at;
    return event.flags;
});

// Resolves when a key event is queued, or at `deadline_ms`; true for an event.
EM_ASYNC_JS(int, page_wait_for_key_event, (double deadline_ms),
            { return await Module.page.waitForKeyEvent(deadline_ms); });

EM_JS(void, page_discard_key_events, (), { Module.page.discardKeyEvents(); });

} // namespace

PageKeyboard::PageKeyboard(Clock& clock, PageDisplay& display) : clock_(clock), display_(display) {}

void PageKeyboard::read_keys(std::vector<KeyPress>& out, std::size_t most)
{
    take_events(most);
    const auto given = static_cast<std::ptrdiff_t>(std::min(most, unread_.size()));
    out.insert(out.end(), unread_.begin(), unread_.begin() + given);
    unread_.erase(unread_.begin(), unread_.begin() + given);
}

bool PageKeyboard::wait_for_input(TimerClocks deadline)
{
    for (;;) {
        // The first key ends the wait; later ones wait in the page's queue for the read.
        if (!unread_.empty() || take_events(1))
            return true;
        display_.redraw_due();
        const TimerClocks now = clock_.now();
        if (now >= deadline)
            return false;
        TimerClocks until = deadline;
        if (auto flip = display_.next_flip_at())
            until = std::min(until, *flip);
        page_wait_for_key_event(page_ms_of_clocks(until));
    }
}

void PageKeyboard::type_ahead(const std::vector<Key>& keys)
{
    const TimerClocks now = clock_.now();
    for (const Key& key : keys)
        unread_.push_back({key, now});
}

void PageKeyboard::discard()
{
    unread_.clear();
    page_discard_key_events();
}

bool PageKeyboard::take_events(std::size_t most)
{
    bool went_down = false;
    std::array<char, 32> code{};
    char32_t typed = 0;
    double at_ms = 0;
    while (unread_.size() < most) {
        const int flags = page_take_key_event(code.data(), static_cast<int>(code.size()), &typed, &at_ms);
        if (flags < 0)
            break;
        const BrowserKeyEvent event{
            .code = std::string_view(code.data()),
            .typed = typed,
            .held = {.shift = (flags & kShift) != 0,
                     .ctrl = (flags & kCtrl) != 0,
                     .alt = (flags & kAlt) != 0},
            .num_lock = (flags & kNumLock) != 0,
            .repeat = (flags & kRepeat) != 0,
        };
        const BrowserKeyPress press = pc_key_press(event);
        // The event's own moment, never later than now: it went down before it was read.
        const TimerClocks at = std::min(clocks_of_page_ms(at_ms), clock_.now());
        if (press.went_down) {
            last_press_at_ = at;
            went_down = true;
        }
        if (press.key) {
            unread_.push_back({*press.key, at});
            went_down = true;
        }
    }
    return went_down;
}

} // namespace brimtone
