// The line editor behind prompted entry: the editing keys and the length limit.
#include "console/line_editor.h"

#include <algorithm>

namespace brimtone {
namespace {

namespace code {
constexpr std::uint8_t ctrl_b = 2;
constexpr std::uint8_t ctrl_c = 3;
constexpr std::uint8_t ctrl_e = 5;
constexpr std::uint8_t ctrl_f = 6;
constexpr std::uint8_t ctrl_g = 7;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t line_feed = 10;
constexpr std::uint8_t ctrl_k = 11;
constexpr std::uint8_t ctrl_l = 12;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t ctrl_n = 14;
constexpr std::uint8_t ctrl_r = 18;
constexpr std::uint8_t ctrl_t = 20;
constexpr std::uint8_t ctrl_u = 21;
constexpr std::uint8_t escape = 27;
} // namespace code

namespace scan {
constexpr std::uint8_t f1 = 59;
constexpr std::uint8_t f10 = 68;
constexpr std::uint8_t home = 71;
constexpr std::uint8_t left = 75;
constexpr std::uint8_t right = 77;
constexpr std::uint8_t end = 79;
constexpr std::uint8_t ins = 82;
constexpr std::uint8_t del = 83;
constexpr std::uint8_t ctrl_left = 115;
constexpr std::uint8_t ctrl_right = 116;
constexpr std::uint8_t ctrl_end = 117;
constexpr std::uint8_t f11 = 133;
constexpr std::uint8_t f12 = 134;
} // namespace scan

constexpr std::size_t kTabStop = 8;

bool is_word_code(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr EditOutcome kNothing{};
constexpr EditOutcome kBell{EditAction::bell};

} // namespace

EditOutcome LineEditor::press(const Key& key)
{
    switch (key.kind) {
    case KeyKind::character:
        return character(key.code);
    case KeyKind::extended:
        return extended(key.code);
    case KeyKind::ctrl_break:
        return {EditAction::break_program};
    case KeyKind::pause:
        break;
    }
    return kNothing;
}

EditOutcome LineEditor::character(std::uint8_t code)
{
    if (code < ' ') {
        if (auto outcome = control(code))
            return *outcome;
    }
    // Control codes no editing key claims are typed like any character and shown as glyphs.
    const std::size_t from = position_;
    if (!put(code))
        return kBell;
    return {EditAction::none, from, mode_ == EditMode::insert ? line_.size() : position_};
}

std::optional<EditOutcome> LineEditor::control(std::uint8_t code)
{
    switch (code) {
    case code::enter:
        mode_ = EditMode::overwrite;
        return EditOutcome{EditAction::accept};
    case code::backspace:
        if (position_ > 0) {
            --position_;
            return erase(position_, 1);
        }
        return erase(0, 1);
    case code::escape:
    case code::ctrl_u:
        mode_ = EditMode::overwrite;
        position_ = 0;
        return erase(0, line_.size());
    case code::ctrl_r:
        mode_ = mode_ == EditMode::insert ? EditMode::overwrite : EditMode::insert;
        return kNothing;
    case code::tab:
        return tab();
    case code::ctrl_c:
        return EditOutcome{EditAction::break_program};
    case code::line_feed:
        mode_ = EditMode::overwrite;
        return kNothing;
    // The function-key line that Ctrl+T would switch is not offered; the key does nothing.
    case code::ctrl_t:
        return kNothing;
    case code::ctrl_g:
    case code::ctrl_l:
        return kBell;
    case code::ctrl_b:
        mode_ = EditMode::overwrite;
        return move_to(previous_word_start());
    case code::ctrl_f:
        mode_ = EditMode::overwrite;
        return move_to(next_word_start());
    case code::ctrl_k:
        mode_ = EditMode::overwrite;
        return move_to(0);
    case code::ctrl_n:
        mode_ = EditMode::overwrite;
        return move_to(line_.size());
    case code::ctrl_e:
        mode_ = EditMode::overwrite;
        return erase(position_, line_.size() - position_);
    default:
        break;
    }
    return std::nullopt;
}

EditOutcome LineEditor::extended(std::uint8_t scan_code)
{
    switch (scan_code) {
    case scan::left:
        mode_ = EditMode::overwrite;
        return move_to(position_ > 0 ? position_ - 1 : 0);
    case scan::right:
        mode_ = EditMode::overwrite;
        return right();
    case scan::ctrl_left:
        mode_ = EditMode::overwrite;
        return move_to(previous_word_start());
    case scan::ctrl_right:
        mode_ = EditMode::overwrite;
        return move_to(next_word_start());
    case scan::home:
        mode_ = EditMode::overwrite;
        return move_to(0);
    case scan::end:
        mode_ = EditMode::overwrite;
        return move_to(line_.size());
    case scan::ctrl_end:
        mode_ = EditMode::overwrite;
        return erase(position_, line_.size() - position_);
    case scan::ins:
        mode_ = mode_ == EditMode::insert ? EditMode::overwrite : EditMode::insert;
        return kNothing;
    case scan::del:
        return erase(position_, 1);
    case scan::f11:
    case scan::f12:
        return kNothing;
    default:
        break;
    }
    if (scan_code >= scan::f1 && scan_code <= scan::f10)
        return kNothing;
    return kBell;
}

bool LineEditor::put(std::uint8_t code)
{
    const char c = static_cast<char>(code);
    if (mode_ == EditMode::overwrite && position_ < line_.size()) {
        line_[position_] = c;
    } else {
        if (line_.size() >= kMaxLength)
            return false;
        line_.insert(position_, 1, c);
    }
    ++position_;
    return true;
}

EditOutcome LineEditor::erase(std::size_t from, std::size_t count)
{
    const std::size_t shown = line_.size();
    if (from >= shown)
        return kNothing;
    line_.erase(from, count);
    return {EditAction::none, from, shown};
}

EditOutcome LineEditor::move_to(std::size_t position)
{
    position_ = position;
    return kNothing;
}

EditOutcome LineEditor::tab()
{
    const std::size_t from = position_;
    const std::size_t stop = (position_ / kTabStop + 1) * kTabStop;
    while (position_ < stop) {
        if (!put(' '))
            return {EditAction::bell, from, line_.size()};
    }
    return {EditAction::none, from, line_.size()};
}

EditOutcome LineEditor::right()
{
    if (position_ < line_.size()) {
        ++position_;
        return kNothing;
    }
    // At the end of the line the move types a blank, within the same length limit.
    const std::size_t from = position_;
    if (!put(' '))
        return kBell;
    return {EditAction::none, from, position_};
}

std::size_t LineEditor::previous_word_start() const
{
    std::size_t p = position_;
    while (p > 0 && !is_word_code(line_[p - 1]))
        --p;
    while (p > 0 && is_word_code(line_[p - 1]))
        --p;
    return p;
}

std::size_t LineEditor::next_word_start() const
{
    std::size_t p = position_;
    while (p < line_.size() && is_word_code(line_[p]))
        ++p;
    while (p < line_.size() && !is_word_code(line_[p]))
        ++p;
    return p;
}

} // namespace brimtone
