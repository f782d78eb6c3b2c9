// Keys written as text in test scripts: a character stands for itself, a name in braces for any
// other key ("12{Left}{BS}{Enter}", "{^C}", "{F1}", "{Alt-A}", "{s115}" for a scan code, "{c1}"
// for a character code).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_input.h"

namespace brimtone::testing {

inline Key character_key(int code) { return {KeyKind::character, static_cast<std::uint8_t>(code)}; }
inline Key extended_key(int scan_code) { return {KeyKind::extended, static_cast<std::uint8_t>(scan_code)}; }

inline Key named_key(std::string_view name)
{
    static const std::map<std::string, Key, std::less<>> names = {
        {"Enter", character_key(13)},   {"BS", character_key(8)},
        {"Tab", character_key(9)},      {"Esc", character_key(27)},
        {"Up", extended_key(72)},       {"Down", extended_key(80)},
        {"Left", extended_key(75)},     {"Right", extended_key(77)},
        {"Home", extended_key(71)},     {"End", extended_key(79)},
        {"PgUp", extended_key(73)},     {"PgDn", extended_key(81)},
        {"Ins", extended_key(82)},      {"Del", extended_key(83)},
        {"^Left", extended_key(115)},   {"^Right", extended_key(116)},
        {"^End", extended_key(117)},    {"^PgDn", extended_key(118)},
        {"^Home", extended_key(119)},   {"^PgUp", extended_key(132)},
        {"S-Tab", extended_key(15)},    {"F1", extended_key(59)},
        {"F10", extended_key(68)},      {"F11", extended_key(133)},
        {"F12", extended_key(134)},     {"Alt-A", extended_key(30)},
        {"Alt-1", extended_key(120)},   {"Break", {KeyKind::ctrl_break, 0}},
        {"Pause", {KeyKind::pause, 0}},
    };
    if (auto found = names.find(name); found != names.end())
        return found->second;
    if (name.size() == 2 && name[0] == '^' && name[1] >= 'A' && name[1] <= 'Z')
        return character_key(name[1] - '@');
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
        if (script.front() == '{') {
            std::size_t close = script.find('}');
            if (close == std::string_view::npos)
                throw std::invalid_argument("unclosed key name");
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
