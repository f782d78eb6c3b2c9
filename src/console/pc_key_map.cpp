// The BIOS's key codes for each shift state, as tables in the order of the keys.
#include "console/pc_key_map.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "console/pc_keys.h"

namespace brimtone {
namespace {

constexpr Key character(std::uint8_t code) { return {KeyKind::character, code}; }
constexpr Key extended(std::uint8_t code) { return {KeyKind::extended, code}; }
// The kind alone tells pause and break apart from other keys, so their code stays 0.
constexpr Key kPause{KeyKind::pause, 0};
constexpr Key kBreak{KeyKind::ctrl_break, 0};

// A key alone and with Shift, Ctrl or Alt.
struct Shifted {
    // In each of the four fields an empty value means that the key gives nothing in that state,
    // which named_key passes on to its caller.
    std::optional<Key> alone;
    std::optional<Key> shift;
    std::optional<Key> ctrl;
    std::optional<Key> alt;
};

// Shift leaves the grey cursor keys as they are.
constexpr Shifted cursor_key(std::uint8_t alone, std::uint8_t ctrl, std::uint8_t alt)
{
    return {extended(alone), extended(alone), extended(ctrl), extended(alt)};
}

constexpr std::uint8_t after(std::uint8_t first, unsigned n) { return static_cast<std::uint8_t>(first + n); }

// Builds one function key's row from the first code of each run. The runs break after F10 (68,
// while F11 is 133), so F11 and F12 count from bases of their own: index 11 gives n = 1 and the
// codes 134, 136, 138 and 140.
constexpr Shifted function_codes(unsigned index)
{
    using namespace scan_code;
    if (index < 10)
        return {extended(after(f1, index)), extended(after(shift_f1, index)), extended(after(ctrl_f1, index)),
                extended(after(alt_f1, index))};
    const unsigned n = index - 10;
    return {extended(after(f11, n)), extended(after(shift_f11, n)), extended(after(ctrl_f11, n)),
            extended(after(alt_f11, n))};
}

// In the order of NamedKey. The lock and print keys give a key only with Ctrl: the PC's break is
// Ctrl+ScrollLock, its pause Ctrl+NumLock, and Ctrl+PrtSc the printer copy key.
constexpr Shifted kNamedKeys[] = {
    {character(control_code::escape), character(control_code::escape), character(control_code::escape),
     extended(scan_code::alt_escape)},
    {character(control_code::backspace), character(control_code::backspace), character(control_code::del),
     extended(scan_code::alt_backspace)},
    {character(control_code::tab), extended(scan_code::shift_tab), extended(scan_code::ctrl_tab),
     extended(scan_code::alt_tab)},
    {character(control_code::enter), character(control_code::enter), character(control_code::line_feed),
     extended(scan_code::alt_enter)},
    cursor_key(scan_code::up, scan_code::ctrl_up, scan_code::alt_up),
    cursor_key(scan_code::down, scan_code::ctrl_down, scan_code::alt_down),
    cursor_key(scan_code::right, scan_code::ctrl_right, scan_code::alt_right),
    cursor_key(scan_code::left, scan_code::ctrl_left, scan_code::alt_left),
    cursor_key(scan_code::home, scan_code::ctrl_home, scan_code::alt_home),
    cursor_key(scan_code::end, scan_code::ctrl_end, scan_code::alt_end),
    cursor_key(scan_code::insert, scan_code::ctrl_insert, scan_code::alt_insert),
    cursor_key(scan_code::del, scan_code::ctrl_del, scan_code::alt_del),
    cursor_key(scan_code::page_up, scan_code::ctrl_page_up, scan_code::alt_page_up),
    cursor_key(scan_code::page_down, scan_code::ctrl_page_down, scan_code::alt_page_down),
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
    function_codes(10),
    function_codes(11),
    {std::nullopt, std::nullopt, extended(scan_code::ctrl_print_screen), std::nullopt},
    {std::nullopt, std::nullopt, kBreak, std::nullopt},
    {std::nullopt, std::nullopt, kPause, std::nullopt},
    {kPause, kPause, kBreak, kPause},
};
// The enumerator's value is the row index, so a name added before pause without its row stops the
// build. Only the count is checked: rows in the wrong order would still compile.
static_assert(std::size(kNamedKeys) == static_cast<std::size_t>(NamedKey::pause) + 1);

// The typing block of the US keyboard by rows, each from the make code of its first key.
constexpr std::pair<std::uint8_t, std::string_view> kTypingRows[] = {
    {0x02, "1234567890-="},
    {0x10, "qwertyuiop[]"},
    {0x1E, "asdfghjkl;'`"},
    {0x2B, "\\zxcvbnm,./"},
};

// Finds the key's place by its position in a row's string: 'S' becomes 's', stands at 1 in the row
// from 0x1E and gives 0x1F. Characters typed with Shift, such as '!', are in no row and give
// nothing.
std::optional<std::uint8_t> us_make_code(char32_t code)
{
    if (code >= 'A' && code <= 'Z')
        code += 'a' - 'A';
    // This must come before the narrowing to char below: U+0131 would otherwise lose its high bits
    // and be found as '1' (0x31).
    if (code >= 0x80)
        return std::nullopt;
    for (auto [first, keys] : kTypingRows)
        if (auto at = keys.find(static_cast<char>(code)); at != std::string_view::npos)
            return static_cast<std::uint8_t>(first + at);
    return std::nullopt;
}

} // namespace

Shift taken_shift(ShiftKeys held)
{
    if (held.alt)
        return Shift::alt;
    if (held.ctrl)
        return Shift::ctrl;
    return held.shift ? Shift::shift : Shift::none;
}

NamedKey function_key(unsigned index)
{
    // Relies on f1 to f12 standing together in NamedKey; the index is not checked, and 12 would
    // already name print_screen.
    return static_cast<NamedKey>(static_cast<unsigned>(NamedKey::f1) + index);
}

std::optional<Key> named_key(NamedKey key, ShiftKeys held)
{
    const Shifted& codes = kNamedKeys[static_cast<std::size_t>(key)];
    switch (taken_shift(held)) {
    case Shift::none:
        return codes.alone;
    case Shift::shift:
        return codes.shift;
    case Shift::ctrl:
        return codes.ctrl;
    case Shift::alt:
        return codes.alt;
    }
    // Each Shift value returns above; this only serves a value outside the enumeration.
    return std::nullopt;
}

std::optional<Key> ctrl_character(char32_t code)
{
    // The low five bits are the letter's number in either case: 'c' (0x63) and 'C' (0x43) both
    // give 3. Ctrl+H so gives 8, the same code as Backspace, and Ctrl+M gives 13, as Enter does.
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))
        return character(static_cast<std::uint8_t>(code & 0x1F));
    // Ctrl+2 (and the keys a terminal sends its NUL for) is NUL, which the buffer holds as an
    // extended key; Ctrl+6 is the code of the caret above it.
    constexpr std::pair<char32_t, Key> kControls[] = {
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
    };
    for (auto [from, key] : kControls)
        if (from == code)
            return key;
    return std::nullopt;
}

// Looks for the row that holds the make code. The rows leave gaps between them: 0x1C lies past the
// end of the second row and before the third, so it gives nothing here, and Alt+Enter comes from
// named_key instead.
std::optional<Key> alt_key_at(std::uint8_t make_code)
{
    for (auto [first, keys] : kTypingRows) {
        if (make_code < first)
            continue;
        const auto at = static_cast<unsigned>(make_code - first);
        if (at >= keys.size())
            continue;
        // The digit row is known by its first make code. The key '0' has make code 0x0B, so it
        // stands at 9 and gives 120 + 9 = 129, which is alt_0.
        if (first == kTypingRows[0].first)
            return extended(after(scan_code::alt_1, at));
        // In the other rows the extended code equals the make code: 'q' is 0x10, and alt_q is 16.
        return extended(make_code);
    }
    return std::nullopt;
}

std::optional<Key> alt_character(char32_t code)
{
    // Goes through the make code so that both ways in share one rule: '5' gives 0x06, which
    // alt_key_at turns into 124. A character outside the typing rows, such as a space, gives
    // nothing.
    const auto make_code = us_make_code(code);
    return make_code ? alt_key_at(*make_code) : std::nullopt;
}

} // namespace brimtone
