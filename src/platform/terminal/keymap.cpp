// What each key sends, as tables in the order a reader meets them on a keyboard. Where terminals
// disagree, every form they use is listed; where a combination has no PC key, it gives none.
#include "platform/terminal/keymap.h"

#include <string_view>
#include <utility>

#include "console/cp437.h"
#include "console/pc_key_map.h"
#include "console/pc_keys.h"

namespace brimtone {
namespace {

constexpr Key character(std::uint8_t code) { return {KeyKind::character, code}; }

// The modifier parameter of a sequence: 1 plus the bits of the modifiers held.
struct Modifiers {
    ShiftKeys held;
    bool unmapped = false; // Super, Hyper or Meta: the PC keyboard has none of them
};

Modifiers decode_modifiers(std::uint32_t parameter)
{
    Modifiers modifiers;
    if (parameter <= 1)
        return modifiers;
    const std::uint32_t bits = parameter - 1;
    modifiers.held.shift = (bits & 1) != 0;
    modifiers.held.alt = (bits & 2) != 0;
    modifiers.held.ctrl = (bits & 4) != 0;
    // Bits 64 and 128 are the Caps Lock and Num Lock states, which change no key code.
    modifiers.unmapped = (bits & 0x38) != 0 || bits > 0xFF;
    return modifiers;
}

std::optional<Key> named(NamedKey key, const Modifiers& modifiers)
{
    return modifiers.unmapped ? std::nullopt : named_key(key, modifiers.held);
}

// The cursor keys in the order of the finals A to D.
constexpr NamedKey kArrows[] = {NamedKey::up, NamedKey::down, NamedKey::right, NamedKey::left};

// A character key reported by code point with its modifiers (kitty's protocol, xterm's
// modifyOtherKeys).
std::optional<Key> modified_character(std::uint32_t code, const Modifiers& modifiers)
{
    if (modifiers.unmapped || code == 0)
        return std::nullopt;
    switch (code) {
    case control_code::escape:
        return named(NamedKey::escape, modifiers);
    case control_code::tab:
        return named(NamedKey::tab, modifiers);
    case control_code::enter:
        return named(NamedKey::enter, modifiers);
    case control_code::backspace:
    case control_code::del:
        return named(NamedKey::backspace, modifiers);
    default:
        break;
    }
    switch (taken_shift(modifiers.held)) {
    case Shift::alt:
        return alt_character(code);
    case Shift::ctrl:
        return ctrl_character(code);
    case Shift::shift:
        if (code >= 'a' && code <= 'z')
            code -= 'a' - 'A';
        break;
    case Shift::none:
        break;
    }
    return unicode_key(static_cast<char32_t>(code));
}

// kitty's codes for keys that have no character, in its private-use range.
constexpr std::uint32_t kKittyFirstFunctional = 57344;
constexpr std::uint32_t kKittyScrollLock = 57359;
constexpr std::uint32_t kKittyNumLock = 57360;
constexpr std::uint32_t kKittyPrintScreen = 57361;
constexpr std::uint32_t kKittyPause = 57362;
constexpr std::uint32_t kKittyKeypadFirst = 57399;
constexpr std::string_view kKittyKeypadCharacters = "0123456789./*-+\r=,";
constexpr std::uint32_t kKittyKeypadNavigationFirst = 57417;
constexpr NamedKey kKittyKeypadNavigation[] = {
    NamedKey::left,      NamedKey::right, NamedKey::up,  NamedKey::down,   NamedKey::page_up,
    NamedKey::page_down, NamedKey::home,  NamedKey::end, NamedKey::insert, NamedKey::del,
};

std::optional<Key> kitty_key(std::uint32_t code, const Modifiers& modifiers)
{
    if (code < kKittyFirstFunctional)
        return modified_character(code, modifiers);
    constexpr std::pair<std::uint32_t, NamedKey> kLockAndPrint[] = {
        {kKittyScrollLock, NamedKey::scroll_lock},
        {kKittyNumLock, NamedKey::num_lock},
        {kKittyPrintScreen, NamedKey::print_screen},
        {kKittyPause, NamedKey::pause},
    };
    for (auto [from, key] : kLockAndPrint)
        if (from == code)
            return named(key, modifiers);
    if (code >= kKittyKeypadFirst && code - kKittyKeypadFirst < kKittyKeypadCharacters.size())
        return modified_character(static_cast<std::uint8_t>(kKittyKeypadCharacters[code - kKittyKeypadFirst]),
                                  modifiers);
    if (code >= kKittyKeypadNavigationFirst &&
        code - kKittyKeypadNavigationFirst < std::size(kKittyKeypadNavigation))
        return named(kKittyKeypadNavigation[code - kKittyKeypadNavigationFirst], modifiers);
    return std::nullopt;
}

// The keys of the CSI n ~ form. The VT220 numbering of the Linux console and rxvt has Shift+F3 to
// Shift+F10 at 25 to 34 (F11 and F12 take 23 and 24, which are also their Shift+F1 and Shift+F2).
std::optional<Key> tilde_key(std::uint32_t number, Modifiers modifiers)
{
    struct Numbered {
        std::uint32_t number;
        NamedKey key;
        bool shifted;
    };
    constexpr Numbered kNumbered[] = {
        {1, NamedKey::home, false}, {2, NamedKey::insert, false},  {3, NamedKey::del, false},
        {4, NamedKey::end, false},  {5, NamedKey::page_up, false}, {6, NamedKey::page_down, false},
        {7, NamedKey::home, false}, {8, NamedKey::end, false},     {11, NamedKey::f1, false},
        {12, NamedKey::f2, false},  {13, NamedKey::f3, false},     {14, NamedKey::f4, false},
        {15, NamedKey::f5, false},  {17, NamedKey::f6, false},     {18, NamedKey::f7, false},
        {19, NamedKey::f8, false},  {20, NamedKey::f9, false},     {21, NamedKey::f10, false},
        {23, NamedKey::f11, false}, {24, NamedKey::f12, false},    {25, NamedKey::f3, true},
        {26, NamedKey::f4, true},   {28, NamedKey::f5, true},      {29, NamedKey::f6, true},
        {31, NamedKey::f7, true},   {32, NamedKey::f8, true},      {33, NamedKey::f9, true},
        {34, NamedKey::f10, true},
    };
    for (const Numbered& entry : kNumbered) {
        if (entry.number == number) {
            modifiers.held.shift = modifiers.held.shift || entry.shifted;
            return named(entry.key, modifiers);
        }
    }
    return std::nullopt;
}

constexpr std::string_view kArrowFinals = "ABCD";
constexpr std::string_view kFunctionFinals = "PQRS";

} // namespace

Key byte_key(std::uint8_t byte)
{
    // Ctrl+Space and Ctrl+@ send NUL, which the PC's buffer holds as an extended key.
    if (byte == 0x00)
        return *ctrl_character('@');
    if (byte == control_code::del)
        return character(control_code::backspace);
    return character(byte);
}

std::optional<Key> unicode_key(char32_t code_point)
{
    if (auto code = cp437_from_unicode(code_point); code && *code != 0)
        return character(*code);
    return std::nullopt;
}

std::optional<Key> linux_function_key(std::uint8_t final_byte, bool alt_prefix)
{
    if (final_byte < 'A' || final_byte > 'E')
        return std::nullopt;
    return named_key(function_key(final_byte - 'A'), {.alt = alt_prefix});
}

std::optional<Key> csi_key(std::uint8_t final_byte, std::span<const SequenceParameter> parameters,
                           bool alt_prefix)
{
    const std::size_t count = parameters.size();
    auto parameter = [&](std::size_t index) { return index < count ? parameters[index].value : 0; };
    // kitty reports releases (event type 3) when asked to; only presses are keys.
    if (count >= 2 && parameters[1].sub == 3)
        return std::nullopt;

    const char c = static_cast<char>(final_byte);
    // The modifier is the second parameter (CSI 1;5D); old xterms gave it alone (CSI 5D).
    const bool cursor_or_function = std::string_view("ABCDHFPQRS").find(c) != std::string_view::npos;
    Modifiers modifiers = decode_modifiers(cursor_or_function && count == 1 ? parameter(0) : parameter(1));
    modifiers.held.alt = modifiers.held.alt || alt_prefix;

    constexpr std::string_view kRxvtShiftArrows = "abcd";
    if (auto at = kArrowFinals.find(c); at != std::string_view::npos)
        return named(kArrows[at], modifiers);
    if (auto f = kFunctionFinals.find(c); f != std::string_view::npos) {
        // A cursor position report (CSI row;column R) looks like F3; only row 1 can be mistaken.
        if (count <= 1 || parameter(0) <= 1)
            return named(function_key(static_cast<unsigned>(f)), modifiers);
        return std::nullopt;
    }
    if (auto shifted = kRxvtShiftArrows.find(c); shifted != std::string_view::npos) {
        modifiers.held.shift = true;
        return named(kArrows[shifted], modifiers);
    }
    if (c == 'H')
        return named(NamedKey::home, modifiers);
    if (c == 'F')
        return named(NamedKey::end, modifiers);
    if (c == 'Z') {
        modifiers.held.shift = true;
        return named(NamedKey::tab, modifiers);
    }
    if (c == '~' || c == '^' || c == '$' || c == '@') {
        // rxvt marks Ctrl with '^', Shift with '$' and both with '@'.
        modifiers.held.ctrl = modifiers.held.ctrl || c == '^' || c == '@';
        modifiers.held.shift = modifiers.held.shift || c == '$' || c == '@';
        // xterm's modifyOtherKeys: CSI 27 ; modifiers ; code ~.
        if (c == '~' && parameter(0) == 27)
            return modified_character(parameter(2), modifiers);
        return tilde_key(parameter(0), modifiers);
    }
    if (c == 'u' && count >= 1)
        return kitty_key(parameter(0), modifiers);
    return std::nullopt;
}

// SS3 finals: cursor keys and F1 to F4, the keypad in application mode, rxvt's Ctrl+arrows.
std::optional<Key> ss3_key(std::uint8_t final_byte, std::uint32_t modifier_parameter, bool alt_prefix)
{
    constexpr std::string_view kRxvtCtrlArrows = "abcd";
    constexpr std::string_view kKeypad = "pqrstuvwxyjklmnoXM";
    constexpr std::string_view kKeypadCharacters = "0123456789*+,-./=\r";
    Modifiers modifiers = decode_modifiers(modifier_parameter);
    modifiers.held.alt = modifiers.held.alt || alt_prefix;
    const char c = static_cast<char>(final_byte);
    if (auto at = kArrowFinals.find(c); at != std::string_view::npos)
        return named(kArrows[at], modifiers);
    if (auto at = kFunctionFinals.find(c); at != std::string_view::npos)
        return named(function_key(static_cast<unsigned>(at)), modifiers);
    if (auto at = kRxvtCtrlArrows.find(c); at != std::string_view::npos) {
        modifiers.held.ctrl = true;
        return named(kArrows[at], modifiers);
    }
    if (c == 'H')
        return named(NamedKey::home, modifiers);
    if (c == 'F')
        return named(NamedKey::end, modifiers);
    if (auto at = kKeypad.find(c); at != std::string_view::npos)
        return modified_character(static_cast<std::uint8_t>(kKeypadCharacters[at]), modifiers);
    return std::nullopt;
}

} // namespace brimtone
