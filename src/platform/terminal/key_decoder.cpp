// The key decoder: what xterm-compatible terminals (xterm, VTE, rxvt, the Linux console, kitty's
// keyboard protocol) send for each key, mapped to the keys of a PC keyboard.
#include "platform/terminal/key_decoder.h"

#include <string_view>
#include <utility>

#include "console/cp437.h"

namespace brimtone {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
// Parameters are clamped here: no key needs more digits, and a flood of them cannot overflow.
constexpr std::uint32_t kParameterLimit = 100'000'000;

Key character(std::uint8_t code) { return {KeyKind::character, code}; }
Key extended(std::uint8_t code) { return {KeyKind::extended, code}; }

void append_digit(std::uint32_t& value, std::uint8_t digit)
{
    if (value < kParameterLimit)
        value = value * 10 + (digit - '0');
}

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

constexpr PcCodes kPcCodes[] = {
    {72, 72, 141, 152},   {80, 80, 145, 160},   {77, 77, 116, 157}, {75, 75, 115, 155}, {71, 71, 119, 151},
    {79, 79, 117, 159},   {82, 82, 146, 162},   {83, 83, 147, 163}, {73, 73, 132, 153}, {81, 81, 118, 161},
    {59, 84, 94, 104},    {60, 85, 95, 105},    {61, 86, 96, 106},  {62, 87, 97, 107},  {63, 88, 98, 108},
    {64, 89, 99, 109},    {65, 90, 100, 110},   {66, 91, 101, 111}, {67, 92, 102, 112}, {68, 93, 103, 113},
    {133, 135, 137, 139}, {134, 136, 138, 140},
};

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

// Alt with a character: the scan code of the key it is on.
std::optional<Key> alt_character(std::uint32_t code)
{
    constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    constexpr std::uint8_t kRowStarts[] = {16, 30, 44};
    if (code >= 'A' && code <= 'Z')
        code += 'a' - 'A';
    if (code >= 'a' && code <= 'z') {
        for (std::size_t row = 0; row < 3; ++row)
            if (auto at = kLetterRows[row].find(static_cast<char>(code)); at != std::string_view::npos)
                return extended(static_cast<std::uint8_t>(kRowStarts[row] + at));
    }
    if (code >= '1' && code <= '9')
        return extended(static_cast<std::uint8_t>(120 + (code - '1')));
    constexpr std::pair<std::uint32_t, std::uint8_t> kOthers[] = {
        {'0', 129}, {'-', 130}, {'=', 131}, {'[', 26}, {']', 27}, {';', 39},
        {'\'', 40}, {'`', 41},  {'\\', 43}, {',', 51}, {'.', 52}, {'/', 53},
        {13, 28},   {127, 14},  {8, 14},    {9, 165},  {27, 1},
    };
    for (auto [from, scan_code] : kOthers)
        if (from == code)
            return extended(scan_code);
    return std::nullopt;
}

std::optional<Key> ctrl_character(std::uint32_t code)
{
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))
        return character(static_cast<std::uint8_t>(code & 0x1F));
    constexpr std::pair<std::uint32_t, Key> kControls[] = {
        {'@', {KeyKind::extended, 3}},   {' ', {KeyKind::extended, 3}},    {'2', {KeyKind::extended, 3}},
        {'[', {KeyKind::character, 27}}, {'\\', {KeyKind::character, 28}}, {']', {KeyKind::character, 29}},
        {'^', {KeyKind::character, 30}}, {'6', {KeyKind::character, 30}},  {'_', {KeyKind::character, 31}},
        {'-', {KeyKind::character, 31}}, {13, {KeyKind::character, 10}},   {127, {KeyKind::character, 127}},
        {8, {KeyKind::character, 127}},  {9, {KeyKind::extended, 148}},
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
    case 9:
        return which == Held::shift ? extended(15) : character(9);
    case 8:
    case 127:
        return character(8);
    default:
        break;
    }
    if (which == Held::shift && code >= 'a' && code <= 'z')
        code -= 'a' - 'A';
    if (auto cp437 = cp437_from_unicode(static_cast<char32_t>(code)); cp437 && *cp437 != 0)
        return character(*cp437);
    return std::nullopt;
}

// kitty's codes for keys that have no character, in its private-use range.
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
    if (code < 57344)
        return modified_character(code, modifiers);
    // Ctrl with Pause is Break, and Ctrl with Num Lock the PC's own pause key.
    if (code == kKittyPause)
        return Key{modifiers.ctrl ? KeyKind::ctrl_break : KeyKind::pause, 0};
    if (code == kKittyNumLock && modifiers.ctrl)
        return Key{KeyKind::pause, 0};
    if (code == kKittyPrintScreen && held(modifiers) == Held::ctrl)
        return extended(114);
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

// SS3 finals: cursor keys and F1 to F4, the keypad in application mode, rxvt's Ctrl+arrows.
std::optional<Key> ss3_key(std::uint8_t final_byte, Modifiers modifiers)
{
    constexpr std::string_view kArrows = "ABCD";
    constexpr std::string_view kFunctions = "PQRS";
    constexpr std::string_view kRxvtCtrlArrows = "abcd";
    constexpr std::string_view kKeypad = "pqrstuvwxyjklmnoXM";
    constexpr std::string_view kKeypadCharacters = "0123456789*+,-./=\r";
    const char c = static_cast<char>(final_byte);
    if (auto at = kArrows.find(c); at != std::string_view::npos)
        return named_key(static_cast<NamedKey>(at), modifiers);
    if (auto at = kFunctions.find(c); at != std::string_view::npos)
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

} // namespace

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, TimerClocks now, std::vector<Key>& out)
{
    flush_stale(now, out);
    for (std::uint8_t byte : bytes)
        while (step(byte, out) == Step::again) {
        }
    if (!bytes.empty())
        last_byte_at_ = now;
}

void KeyDecoder::flush_stale(TimerClocks now, std::vector<Key>& out)
{
    if (state_ == State::ground || now - last_byte_at_ < kEscapeTimeoutClocks)
        return;
    switch (state_) {
    case State::escape:
        out.push_back(character(kEsc));
        break;
    case State::escape_escape:
        out.push_back(character(kEsc));
        out.push_back(character(kEsc));
        break;
    case State::csi:
        // ESC [ alone is Alt+[, ESC O alone Alt+Shift+O; anything longer was a cut-off sequence.
        if (!csi_collected_ && !alt_prefix_)
            out.push_back(extended(26));
        break;
    case State::ss3:
        if (!ss3_collected_ && !alt_prefix_)
            out.push_back(extended(24));
        break;
    case State::utf8:
        emit_utf8_bytes_as_themselves(out);
        break;
    case State::ground:
    case State::linux_function:
    case State::mouse:
        break;
    }
    state_ = State::ground;
    alt_prefix_ = false;
}

std::optional<TimerClocks> KeyDecoder::stale_at() const
{
    if (state_ == State::ground)
        return std::nullopt;
    return last_byte_at_ + kEscapeTimeoutClocks;
}

KeyDecoder::Step KeyDecoder::step(std::uint8_t byte, std::vector<Key>& out)
{
    switch (state_) {
    case State::ground:
        return step_ground(byte, out);
    case State::escape:
    case State::escape_escape:
        return step_escape(byte, out);
    case State::csi:
        return step_csi(byte, out);
    case State::linux_function:
        state_ = State::ground;
        if (byte >= 'A' && byte <= 'E') {
            Modifiers modifiers;
            modifiers.alt = std::exchange(alt_prefix_, false);
            if (auto key = named_key(function_key(byte - 'A'), modifiers))
                out.push_back(*key);
            return Step::consumed;
        }
        alt_prefix_ = false;
        return byte >= 0x40 && byte <= 0x7E ? Step::consumed : Step::again;
    case State::ss3:
        return step_ss3(byte, out);
    case State::utf8:
        return step_utf8(byte, out);
    case State::mouse:
        if (--mouse_bytes_left_ == 0)
            state_ = State::ground;
        return Step::consumed;
    }
    return Step::consumed;
}

KeyDecoder::Step KeyDecoder::step_ground(std::uint8_t byte, std::vector<Key>& out)
{
    if (byte == kEsc) {
        state_ = State::escape;
    } else if (byte == 0x00) {
        // Ctrl+Space and Ctrl+@ send NUL; on the PC that is the extended key 3.
        out.push_back(extended(3));
    } else if (byte == 0x7F) {
        out.push_back(character(8));
    } else if (byte < 0x80) {
        out.push_back(character(byte));
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        state_ = State::utf8;
        utf8_bytes_[0] = byte;
        utf8_count_ = 1;
        utf8_needed_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    } else {
        out.push_back(character(byte));
    }
    return Step::consumed;
}

KeyDecoder::Step KeyDecoder::step_escape(std::uint8_t byte, std::vector<Key>& out)
{
    const bool after_two = state_ == State::escape_escape;
    if (byte == '[' || byte == 'O') {
        start_sequence(byte == '[' ? State::csi : State::ss3);
        alt_prefix_ = after_two;
        return Step::consumed;
    }
    if (after_two) {
        // No sequence follows: the first ESC was an Esc press of its own.
        out.push_back(character(kEsc));
        state_ = State::escape;
        return Step::again;
    }
    if (byte == kEsc) {
        state_ = State::escape_escape;
        return Step::consumed;
    }
    state_ = State::ground;
    if (byte >= 0x20 && byte <= 0x7E) {
        if (auto key = alt_character(byte))
            out.push_back(*key);
        return Step::consumed;
    }
    // A control or non-ASCII byte right after ESC is a key of its own, typed just after Esc.
    out.push_back(character(kEsc));
    return Step::again;
}

KeyDecoder::Step KeyDecoder::step_csi(std::uint8_t byte, std::vector<Key>& out)
{
    if (byte == '[' && !csi_collected_) {
        state_ = State::linux_function;
        return Step::consumed;
    }
    if (byte >= 0x30 && byte <= 0x3F) {
        csi_collected_ = true;
        Parameter& parameter = parameters_[parameter_index_];
        if (byte <= '9') {
            if (parameter.sub_index == 0)
                append_digit(parameter.value, byte);
            else if (parameter.sub_index == 1)
                append_digit(parameter.sub, byte);
        } else if (byte == ';') {
            if (parameter_index_ + 1 < kMaxParameters)
                ++parameter_index_;
            else
                csi_too_many_ = true;
        } else if (byte == ':') {
            if (parameter.sub_index < 2)
                ++parameter.sub_index;
        } else {
            csi_private_ = true;
        }
        return Step::consumed;
    }
    if (byte >= 0x20 && byte <= 0x2F) {
        // rxvt ends its Shift-modified keys with '$', which is otherwise an intermediate byte.
        if (byte == '$' && !csi_private_ && !csi_intermediate_) {
            dispatch_csi(byte, out);
            return Step::consumed;
        }
        csi_collected_ = true;
        csi_intermediate_ = true;
        return Step::consumed;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        dispatch_csi(byte, out);
        return Step::consumed;
    }
    // Any other byte cuts the sequence off: it is dropped, and the byte is read afresh.
    state_ = State::ground;
    alt_prefix_ = false;
    return Step::again;
}

void KeyDecoder::dispatch_csi(std::uint8_t final_byte, std::vector<Key>& out)
{
    state_ = State::ground;
    const bool alt_prefix = std::exchange(alt_prefix_, false);
    if (csi_private_ || csi_intermediate_ || csi_too_many_)
        return;
    const std::size_t count = csi_collected_ ? parameter_index_ + 1 : 0;
    auto parameter = [&](std::size_t index) { return index < count ? parameters_[index].value : 0; };
    // kitty reports releases (event type 3) when asked to; only presses are keys.
    if (count >= 2 && parameters_[1].sub == 3)
        return;

    const char c = static_cast<char>(final_byte);
    // The modifier is the second parameter (CSI 1;5D); old xterms gave it alone (CSI 5D).
    const bool cursor_or_function = std::string_view("ABCDHFPQRS").find(c) != std::string_view::npos;
    Modifiers modifiers = decode_modifiers(cursor_or_function && count == 1 ? parameter(0) : parameter(1));
    modifiers.alt = modifiers.alt || alt_prefix;

    std::optional<Key> key;
    constexpr std::string_view kArrows = "ABCD";
    constexpr std::string_view kFunctions = "PQRS";
    constexpr std::string_view kRxvtShiftArrows = "abcd";
    if (auto at = kArrows.find(c); at != std::string_view::npos) {
        key = named_key(static_cast<NamedKey>(at), modifiers);
    } else if (auto f = kFunctions.find(c); f != std::string_view::npos) {
        // A cursor position report (CSI row;column R) looks like F3; only row 1 can be mistaken.
        if (count <= 1 || parameter(0) <= 1)
            key = named_key(function_key(static_cast<unsigned>(f)), modifiers);
    } else if (auto shifted = kRxvtShiftArrows.find(c); shifted != std::string_view::npos) {
        modifiers.shift = true;
        key = named_key(static_cast<NamedKey>(shifted), modifiers);
    } else if (c == 'H') {
        key = named_key(NamedKey::home, modifiers);
    } else if (c == 'F') {
        key = named_key(NamedKey::end, modifiers);
    } else if (c == 'Z') {
        if (const Held which = held(modifiers); which == Held::none || which == Held::shift)
            key = extended(15);
    } else if (c == '~' || c == '^' || c == '$' || c == '@') {
        // rxvt marks Ctrl with '^', Shift with '$' and both with '@'.
        modifiers.ctrl = modifiers.ctrl || c == '^' || c == '@';
        modifiers.shift = modifiers.shift || c == '$' || c == '@';
        if (c == '~' && parameter(0) == 27)
            key = modified_character(parameter(2), modifiers);
        else
            key = tilde_key(parameter(0), modifiers);
    } else if (c == 'u') {
        if (count >= 1)
            key = kitty_key(parameter(0), modifiers);
    } else if (c == 'M' && count == 0) {
        state_ = State::mouse;
        mouse_bytes_left_ = 3;
    }
    if (key)
        out.push_back(*key);
}

KeyDecoder::Step KeyDecoder::step_ss3(std::uint8_t byte, std::vector<Key>& out)
{
    if (byte >= '0' && byte <= '9') {
        ss3_collected_ = true;
        append_digit(ss3_modifier_, byte);
        return Step::consumed;
    }
    if (byte == ';') {
        ss3_collected_ = true;
        ss3_modifier_ = 0;
        return Step::consumed;
    }
    const bool alt_prefix = std::exchange(alt_prefix_, false);
    state_ = State::ground;
    if (byte >= 0x40 && byte <= 0x7E) {
        Modifiers modifiers = decode_modifiers(ss3_modifier_);
        modifiers.alt = modifiers.alt || alt_prefix;
        if (auto key = ss3_key(byte, modifiers))
            out.push_back(*key);
        return Step::consumed;
    }
    // ESC O with no final after it was Alt+Shift+O.
    if (!ss3_collected_ && !alt_prefix)
        out.push_back(extended(24));
    return Step::again;
}

KeyDecoder::Step KeyDecoder::step_utf8(std::uint8_t byte, std::vector<Key>& out)
{
    bool fits = (byte & 0xC0) == 0x80;
    if (fits && utf8_count_ == 1) {
        // The second byte also rules out overlong forms, surrogates and code points past U+10FFFF.
        switch (utf8_bytes_[0]) {
        case 0xE0:
            fits = byte >= 0xA0;
            break;
        case 0xED:
            fits = byte <= 0x9F;
            break;
        case 0xF0:
            fits = byte >= 0x90;
            break;
        case 0xF4:
            fits = byte <= 0x8F;
            break;
        default:
            break;
        }
    }
    if (!fits) {
        emit_utf8_bytes_as_themselves(out);
        state_ = State::ground;
        return Step::again;
    }
    utf8_bytes_[utf8_count_++] = byte;
    if (utf8_count_ <= utf8_needed_)
        return Step::consumed;

    state_ = State::ground;
    const std::uint8_t lead_mask = utf8_needed_ == 1 ? 0x1F : utf8_needed_ == 2 ? 0x0F : 0x07;
    char32_t code_point = utf8_bytes_[0] & lead_mask;
    for (std::uint8_t i = 1; i < utf8_count_; ++i)
        code_point = (code_point << 6) | (utf8_bytes_[i] & 0x3Fu);
    // A character the code page lacks cannot be typed into the program at all.
    if (auto code = cp437_from_unicode(code_point); code && *code != 0)
        out.push_back(character(*code));
    return Step::consumed;
}

void KeyDecoder::start_sequence(State state)
{
    state_ = state;
    parameters_ = {};
    parameter_index_ = 0;
    csi_collected_ = false;
    csi_private_ = false;
    csi_intermediate_ = false;
    csi_too_many_ = false;
    ss3_modifier_ = 0;
    ss3_collected_ = false;
}

void KeyDecoder::emit_utf8_bytes_as_themselves(std::vector<Key>& out)
{
    for (std::uint8_t i = 0; i < utf8_count_; ++i)
        out.push_back(character(utf8_bytes_[i]));
    utf8_count_ = 0;
}

} // namespace brimtone
