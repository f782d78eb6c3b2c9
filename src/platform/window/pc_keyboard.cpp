// The PC keyboard behind the window: scan code set 1 and the BIOS's keys for each shift state.
#include "platform/window/pc_keyboard.h"

#include <array>
#include <utility>

#include "console/cp437.h"
#include "console/pc_keys.h"

namespace brimtone {
namespace {

struct Placed {
    SDL_Scancode scancode;
    ScanCode pc;
};

constexpr ScanCode plain(std::uint8_t code) { return {code, false}; }
constexpr ScanCode e0(std::uint8_t code) { return {code, true}; }

constexpr std::array kScanCodes = std::to_array<Placed>({
    {SDL_SCANCODE_ESCAPE, plain(0x01)},
    {SDL_SCANCODE_1, plain(0x02)},
    {SDL_SCANCODE_2, plain(0x03)},
    {SDL_SCANCODE_3, plain(0x04)},
    {SDL_SCANCODE_4, plain(0x05)},
    {SDL_SCANCODE_5, plain(0x06)},
    {SDL_SCANCODE_6, plain(0x07)},
    {SDL_SCANCODE_7, plain(0x08)},
    {SDL_SCANCODE_8, plain(0x09)},
    {SDL_SCANCODE_9, plain(0x0A)},
    {SDL_SCANCODE_0, plain(0x0B)},
    {SDL_SCANCODE_MINUS, plain(0x0C)},
    {SDL_SCANCODE_EQUALS, plain(0x0D)},
    {SDL_SCANCODE_BACKSPACE, plain(0x0E)},
    {SDL_SCANCODE_TAB, plain(0x0F)},
    {SDL_SCANCODE_Q, plain(0x10)},
    {SDL_SCANCODE_W, plain(0x11)},
    {SDL_SCANCODE_E, plain(0x12)},
    {SDL_SCANCODE_R, plain(0x13)},
    {SDL_SCANCODE_T, plain(0x14)},
    {SDL_SCANCODE_Y, plain(0x15)},
    {SDL_SCANCODE_U, plain(0x16)},
    {SDL_SCANCODE_I, plain(0x17)},
    {SDL_SCANCODE_O, plain(0x18)},
    {SDL_SCANCODE_P, plain(0x19)},
    {SDL_SCANCODE_LEFTBRACKET, plain(0x1A)},
    {SDL_SCANCODE_RIGHTBRACKET, plain(0x1B)},
    {SDL_SCANCODE_RETURN, plain(0x1C)},
    {SDL_SCANCODE_LCTRL, plain(0x1D)},
    {SDL_SCANCODE_A, plain(0x1E)},
    {SDL_SCANCODE_S, plain(0x1F)},
    {SDL_SCANCODE_D, plain(0x20)},
    {SDL_SCANCODE_F, plain(0x21)},
    {SDL_SCANCODE_G, plain(0x22)},
    {SDL_SCANCODE_H, plain(0x23)},
    {SDL_SCANCODE_J, plain(0x24)},
    {SDL_SCANCODE_K, plain(0x25)},
    {SDL_SCANCODE_L, plain(0x26)},
    {SDL_SCANCODE_SEMICOLON, plain(0x27)},
    {SDL_SCANCODE_APOSTROPHE, plain(0x28)},
    {SDL_SCANCODE_GRAVE, plain(0x29)},
    {SDL_SCANCODE_LSHIFT, plain(0x2A)},
    {SDL_SCANCODE_BACKSLASH, plain(0x2B)},
    {SDL_SCANCODE_NONUSHASH, plain(0x2B)},
    {SDL_SCANCODE_Z, plain(0x2C)},
    {SDL_SCANCODE_X, plain(0x2D)},
    {SDL_SCANCODE_C, plain(0x2E)},
    {SDL_SCANCODE_V, plain(0x2F)},
    {SDL_SCANCODE_B, plain(0x30)},
    {SDL_SCANCODE_N, plain(0x31)},
    {SDL_SCANCODE_M, plain(0x32)},
    {SDL_SCANCODE_COMMA, plain(0x33)},
    {SDL_SCANCODE_PERIOD, plain(0x34)},
    {SDL_SCANCODE_SLASH, plain(0x35)},
    {SDL_SCANCODE_RSHIFT, plain(0x36)},
    {SDL_SCANCODE_KP_MULTIPLY, plain(0x37)},
    {SDL_SCANCODE_LALT, plain(0x38)},
    {SDL_SCANCODE_SPACE, plain(0x39)},
    {SDL_SCANCODE_CAPSLOCK, plain(0x3A)},
    {SDL_SCANCODE_F1, plain(0x3B)},
    {SDL_SCANCODE_F2, plain(0x3C)},
    {SDL_SCANCODE_F3, plain(0x3D)},
    {SDL_SCANCODE_F4, plain(0x3E)},
    {SDL_SCANCODE_F5, plain(0x3F)},
    {SDL_SCANCODE_F6, plain(0x40)},
    {SDL_SCANCODE_F7, plain(0x41)},
    {SDL_SCANCODE_F8, plain(0x42)},
    {SDL_SCANCODE_F9, plain(0x43)},
    {SDL_SCANCODE_F10, plain(0x44)},
    {SDL_SCANCODE_NUMLOCKCLEAR, plain(0x45)},
    {SDL_SCANCODE_SCROLLLOCK, plain(0x46)},
    {SDL_SCANCODE_KP_7, plain(0x47)},
    {SDL_SCANCODE_KP_8, plain(0x48)},
    {SDL_SCANCODE_KP_9, plain(0x49)},
    {SDL_SCANCODE_KP_MINUS, plain(0x4A)},
    {SDL_SCANCODE_KP_4, plain(0x4B)},
    {SDL_SCANCODE_KP_5, plain(0x4C)},
    {SDL_SCANCODE_KP_6, plain(0x4D)},
    {SDL_SCANCODE_KP_PLUS, plain(0x4E)},
    {SDL_SCANCODE_KP_1, plain(0x4F)},
    {SDL_SCANCODE_KP_2, plain(0x50)},
    {SDL_SCANCODE_KP_3, plain(0x51)},
    {SDL_SCANCODE_KP_0, plain(0x52)},
    {SDL_SCANCODE_KP_PERIOD, plain(0x53)},
    {SDL_SCANCODE_NONUSBACKSLASH, plain(0x56)},
    {SDL_SCANCODE_F11, plain(0x57)},
    {SDL_SCANCODE_F12, plain(0x58)},
    {SDL_SCANCODE_KP_ENTER, e0(0x1C)},
    {SDL_SCANCODE_RCTRL, e0(0x1D)},
    {SDL_SCANCODE_KP_DIVIDE, e0(0x35)},
    {SDL_SCANCODE_PRINTSCREEN, e0(0x37)},
    {SDL_SCANCODE_RALT, e0(0x38)},
    // The Pause key sends E1 1D 45 and no break code; its 45 is what sets it apart from NumLock.
    {SDL_SCANCODE_PAUSE, e0(0x45)},
    {SDL_SCANCODE_HOME, e0(0x47)},
    {SDL_SCANCODE_UP, e0(0x48)},
    {SDL_SCANCODE_PAGEUP, e0(0x49)},
    {SDL_SCANCODE_LEFT, e0(0x4B)},
    {SDL_SCANCODE_RIGHT, e0(0x4D)},
    {SDL_SCANCODE_END, e0(0x4F)},
    {SDL_SCANCODE_DOWN, e0(0x50)},
    {SDL_SCANCODE_PAGEDOWN, e0(0x51)},
    {SDL_SCANCODE_INSERT, e0(0x52)},
    {SDL_SCANCODE_DELETE, e0(0x53)},
    {SDL_SCANCODE_LGUI, e0(0x5B)},
    {SDL_SCANCODE_RGUI, e0(0x5C)},
    {SDL_SCANCODE_APPLICATION, e0(0x5D)},
});

// The BIOS's extended codes of a key alone and with Shift, Ctrl or Alt.
struct Shifted {
    std::uint8_t alone, shift, ctrl, alt;
};

constexpr Shifted function_key(int number)
{
    using namespace scan_code;
    const auto after = [](std::uint8_t first, int n) { return static_cast<std::uint8_t>(first + n); };
    if (number <= 10) {
        const int n = number - 1;
        return {after(f1, n), after(shift_f1, n), after(ctrl_f1, n), after(alt_f1, n)};
    }
    const int n = number - 11;
    return {after(f11, n), after(shift_f11, n), after(ctrl_f11, n), after(alt_f11, n)};
}

// The cursor block, and the keypad's keys while NumLock is off. Shift gives the same codes.
std::optional<Shifted> navigation_key(SDL_Scancode scancode, bool keypad_navigates)
{
    using namespace scan_code;
    switch (scancode) {
    case SDL_SCANCODE_HOME:
        return Shifted{home, home, ctrl_home, alt_home};
    case SDL_SCANCODE_UP:
        return Shifted{up, up, ctrl_up, alt_up};
    case SDL_SCANCODE_PAGEUP:
        return Shifted{page_up, page_up, ctrl_page_up, alt_page_up};
    case SDL_SCANCODE_LEFT:
        return Shifted{left, left, ctrl_left, alt_left};
    case SDL_SCANCODE_RIGHT:
        return Shifted{right, right, ctrl_right, alt_right};
    case SDL_SCANCODE_END:
        return Shifted{end, end, ctrl_end, alt_end};
    case SDL_SCANCODE_DOWN:
        return Shifted{down, down, ctrl_down, alt_down};
    case SDL_SCANCODE_PAGEDOWN:
        return Shifted{page_down, page_down, ctrl_page_down, alt_page_down};
    case SDL_SCANCODE_INSERT:
        return Shifted{insert, insert, ctrl_insert, alt_insert};
    case SDL_SCANCODE_DELETE:
        return Shifted{del, del, ctrl_del, alt_del};
    default:
        break;
    }
    if (!keypad_navigates)
        return std::nullopt;
    switch (scancode) {
    case SDL_SCANCODE_KP_7:
        return navigation_key(SDL_SCANCODE_HOME, false);
    case SDL_SCANCODE_KP_8:
        return navigation_key(SDL_SCANCODE_UP, false);
    case SDL_SCANCODE_KP_9:
        return navigation_key(SDL_SCANCODE_PAGEUP, false);
    case SDL_SCANCODE_KP_4:
        return navigation_key(SDL_SCANCODE_LEFT, false);
    case SDL_SCANCODE_KP_6:
        return navigation_key(SDL_SCANCODE_RIGHT, false);
    case SDL_SCANCODE_KP_1:
        return navigation_key(SDL_SCANCODE_END, false);
    case SDL_SCANCODE_KP_2:
        return navigation_key(SDL_SCANCODE_DOWN, false);
    case SDL_SCANCODE_KP_3:
        return navigation_key(SDL_SCANCODE_PAGEDOWN, false);
    case SDL_SCANCODE_KP_0:
        return navigation_key(SDL_SCANCODE_INSERT, false);
    case SDL_SCANCODE_KP_PERIOD:
        return navigation_key(SDL_SCANCODE_DELETE, false);
    default:
        return std::nullopt;
    }
}

constexpr Key character(std::uint8_t code) { return {KeyKind::character, code}; }
constexpr Key extended(std::uint8_t code) { return {KeyKind::extended, code}; }

std::uint8_t pick(const Shifted& codes, bool shift, bool ctrl, bool alt)
{
    return alt ? codes.alt : ctrl ? codes.ctrl : shift ? codes.shift : codes.alone;
}

// Decodes one UTF-8 character; a malformed byte stands for itself, which the code page drops.
char32_t next_code_point(const unsigned char*& at)
{
    const unsigned char lead = *at++;
    const int length = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t code_point = length == 0 ? lead : lead & (0x3Fu >> length);
    for (int i = 0; i < length && (*at & 0xC0) == 0x80; ++i)
        code_point = code_point << 6 | (*at++ & 0x3Fu);
    return code_point;
}

} // namespace

std::optional<ScanCode> pc_scan_code(SDL_Scancode scancode)
{
    for (const Placed& placed : kScanCodes) {
        if (placed.scancode == scancode)
            return placed.pc;
    }
    return std::nullopt;
}

std::optional<Key> PcKeyboard::immediate_key(SDL_Scancode scancode, SDL_Keycode keycode,
                                             std::uint16_t modifiers)
{
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    // Only the left Alt: the right one is AltGr on most layouts, which types characters.
    const bool alt = (modifiers & KMOD_LALT) != 0;

    switch (scancode) {
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return ctrl ? std::optional(Key{KeyKind::pause, 0}) : std::nullopt;
    case SDL_SCANCODE_PAUSE:
        return Key{ctrl ? KeyKind::ctrl_break : KeyKind::pause, 0};
    case SDL_SCANCODE_SCROLLLOCK:
        return ctrl ? std::optional(Key{KeyKind::ctrl_break, 0}) : std::nullopt;
    case SDL_SCANCODE_PRINTSCREEN:
        return ctrl ? std::optional(extended(scan_code::ctrl_print_screen)) : std::nullopt;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        if (alt) {
            full_screen_toggle_ = true;
            return std::nullopt;
        }
        return character(ctrl ? control_code::line_feed : control_code::enter);
    case SDL_SCANCODE_ESCAPE:
        return alt ? extended(scan_code::alt_escape) : character(control_code::escape);
    case SDL_SCANCODE_BACKSPACE:
        if (alt)
            return extended(scan_code::alt_backspace);
        return character(ctrl ? control_code::del : control_code::backspace);
    case SDL_SCANCODE_TAB:
        if (alt || ctrl)
            return extended(alt ? scan_code::alt_tab : scan_code::ctrl_tab);
        return shift ? extended(scan_code::shift_tab) : character(control_code::tab);
    default:
        break;
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return extended(pick(function_key(scancode - SDL_SCANCODE_F1 + 1), shift, ctrl, alt));
    if (scancode == SDL_SCANCODE_F11 || scancode == SDL_SCANCODE_F12)
        return extended(pick(function_key(scancode == SDL_SCANCODE_F11 ? 11 : 12), shift, ctrl, alt));
    // With NumLock on the keypad types digits, which come as text; Shift turns it back.
    const bool keypad_navigates = ((modifiers & KMOD_NUM) != 0) == shift;
    if (auto codes = navigation_key(scancode, keypad_navigates))
        return extended(pick(*codes, shift, ctrl, alt));

    if (alt) {
        // Alt with a key of the main block gives the key's scan code, the digit row its own range.
        if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0)
            return extended(static_cast<std::uint8_t>(scan_code::alt_1 + (scancode - SDL_SCANCODE_1)));
        if (scancode == SDL_SCANCODE_MINUS || scancode == SDL_SCANCODE_EQUALS)
            return extended(scancode == SDL_SCANCODE_MINUS ? scan_code::alt_minus : scan_code::alt_equals);
        const auto pc = pc_scan_code(scancode);
        if (pc && !pc->extended && pc->code >= scan_code::alt_q && pc->code <= scan_code::alt_slash)
            return extended(pc->code);
        return std::nullopt;
    }
    if (ctrl) {
        if (keycode >= SDLK_a && keycode <= SDLK_z)
            return character(static_cast<std::uint8_t>(control_code::ctrl_a + (keycode - SDLK_a)));
        switch (keycode) {
        case SDLK_LEFTBRACKET:
            return character(control_code::escape);
        case SDLK_BACKSLASH:
            return character(control_code::ctrl_backslash);
        case SDLK_RIGHTBRACKET:
            return character(control_code::ctrl_close_bracket);
        case SDLK_MINUS:
            return character(control_code::ctrl_underscore);
        // The two digits with a control code of their own: Ctrl+2 is NUL, which the BIOS hands out
        // as an extended code, and Ctrl+6 is the code of its shifted caret.
        case SDLK_2:
            return extended(scan_code::ctrl_2);
        case SDLK_6:
            return character(control_code::ctrl_caret);
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool PcKeyboard::key_down(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers,
                          bool sdl_repeat, TimerClocks now, std::vector<Key>& out)
{
    text_wanted_ = false;
    if (sdl_repeat)
        return false;
    if (!pc_scan_code(scancode))
        return false;
    Held held{scancode, {}, now + kRepeatDelayClocks};
    if (auto key = immediate_key(scancode, keycode, modifiers)) {
        out.push_back(*key);
        // The pause and the break act once for each press; held down, they only go down again.
        if (key->kind == KeyKind::character || key->kind == KeyKind::extended)
            held.keys.push_back(*key);
    } else {
        // A key Ctrl or Alt claims types no character, even where the layout has one for it.
        text_wanted_ = (modifiers & (KMOD_CTRL | KMOD_LALT)) == 0;
    }
    held_ = std::move(held);
    return true;
}

void PcKeyboard::key_up(SDL_Scancode scancode)
{
    if (held_ && held_->scancode == scancode)
        held_.reset();
}

void PcKeyboard::text(const char* utf8, std::vector<Key>& out)
{
    if (!text_wanted_)
        return;
    text_wanted_ = false;
    for (auto at = reinterpret_cast<const unsigned char*>(utf8); *at != 0;) {
        const auto code = cp437_from_unicode(next_code_point(at));
        if (!code || *code == 0)
            continue;
        out.push_back(character(*code));
        if (held_)
            held_->keys.push_back(character(*code));
    }
}

bool PcKeyboard::repeat(TimerClocks now, std::vector<Key>& out)
{
    if (!held_ || held_->next_at > now)
        return false;
    out.insert(out.end(), held_->keys.begin(), held_->keys.end());
    // A program that looked away for longer than a repeat gets one, not a burst of them.
    held_->next_at += kRepeatIntervalClocks;
    if (held_->next_at <= now)
        held_->next_at = now + kRepeatIntervalClocks;
    return true;
}

std::optional<TimerClocks> PcKeyboard::next_repeat_at() const
{
    if (!held_)
        return std::nullopt;
    return held_->next_at;
}

bool PcKeyboard::take_full_screen_toggle() { return std::exchange(full_screen_toggle_, false); }

} // namespace brimtone
