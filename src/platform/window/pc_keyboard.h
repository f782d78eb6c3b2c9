// Key presses of a window turned into the keys of a PC keyboard: SDL's scancodes (positions on
// the keyboard) as the PC's scan codes, the extended keys and the Ctrl and Alt combinations as
// the BIOS gives them, characters as the layout types them, and the PC's own key repeat.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "console/key_input.h"
#include "console/timer_clock.h"

namespace brimtone {

// A make code of the PC keyboard's scan code set 1; `extended` ones are sent after an 0xE0.
struct ScanCode {
    std::uint8_t code = 0;
    bool extended = false;

    friend bool operator==(const ScanCode&, const ScanCode&) = default;
};

// The key at the same place on a PC keyboard, or nothing for keys the PC had not.
std::optional<ScanCode> pc_scan_code(SDL_Scancode scancode);

// The PC keyboard's power-on typematic: repeats begin after half a second, then 10.9 a second.
inline constexpr TimerClocks kRepeatDelayClocks = kTimerHz / 2;
inline constexpr TimerClocks kRepeatIntervalClocks = kTimerHz * 10 / 109;

class PcKeyboard {
public:
    // A key went down. Appends the keys it gives at once (none for shift and lock keys, nor for a
    // character key, whose character comes with the text that follows). True when it is a key of
    // the PC keyboard: every such key going down ends a Sleep. `sdl_repeat` marks the window
    // system's own repeats, which are dropped for the PC's.
    bool key_down(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers, bool sdl_repeat,
                  TimerClocks now, std::vector<Key>& out);
    void key_up(SDL_Scancode scancode);
    // The text the layout typed for the last key press, in UTF-8.
    void text(const char* utf8, std::vector<Key>& out);
    // The repeats of the held key due by `now`. True when it repeated at least once.
    bool repeat(TimerClocks now, std::vector<Key>& out);
    // When the held key repeats next, or nothing while no key repeats.
    std::optional<TimerClocks> next_repeat_at() const;
    // True once after each Alt+Enter.
    bool take_full_screen_toggle();

private:
    std::optional<Key> immediate_key(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers);

    struct Held {
        SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
        std::vector<Key> keys;
        TimerClocks next_at = 0;
    };
    std::optional<Held> held_;
    bool text_wanted_ = false;
    bool full_screen_toggle_ = false;
};

} // namespace brimtone
