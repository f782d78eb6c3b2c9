// Keys written as text in test scripts: a character stands for itself, a name in braces for any
// other key ("12{Left}{BS}{Enter}", "{^C}", "{F1}", "{Alt-A}"), numbers only for codes the PC
// gives no name ("{s200}" for a scan code, "{c1}" for a character code).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_input.h"
#include "console/pc_keys.h"

namespace brimtone::testing {

// Turns a test script into a list of keys. typed_keys() walks the text from the front, passing
// what stands between braces to named_key() and making a character key of any other byte.
// named_key() tries its table of names first, then the control-letter form, then a numeric code,
// and throws when none fits, so a misspelt name stops the test instead of typing something else.
inline Key character_key(int code) { return {KeyKind::character, static_cast<std::uint8_t>(code)}; }
inline Key extended_key(int scan_code) { return {KeyKind::extended, static_cast<std::uint8_t>(scan_code)}; }

inline Key named_key(std::string_view name)
{
    // Built once, on first use. std::less<> lets find() take the string_view without making a
    // string of it. Names match by exact case.
    static const std::map<std::string, Key, std::less<>> names = {
        {"Enter", character_key(control_code::enter)},
        {"BS", character_key(control_code::backspace)},
        {"Tab", character_key(control_code::tab)},
        {"Esc", character_key(control_code::escape)},
        {"Up", extended_key(scan_code::up)},
        {"Down", extended_key(scan_code::down)},
        {"Left", extended_key(scan_code::left)},
        {"Right", extended_key(scan_code::right)},
        {"Home", extended_key(scan_code::home)},
        {"End", extended_key(scan_code::end)},
        {"PgUp", extended_key(scan_code::page_up)},
        {"PgDn", extended_key(scan_code::page_down)},
        {"Ins", extended_key(scan_code::insert)},
        {"Del", extended_key(scan_code::del)},
        {"^Left", extended_key(scan_code::ctrl_left)},
        {"^Right", extended_key(scan_code::ctrl_right)},
        {"^End", extended_key(scan_code::ctrl_end)},
        {"^PgDn", extended_key(scan_code::ctrl_page_down)},
        {"^Home", extended_key(scan_code::ctrl_home)},
        {"^PgUp", extended_key(scan_code::ctrl_page_up)},
        {"^PrtSc", extended_key(scan_code::ctrl_print_screen)},
        {"S-Tab", extended_key(scan_code::shift_tab)},
        {"F1", extended_key(scan_code::f1)},
        {"F10", extended_key(scan_code::f10)},
        {"F11", extended_key(scan_code::f11)},
        {"F12", extended_key(scan_code::f12)},
        {"Alt-A", extended_key(scan_code::alt_a)},
        {"Alt-1", extended_key(scan_code::alt_1)},
        {"Break", {KeyKind::ctrl_break, 0}},
        {"Pause", {KeyKind::pause, 0}},
    };
    if (auto found = names.find(name); found != names.end())
        return found->second;
    // A control letter is its distance from '@': "^C" gives 67 - 64 = 3. Longer names such as
    // "^Left" were already found in the table.
    if (name.size() == 2 && name[0] == '^' && name[1] >= 'A' && name[1] <= 'Z')
        return character_key(name[1] - '@');
    // The prefix must be lower case. A prefix with no number after it makes std::stoi throw.
    if (name.size() > 1 && (name[0] == 's' || name[0] == 'c')) {
        int code = std::stoi(std::string(name.substr(1)));
        return name[0] == 's' ? extended_key(code) : character_key(code);
    }
    throw std::invalid_argument("unknown key name: " + std::string(name));
}

inline std::vector<Key> typed_keys(std::string_view script)
{
    std::vector<Key> keys;
    while (!script.empty()) {
        // An opening brace always starts a name, so the character itself is written by its code,
        // "{c123}". A closing brace outside a name is an ordinary character.
        if (script.front() == '{') {
            std::size_t close = script.find('}');
            if (close == std::string_view::npos)
                throw std::invalid_argument("unclosed key name");
            // In "{BS}x" the closing brace is at 3: two characters from 1 are the name, and four
            // are removed. An empty "{}" reaches named_key() and throws there.
            keys.push_back(named_key(script.substr(1, close - 1)));
            script.remove_prefix(close + 1);
        } else {
            keys.push_back(character_key(static_cast<unsigned char>(script.front())));
            script.remove_prefix(1);
        }
    }
    return keys;
}

} // namespace brimtone::testing
