// What each key sends, as tables in the order a reader meets them on a keyboard. Where terminals
// disagree, every form they use is listed; where a combination has no PC key, it gives none.
#include "platform/terminal/keymap.h"

#include <string_view>
#include <utility>

#include "console/cp437.h"
#include "console/pc_keys.h"

namespace brimtone {
namespace {

constexpr Key character(std::uint8_t code) { return {KeyKind::character, code}; }
constexpr Key extended(std::uint8_t code) { return {KeyKind::extended, code}; }

// The modifier parameter of a sequence: 1 plus the bits of the modifiers held.
struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    bool unmapped = false; // Super, Hyper or Meta: the PC keyboard has none of them
};

Modifiers decode_modifiers(std::uint32_t parameter)
{
    Modifiers modifiers;
    if (parameter <= 1)
        return modifiers;
    const std::uint32_t bits = parameter - 1;
    modifiers.shift = (bits & 1) != 0;
    modifiers.alt = (bits & 2) != 0;
    modifiers.ctrl = (bits & 4) != 0;
    // Bits 64 and 128 are the Caps Lock and Num Lock states, which change no key code.
    modifiers.unmapped = (bits & 0x38) != 0 || bits > 0xFF;
    return modifiers;
}

// Which one modifier the PC keyboard takes into account: Alt before Ctrl before Shift. Ctrl and
// Alt together give no key code.
enum class Held : std::uint8_t { none, shift, ctrl, alt, unmapped };

Held held(const Modifiers& modifiers)
{
    if (modifiers.unmapped || (modifiers.ctrl && modifiers.alt))
        return Held::unmapped;
    if (modifiers.alt)
        return Held::alt;
    if (modifiers.ctrl)
        return Held::ctrl;
    return modifiers.shift ? Held::shift : Held::none;
}

enum class NamedKey : std::uint8_t {
    up,
    down,
    right,
    left,
    home,
    end,
    insert,
    del,
    page_up,
    page_down,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

// The scan codes of a key alone and with Shift, Ctrl or Alt, in the order of NamedKey. Shift
// leaves the grey cursor keys as they are.
struct PcCodes {
    std::uint8_t plain;
    std::uint8_t shift;
    std::uint8_t ctrl;
    std::uint8_t alt;
};

constexpr PcCodes function_codes(std::uint8_t index)
{
    using namespace scan_code;
    return {static_cast<std::uint8_t>(f1 + index), static_cast<std::uint8_t>(shift_f1 + index),
            static_cast<std::uint8_t>(ctrl_f1 + index), static_cast<std::uint8_t>(alt_f1 + index)};
}

constexpr PcCodes kPcCodes[] = {
    {scan_code::up, scan_code::up, scan_code::ctrl_up, scan_code::alt_up},
    {scan_code::down, scan_code::down, scan_code::ctrl_down, scan_code::alt_down},
    {scan_code::right, scan_code::right, scan_code::ctrl_right, scan_code::alt_right},
    {scan_code::left, scan_code::left, scan_code::ctrl_left, scan_code::alt_left},
    {scan_code::home, scan_code::home, scan_code::ctrl_home, scan_code::alt_home},
    {scan_code::end, scan_code::end, scan_code::ctrl_end, scan_code::alt_end},
    {scan_code::insert, scan_code::insert, scan_code::ctrl_insert, scan_code::alt_insert},
    {scan_code::del, scan_code::del, scan_code::ctrl_del, scan_code::alt_del},
    {scan_code::page_up, scan_code::page_up, scan_code::ctrl_page_up, scan_code::alt_page_up},
    {scan_code::page_down, scan_code::page_down, scan_code::ctrl_page_down, scan_code::alt_page_down},
    function_codes(0),
    function_codes(1),
    function_codes(2),
    function_codes(3),
    function_codes(4),
    function_codes(5),
    function_codes(6),
    function_codes(7),
    function_codes(8),
    function_codes(9),
    {scan_code::f11, scan_code::shift_f11, scan_code::ctrl_f11, scan_code::alt_f11},
    {scan_code::f12, scan_code::shift_f12, scan_code::ctrl_f12, scan_code::alt_f12},
};
static_assert(std::size(kPcCodes) == static_cast<std::size_t>(NamedKey::f12) + 1);

NamedKey function_key(unsigned index)
{
    return static_cast<NamedKey>(static_cast<unsigned>(NamedKey::f1) + index);
}

std::optional<Key> named_key(NamedKey key, const Modifiers& modifiers)
{
    const PcCodes& codes = kPcCodes[static_cast<std::size_t>(key)];
    switch (held(modifiers)) {
    case Held::none:
        return extended(codes.plain);
    case Held::shift:
        return extended(codes.shift);
    case Held::ctrl:
        return extended(codes.ctrl);
    case Held::alt:
        return extended(codes.alt);
    case Held::unmapped:
        break;
    }
    return std::nullopt;
}

std::optional<Key> ctrl_character(std::uint32_t code)
{
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))
        return character(static_cast<std::uint8_t>(code & 0x1F));
    constexpr std::pair<std::uint32_t, Key> kControls[] = {
        {'@', extended(scan_code::ctrl_2)},
        {' ', extended(scan_code::ctrl_2)},
        {'2', extended(scan_code::ctrl_2)},
        {'[', character(control_code::escape)},
        {'\\', character(control_code::ctrl_backslash)},
        {']', character(control_code::ctrl_close_bracket)},
        {'^', character(control_code::ctrl_caret)},
        {'6', character(control_code::ctrl_caret)},
        {'_', character(control_code::ctrl_underscore)},
        {'-', character(control_code::ctrl_underscore)},
        {control_code::enter, character(control_code::line_feed)},
        {control_code::del, character(control_code::del)},
        {control_code::backspace, character(control_code::del)},
        {control_code::tab, extended(scan_code::ctrl_tab)},
    };
    for (auto [from, key] : kControls)
        if (from == code)
            return key;
    return std::nullopt;
}

// A character key reported by code point with its modifiers (kitty's protocol, xterm's
// modifyOtherKeys).
std::optional<Key> modified_character(std::uint32_t code, const Modifiers& modifiers)
{
    const Held which = held(modifiers);
    if (which == Held::unmapped || code == 0)
        return std::nullopt;
    if (which == Held::alt)
        return alt_character(code);
    if (which == Held::ctrl)
        return ctrl_character(code);
    switch (code) {
    case control_code::tab:
        return which == Held::shift ? extended(scan_code::shift_tab) : character(control_code::tab);
    case control_code::backspace:
    case control_code::del:
        return character(control_code::backspace);
    default:
        break;
    }
    if (which == Held::shift && code >= 'a' && code <= 'z')
        code -= 'a' - 'A';
    return unicode_key(static_cast<char32_t>(code));
}

// kitty's codes for keys that have no character, in its private-use range.
constexpr std::uint32_t kKittyFirstFunctional = 57344;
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
    // Ctrl with Pause is Break, and Ctrl with Num Lock the PC's own pause key.
    if (code == kKittyPause)
        return Key{modifiers.ctrl ? KeyKind::ctrl_break : KeyKind::pause, 0};
    if (code == kKittyNumLock && modifiers.ctrl)
        return Key{KeyKind::pause, 0};
    if (code == kKittyPrintScreen && held(modifiers) == Held::ctrl)
        return extended(scan_code::ctrl_print_screen);
    if (code >= kKittyKeypadFirst && code - kKittyKeypadFirst < kKittyKeypadCharacters.size())
        return modified_character(static_cast<std::uint8_t>(kKittyKeypadCharacters[code - kKittyKeypadFirst]),
                                  modifiers);
    if (code >= kKittyKeypadNavigationFirst &&
        code - kKittyKeypadNavigationFirst < std::size(kKittyKeypadNavigation))
        return named_key(kKittyKeypadNavigation[code - kKittyKeypadNavigationFirst], modifiers);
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
            modifiers.shift = modifiers.shift || entry.shifted;
            return named_key(entry.key, modifiers);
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
        return extended(scan_code::ctrl_2);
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

std::optional<Key> alt_character(std::uint32_t code)
{
    constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    constexpr std::uint8_t kRowStarts[] = {scan_code::alt_q, scan_code::alt_a, scan_code::alt_z};
    if (code >= 'A' && code <= 'Z')
        code += 'a' - 'A';
    if (code >= 'a' && code <= 'z') {
        for (std::size_t row = 0; row < 3; ++row)
            if (auto at = kLetterRows[row].find(static_cast<char>(code)); at != std::string_view::npos)
                return extended(static_cast<std::uint8_t>(kRowStarts[row] + at));
    }
    if (code >= '1' && code <= '9')
        return extended(static_cast<std::uint8_t>(scan_code::alt_1 + (code - '1')));
    constexpr std::pair<std::uint32_t, std::uint8_t> kOthers[] = {
        {'0', scan_code::alt_0},
        {'-', scan_code::alt_minus},
        {'=', scan_code::alt_equals},
        {'[', scan_code::alt_open_bracket},
        {']', scan_code::alt_close_bracket},
        {';', scan_code::alt_semicolon},
        {'\'', scan_code::alt_apostrophe},
        {'`', scan_code::alt_backquote},
        {'\\', scan_code::alt_backslash},
        {',', scan_code::alt_comma},
        {'.', scan_code::alt_period},
        {'/', scan_code::alt_slash},
        {control_code::enter, scan_code::alt_enter},
        {control_code::del, scan_code::alt_backspace},
        {control_code::backspace, scan_code::alt_backspace},
        {control_code::tab, scan_code::alt_tab},
        {control_code::escape, scan_code::alt_escape},
    };
    for (auto [from, scan] : kOthers)
        if (from == code)
            return extended(scan);
    return std::nullopt;
}

std::optional<Key> linux_function_key(std::uint8_t final_byte, bool alt_prefix)
{
    if (final_byte < 'A' || final_byte > 'E')
        return std::nullopt;
    Modifiers modifiers;
    modifiers.alt = alt_prefix;
    return named_key(function_key(final_byte - 'A'), modifiers);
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
    modifiers.alt = modifiers.alt || alt_prefix;

    constexpr std::string_view kRxvtShiftArrows = "abcd";
    if (auto at = kArrowFinals.find(c); at != std::string_view::npos)
        return named_key(static_cast<NamedKey>(at), modifiers);
    if (auto f = kFunctionFinals.find(c); f != std::string_view::npos) {
        // A cursor position report (CSI row;column R) looks like F3; only row 1 can be mistaken.
        if (count <= 1 || parameter(0) <= 1)
            return named_key(function_key(static_cast<unsigned>(f)), modifiers);
        return std::nullopt;
    }
    if (auto shifted = kRxvtShiftArrows.find(c); shifted != std::string_view::npos) {
        modifiers.shift = true;
        return named_key(static_cast<NamedKey>(shifted), modifiers);
    }
    if (c == 'H')
        return named_key(NamedKey::home, modifiers);
    if (c == 'F')
        return named_key(NamedKey::end, modifiers);
    if (c == 'Z') {
        if (const Held which = held(modifiers); which == Held::none || which == Held::shift)
            return extended(scan_code::shift_tab);
        return std::nullopt;
    }
    if (c == '~' || c == '^' || c == '$' || c == '@') {
        // rxvt marks Ctrl with '^', Shift with '$' and both with '@'.
        modifiers.ctrl = modifiers.ctrl || c == '^' || c == '@';
        modifiers.shift = modifiers.shift || c == '$' || c == '@';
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
    modifiers.alt = modifiers.alt || alt_prefix;
    const char c = static_cast<char>(final_byte);
    if (auto at = kArrowFinals.find(c); at != std::string_view::npos)
        return named_key(static_cast<NamedKey>(at), modifiers);
    if (auto at = kFunctionFinals.find(c); at != std::string_view::npos)
        return named_key(function_key(static_cast<unsigned>(at)), modifiers);
    if (auto at = kRxvtCtrlArrows.find(c); at != std::string_view::npos) {
        modifiers.ctrl = true;
        return named_key(static_cast<NamedKey>(at), modifiers);
    }
    if (c == 'H')
        return named_key(NamedKey::home, modifiers);
    if (c == 'F')
        return named_key(NamedKey::end, modifiers);
    if (auto at = kKeypad.find(c); at != std::string_view::npos)
        return modified_character(static_cast<std::uint8_t>(kKeypadCharacters[at]), modifiers);
    return std::nullopt;
}

} // namespace brimtone
