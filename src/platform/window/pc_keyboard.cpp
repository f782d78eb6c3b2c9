// The PC keyboard behind the window: scan code set 1 and the BIOS's keys for each shift state.
#include "platform/window/pc_keyboard.h"

#include <array>
#include <utility>

#include "console/cp437.h"
#include "console/pc_key_map.h"

namespace brimtone {
namespace {

// Turns key presses into PC keys and repeats them while the key stays down. key_down first asks
// immediate_key for a key that follows from position and shift state; a press that gives none,
// with neither Ctrl nor the left Alt down, sets text_wanted_, and the next call of text supplies
// the characters. Both store what they gave in held_, which repeat replays on its own schedule and
// key_up clears. The caller must therefore pass key_down before the text of the same press, and
// call repeat once the moment from next_repeat_at has come.
struct Placed {
    SDL_Scancode scancode;
    ScanCode pc;
};

constexpr ScanCode plain(std::uint8_t code) { return {code, false}; }
// The prefix is part of the key's identity: 0x1C is the main Enter when plain and the keypad's
// Enter here.
constexpr ScanCode e0(std::uint8_t code) { return {code, true}; }

// pc_scan_code takes the first row that matches, so the order of rows is free while each scancode
// stands once. The codes are not unique: BACKSLASH and NONUSHASH both give 0x2B, so a code cannot
// be turned back into one SDL key. A key without a row is ignored by key_down, even if the layout
// types something for it.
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

// The cursor block, and the keypad's keys while NumLock is off.
std::optional<NamedKey> navigation_key(SDL_Scancode scancode, bool keypad_navigates)
{
    constexpr std::pair<SDL_Scancode, NamedKey> kBlock[] = {
        {SDL_SCANCODE_HOME, NamedKey::home},      {SDL_SCANCODE_UP, NamedKey::up},
        {SDL_SCANCODE_PAGEUP, NamedKey::page_up}, {SDL_SCANCODE_LEFT, NamedKey::left},
        {SDL_SCANCODE_RIGHT, NamedKey::right},    {SDL_SCANCODE_END, NamedKey::end},
        {SDL_SCANCODE_DOWN, NamedKey::down},      {SDL_SCANCODE_PAGEDOWN, NamedKey::page_down},
        {SDL_SCANCODE_INSERT, NamedKey::insert},  {SDL_SCANCODE_DELETE, NamedKey::del},
    };
    // KP_5 has no row, so it gives no navigation key in either NumLock state.
    constexpr std::pair<SDL_Scancode, NamedKey> kKeypad[] = {
        {SDL_SCANCODE_KP_7, NamedKey::home},    {SDL_SCANCODE_KP_8, NamedKey::up},
        {SDL_SCANCODE_KP_9, NamedKey::page_up}, {SDL_SCANCODE_KP_4, NamedKey::left},
        {SDL_SCANCODE_KP_6, NamedKey::right},   {SDL_SCANCODE_KP_1, NamedKey::end},
        {SDL_SCANCODE_KP_2, NamedKey::down},    {SDL_SCANCODE_KP_3, NamedKey::page_down},
        {SDL_SCANCODE_KP_0, NamedKey::insert},  {SDL_SCANCODE_KP_PERIOD, NamedKey::del},
    };
    for (auto [from, key] : kBlock)
        if (from == scancode)
            return key;
    // Only this table depends on the keypad's state; the cursor block above navigates regardless.
    if (keypad_navigates)
        for (auto [from, key] : kKeypad)
            if (from == scancode)
                return key;
    return std::nullopt;
}

// The other keys that type no character.
std::optional<NamedKey> named_key_of(SDL_Scancode scancode)
{
    // Both Enter keys give the same key. With the left Alt down they never get here, since
    // immediate_key takes Alt+Enter first.
    constexpr std::pair<SDL_Scancode, NamedKey> kNamed[] = {
        {SDL_SCANCODE_ESCAPE, NamedKey::escape},
        {SDL_SCANCODE_BACKSPACE, NamedKey::backspace},
        {SDL_SCANCODE_TAB, NamedKey::tab},
        {SDL_SCANCODE_RETURN, NamedKey::enter},
        {SDL_SCANCODE_KP_ENTER, NamedKey::enter},
        {SDL_SCANCODE_PRINTSCREEN, NamedKey::print_screen},
        {SDL_SCANCODE_SCROLLLOCK, NamedKey::scroll_lock},
        {SDL_SCANCODE_NUMLOCKCLEAR, NamedKey::num_lock},
        {SDL_SCANCODE_PAUSE, NamedKey::pause},
    };
    for (auto [from, key] : kNamed)
        if (from == scancode)
            return key;
    // SDL numbers F1 to F12 consecutively, so the difference counts from 0: F1 gives 0 and F12
    // gives 11.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return function_key(static_cast<unsigned>(scancode - SDL_SCANCODE_F1));
    return std::nullopt;
}

constexpr Key character(std::uint8_t code) { return {KeyKind::character, code}; }

// Decodes one UTF-8 character; a malformed byte stands for itself, which the code page drops.
char32_t next_code_point(const unsigned char*& at)
{
    const unsigned char lead = *at++;
    // The number of continuation bytes the lead byte announces, 0 for ASCII and for a stray
    // continuation byte.
    const int length = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // Each further byte leaves one bit less in the lead. For C3 A9 the length is 1, the mask 0x1F
    // leaves 3, and the loop makes 3 << 6 | 0x29, which is E9.
    char32_t code_point = length == 0 ? lead : lead & (0x3Fu >> length);
    // Stops at the first byte that is no continuation, the closing zero included, so a sequence
    // cut short does not run past the end of the string.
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

// Tries the keys in a fixed order: Alt+Enter, named keys, navigation keys, then Alt or Ctrl
// combinations. Nothing returned means that the press gives no key by itself; key_down then
// decides whether text may follow.
std::optional<Key> PcKeyboard::immediate_key(SDL_Scancode scancode, SDL_Keycode keycode,
                                             std::uint16_t modifiers)
{
    // Only the left Alt: the right one is AltGr on most layouts, which types characters.
    const ShiftKeys held{.shift = (modifiers & KMOD_SHIFT) != 0,
                         .ctrl = (modifiers & KMOD_CTRL) != 0,
                         .alt = (modifiers & KMOD_LALT) != 0};
    const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
    // The combination is kept from the program: no key is returned, and as the left Alt is down
    // key_down wants no text either. The press still counts as a key going down.
    if (enter && held.alt) {
        full_screen_toggle_ = true;
        return std::nullopt;
    }
    if (auto key = named_key_of(scancode))
        return named_key(*key, held);
    // With NumLock on the keypad types digits, which come as text; Shift turns it back.
    const bool keypad_navigates = ((modifiers & KMOD_NUM) != 0) == held.shift;
    // Comes before the Alt and Ctrl cases, so that an arrow held with either goes to named_key
    // with its shift state and is not looked up as a character key.
    if (auto key = navigation_key(scancode, keypad_navigates))
        return named_key(*key, held);

    switch (taken_shift(held)) {
    case Shift::alt: {
        // Alt goes by the key's place, as the PC's scan code does; Ctrl by the layout's letter.
        const auto pc = pc_scan_code(scancode);
        // Extended keys are left out because their code repeats that of another key: the keypad's
        // divide is E0 35, and by 35 alone it would pass for the slash key.
        return pc && !pc->extended ? alt_key_at(pc->code) : std::nullopt;
    }
    case Shift::ctrl:
        // SDL gives keys without a character a keycode far above 0x7F, and letters beyond ASCII
        // lie above it too; neither has a control character to look up here.
        return keycode > 0 && keycode < 0x80 ? ctrl_character(static_cast<char32_t>(keycode)) : std::nullopt;
    // A plain or shifted character is left to the layout and arrives through text.
    case Shift::shift:
    case Shift::none:
        break;
    }
    return std::nullopt;
}

bool PcKeyboard::key_down(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers,
                          bool sdl_repeat, TimerClocks now, std::vector<Key>& out)
{
    // Cleared before the early returns, so text that follows a dropped repeat or an unknown key is
    // not taken for an earlier press.
    text_wanted_ = false;
    if (sdl_repeat)
        return false;
    if (!pc_scan_code(scancode))
        return false;
    // The first repeat waits the long delay; repeat then goes over to the shorter interval.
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
    // The newest press replaces the one before, even if it is only a shift key: pressing Shift
    // while A is down ends the repeat of A.
    held_ = std::move(held);
    return true;
}

void PcKeyboard::key_up(SDL_Scancode scancode)
{
    // Only the key that is repeating ends the repeat. With A pressed, then B, letting go of A
    // leaves B repeating.
    if (held_ && held_->scancode == scancode)
        held_.reset();
}

void PcKeyboard::text(const char* utf8, std::vector<Key>& out)
{
    if (!text_wanted_)
        return;
    // One press accepts one text; a second without a new key_down is dropped.
    text_wanted_ = false;
    for (auto at = reinterpret_cast<const unsigned char*>(utf8); *at != 0;) {
        const auto code = cp437_from_unicode(next_code_point(at));
        // A character that code page 437 lacks is skipped alone, and the rest of the text still
        // goes through.
        if (!code || *code == 0)
            continue;
        out.push_back(character(*code));
        // The key may already be up when its text arrives; the characters are then typed once and
        // not repeated. Otherwise all of them join the repeat, so a key that types two characters
        // repeats both.
        if (held_)
            held_->keys.push_back(character(*code));
    }
}

// Also true for a held key with no keys to replay, such as Shift: it goes down again without
// adding anything to out.
bool PcKeyboard::repeat(TimerClocks now, std::vector<Key>& out)
{
    // A repeat due exactly now is given.
    if (!held_ || held_->next_at > now)
        return false;
    out.insert(out.end(), held_->keys.begin(), held_->keys.end());
    // A program that looked away for longer than a repeat gets one, not a burst of them.
    held_->next_at += kRepeatIntervalClocks;
    // Counting from the due moment keeps the rate even when calls come a little late. With an
    // interval of 100 and a repeat due at 1000, a call at 1030 sets 1100; a call at 1250 finds
    // 1100 past and sets 1350.
    if (held_->next_at <= now)
        held_->next_at = now + kRepeatIntervalClocks;
    return true;
}

// Gives a moment for a held shift or lock key too, since repeat reports those as going down again.
std::optional<TimerClocks> PcKeyboard::next_repeat_at() const
{
    if (!held_)
        return std::nullopt;
    return held_->next_at;
}

// Reading clears the flag. It is no counter, so two presses between calls are reported as one.
bool PcKeyboard::take_full_screen_toggle() { return std::exchange(full_screen_toggle_, false); }

} // namespace brimtone
