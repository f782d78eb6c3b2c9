// The terminal and the window give the same PC key for the same combination, Ctrl+Alt among
// them: both read one table, and a front-end that read a copy of its own drifted.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "console/pc_keys.h"
#include "platform/terminal/key_decoder.h"
#include "platform/window/pc_keyboard.h"

namespace brimtone {

void PrintTo(const Key& key, std::ostream* os)
{
    constexpr const char* kKinds[] = {"character", "extended", "ctrl_break", "pause"};
    *os << kKinds[static_cast<int>(key.kind)] << ' ' << int{key.code};
}

namespace {

constexpr Key ext(std::uint8_t code) { return {KeyKind::extended, code}; }
constexpr Key kPause{KeyKind::pause, 0};

std::vector<Key> terminal_keys(std::string_view bytes)
{
    KeyDecoder decoder;
    std::vector<Key> keys;
    std::vector<TerminalReply> replies;
    decoder.feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 0, keys, replies);
    decoder.flush_stale(KeyDecoder::kEscapeTimeoutClocks, keys);
    return keys;
}

std::vector<Key> window_keys(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers)
{
    PcKeyboard keyboard;
    std::vector<Key> keys;
    keyboard.key_down(scancode, keycode, modifiers, false, 0, keys);
    return keys;
}

// The PC takes Alt before Ctrl: Ctrl+Alt with a key is Alt with it, and Shift changes nothing.
TEST(FrontEndKeys, CtrlAltWithAKeyIsAltWithItInTheTerminalAndTheWindow)
{
    struct Case {
        const char* what;
        std::string_view terminal; // xterm's modifier 7 is Ctrl+Alt, 8 Ctrl+Alt+Shift; kitty's CSI u
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        std::uint16_t modifiers;
        std::optional<Key> key;
    };
    constexpr std::uint16_t kCtrlAlt = KMOD_LCTRL | KMOD_LALT;
    const Case cases[] = {
        {"Ctrl+Alt+Left", "\033[1;7D", SDL_SCANCODE_LEFT, SDLK_LEFT, kCtrlAlt, ext(scan_code::alt_left)},
        {"Ctrl+Alt+Shift+Home", "\033[1;8H", SDL_SCANCODE_HOME, SDLK_HOME, kCtrlAlt | KMOD_LSHIFT,
         ext(scan_code::alt_home)},
        {"Ctrl+Alt+Del", "\033[3;7~", SDL_SCANCODE_DELETE, SDLK_DELETE, kCtrlAlt, ext(scan_code::alt_del)},
        {"Ctrl+Alt+F5", "\033[15;7~", SDL_SCANCODE_F5, SDLK_F5, kCtrlAlt, ext(scan_code::alt_f1 + 4)},
        {"Ctrl+Alt+F12", "\033[24;7~", SDL_SCANCODE_F12, SDLK_F12, KMOD_RCTRL | KMOD_LALT,
         ext(scan_code::alt_f12)},
        {"Ctrl+Alt+A", "\033[97;7u", SDL_SCANCODE_A, SDLK_a, kCtrlAlt, ext(scan_code::alt_a)},
        {"Ctrl+Alt+1", "\033[49;7u", SDL_SCANCODE_1, SDLK_1, kCtrlAlt, ext(scan_code::alt_1)},
        {"Ctrl+Alt+=", "\033[61;7u", SDL_SCANCODE_EQUALS, SDLK_EQUALS, kCtrlAlt, ext(scan_code::alt_equals)},
        {"Ctrl+Alt+Tab", "\033[9;7u", SDL_SCANCODE_TAB, SDLK_TAB, kCtrlAlt, ext(scan_code::alt_tab)},
        {"Ctrl+Alt+Backspace", "\033[127;7u", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, kCtrlAlt,
         ext(scan_code::alt_backspace)},
        {"Ctrl+Alt+Esc", "\033[27;7u", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, kCtrlAlt,
         ext(scan_code::alt_escape)},
        // The print and lock keys act with Ctrl alone; the Pause key pauses whatever is held.
        {"Ctrl+Alt+PrtSc", "\033[57361;7u", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, kCtrlAlt,
         std::nullopt},
        {"Ctrl+Alt+NumLock", "\033[57360;7u", SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, kCtrlAlt,
         std::nullopt},
        {"Ctrl+Alt+Pause", "\033[57362;7u", SDL_SCANCODE_PAUSE, SDLK_PAUSE, kCtrlAlt, kPause},
        // Ctrl going down while Alt is held is a shift key like any other: no key.
        {"Ctrl under Alt", "", SDL_SCANCODE_LCTRL, SDLK_LCTRL, kCtrlAlt, std::nullopt},
        {"Shift under Alt", "", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LALT | KMOD_LSHIFT, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<Key> expected = c.key ? std::vector<Key>{*c.key} : std::vector<Key>{};
        EXPECT_EQ(terminal_keys(c.terminal), expected) << c.what << " in the terminal";
        EXPECT_EQ(window_keys(c.scancode, c.keycode, c.modifiers), expected) << c.what << " in the window";
    }
    // rxvt marks Alt with a leading ESC.
    EXPECT_EQ(terminal_keys("\033\033[1;5D"), std::vector<Key>{ext(scan_code::alt_left)});
    EXPECT_EQ(terminal_keys("\033\033[5^"), std::vector<Key>{ext(scan_code::alt_page_up)});
}

} // namespace
} // namespace brimtone
