// The PC keyboard under the browser's key names: scan code set 1 by place, then the BIOS's codes.
#include "platform/web/browser_keys.h"

#include <cstdint>
#include <iterator>
#include <utility>

#include "console/cp437.h"

namespace brimtone {
namespace {

// A make code of scan code set 1; `extended` ones are sent after an 0xE0.
struct MakeCode {
    std::uint8_t code = 0;
    bool extended = false;
};

// The rows of the typing block, by the code name of each key after the first key's make code.
constexpr std::pair<std::uint8_t, std::string_view> kLetterRows[] = {
    {0x10, "QWERTYUIOP"},
    {0x1E, "ASDFGHJKL"},
    {0x2C, "ZXCVBNM"},
};

constexpr std::pair<std::string_view, MakeCode> kOtherKeys[] = {
    {"Escape", {0x01}},
    {"Minus", {0x0C}},
    {"Equal", {0x0D}},
    {"Backspace", {0x0E}},
    {"Tab", {0x0F}},
    {"BracketLeft", {0x1A}},
    {"BracketRight", {0x1B}},
    {"Enter", {0x1C}},
    {"ControlLeft", {0x1D}},
    {"Semicolon", {0x27}},
    {"Quote", {0x28}},
    {"Backquote", {0x29}},
    {"ShiftLeft", {0x2A}},
    {"Backslash", {0x2B}},
    {"Comma", {0x33}},
    {"Period", {0x34}},
    {"Slash", {0x35}},
    {"ShiftRight", {0x36}},
    {"NumpadMultiply", {0x37}},
    {"AltLeft", {0x38}},
    {"Space", {0x39}},
    {"CapsLock", {0x3A}},
    {"F1", {0x3B}},
    {"F2", {0x3C}},
    {"F3", {0x3D}},
    {"F4", {0x3E}},
    {"F5", {0x3F}},
    {"F6", {0x40}},
    {"F7", {0x41}},
    {"F8", {0x42}},
    {"F9", {0x43}},
    {"F10", {0x44}},
    {"NumLock", {0x45}},
    {"ScrollLock", {0x46}},
    {"Numpad7", {0x47}},
    {"Numpad8", {0x48}},
    {"Numpad9", {0x49}},
    {"NumpadSubtract", {0x4A}},
    {"Numpad4", {0x4B}},
    {"Numpad5", {0x4C}},
    {"Numpad6", {0x4D}},
    {"NumpadAdd", {0x4E}},
    {"Numpad1", {0x4F}},
    {"Numpad2", {0x50}},
    {"Numpad3", {0x51}},
    {"Numpad0", {0x52}},
    {"NumpadDecimal", {0x53}},
    {"IntlBackslash", {0x56}},
    {"F11", {0x57}},
    {"F12", {0x58}},
    {"NumpadEnter", {0x1C, true}},
    {"ControlRight", {0x1D, true}},
    {"NumpadDivide", {0x35, true}},
    {"PrintScreen", {0x37, true}},
    {"AltRight", {0x38, true}},
    // The Pause key sends E1 1D 45 and no break code; its 45 is what sets it apart from NumLock.
    {"Pause", {0x45, true}},
    {"Home", {0x47, true}},
    {"ArrowUp", {0x48, true}},
    {"PageUp", {0x49, true}},
    {"ArrowLeft", {0x4B, true}},
    {"ArrowRight", {0x4D, true}},
    {"End", {0x4F, true}},
    {"ArrowDown", {0x50, true}},
    {"PageDown", {0x51, true}},
    {"Insert", {0x52, true}},
    {"Delete", {0x53, true}},
    {"MetaLeft", {0x5B, true}},
    {"MetaRight", {0x5C, true}},
    {"ContextMenu", {0x5D, true}},
};

std::optional<MakeCode> make_code(std::string_view code)
{
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return MakeCode{static_cast<std::uint8_t>(code[5] == '0' ? 0x0B : 0x02 + (code[5] - '1'))};
    if (code.size() == 4 && code.starts_with("Key"))
        for (auto [first, letters] : kLetterRows)
            if (auto at = letters.find(code[3]); at != std::string_view::npos)
                return MakeCode{static_cast<std::uint8_t>(first + at)};
    for (auto [name, make] : kOtherKeys)
        if (name == code)
            return make;
    return std::nullopt;
}

// The keys that type no character, the cursor block among them.
std::optional<NamedKey> named_key_of(std::string_view code)
{
    constexpr std::pair<std::string_view, NamedKey> kNamed[] = {
        {"Escape", NamedKey::escape},
        {"Backspace", NamedKey::backspace},
        {"Tab", NamedKey::tab},
        {"Enter", NamedKey::enter},
        {"NumpadEnter", NamedKey::enter},
        {"PrintScreen", NamedKey::print_screen},
        {"ScrollLock", NamedKey::scroll_lock},
        {"NumLock", NamedKey::num_lock},
        {"Pause", NamedKey::pause},
        {"Home", NamedKey::home},
        {"ArrowUp", NamedKey::up},
        {"PageUp", NamedKey::page_up},
        {"ArrowLeft", NamedKey::left},
        {"ArrowRight", NamedKey::right},
        {"End", NamedKey::end},
        {"ArrowDown", NamedKey::down},
        {"PageDown", NamedKey::page_down},
        {"Insert", NamedKey::insert},
        {"Delete", NamedKey::del},
    };
    for (auto [name, key] : kNamed)
        if (name == code)
            return key;
    constexpr std::string_view kFunctionKeys[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                  "F7", "F8", "F9", "F10", "F11", "F12"};
    for (unsigned index = 0; index < std::size(kFunctionKeys); ++index)
        if (kFunctionKeys[index] == code)
            return function_key(index);
    return std::nullopt;
}

// The keypad's keys while NumLock is off.
std::optional<NamedKey> keypad_navigation(std::string_view code)
{
    constexpr std::pair<std::string_view, NamedKey> kKeypad[] = {
        {"Numpad7", NamedKey::home},      {"Numpad8", NamedKey::up},        {"Numpad9", NamedKey::page_up},
        {"Numpad4", NamedKey::left},      {"Numpad6", NamedKey::right},     {"Numpad1", NamedKey::end},
        {"Numpad2", NamedKey::down},      {"Numpad3", NamedKey::page_down}, {"Numpad0", NamedKey::insert},
        {"NumpadDecimal", NamedKey::del},
    };
    for (auto [name, key] : kKeypad)
        if (name == code)
            return key;
    return std::nullopt;
}

std::optional<Key> pc_key(const BrowserKeyEvent& event, MakeCode make)
{
    if (auto key = named_key_of(event.code))
        return named_key(*key, event.held);
    // With NumLock on the keypad types digits; Shift turns it back.
    if (event.num_lock == event.held.shift)
        if (auto key = keypad_navigation(event.code))
            return named_key(*key, event.held);

    switch (taken_shift(event.held)) {
    case Shift::alt:
        // Alt goes by the key's place, as the PC's scan code does; Ctrl by the layout's letter.
        return make.extended ? std::nullopt : alt_key_at(make.code);
    case Shift::ctrl:
        return event.typed > 0 && event.typed < 0x80 ? ctrl_character(event.typed) : std::nullopt;
    case Shift::shift:
    case Shift::none:
        break;
    }
    if (event.typed == 0)
        return std::nullopt;
    const std::optional<std::uint8_t> code = cp437_from_unicode(event.typed);
    if (!code || *code == 0)
        return std::nullopt;
    return Key{KeyKind::character, *code};
}

} // namespace

BrowserKeyPress pc_key_press(const BrowserKeyEvent& event)
{
    const std::optional<MakeCode> make = make_code(event.code);
    if (!make)
        return {};
    BrowserKeyPress press{!event.repeat, pc_key(event, *make)};
    // The pause and the break act once for each press; held down, they only go down again.
    if (event.repeat && press.key && press.key->kind != KeyKind::character &&
        press.key->kind != KeyKind::extended)
        press.key.reset();
    return press;
}

} // namespace brimtone
