// The line editor behind prompted entry: the editing keys and the length limit.
#include "console/line_editor.h"

#include <algorithm>

#include "console/pc_keys.h"

namespace brimtone {
namespace {

// Turns one key at a time into a change of the line, the edit position or the mode, and tells the
// caller which positions to show again. A press is sorted by key kind into typed codes and scan
// codes, and both routes share the same small steps for storing, erasing and moving. The edit
// position stays between 0 and the line's length, and every step relies on that. An outcome with
// an empty redraw range means that the shown text still holds, even if the position or mode
// changed.
constexpr std::size_t kTabStop = 8;

// Codes from 128 up fall outside all three ranges, whether char is signed or not, so accented
// letters separate words just as blanks and punctuation do.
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
    // An insertion shifts everything after it, so the redraw runs to the end of the line;
    // overwriting touches one cell, and position_ has already moved past it.
    return {EditAction::none, from, mode_ == EditMode::insert ? line_.size() : position_};
}

std::optional<EditOutcome> LineEditor::control(std::uint8_t code)
{
    // Insert mode outlasts typing, Tab, Backspace and Del, while the keys that move the position
    // or clear text in bulk drop back to overwrite.
    switch (code) {
    case control_code::enter:
        // The line itself is left alone, because the caller still reads it after the accept.
        mode_ = EditMode::overwrite;
        return EditOutcome{EditAction::accept};
    case control_code::backspace:
        if (position_ > 0) {
            --position_;
            return erase(position_, 1);
        }
        // At the start of the line there is nothing to the left, so the first character goes
        // instead, as with Del.
        return erase(0, 1);
    case control_code::escape:
    case control_code::ctrl_u:
        mode_ = EditMode::overwrite;
        position_ = 0;
        return erase(0, line_.size());
    case control_code::ctrl_r:
        mode_ = mode_ == EditMode::insert ? EditMode::overwrite : EditMode::insert;
        return kNothing;
    case control_code::tab:
        return tab();
    case control_code::ctrl_c:
        return EditOutcome{EditAction::break_program};
    case control_code::line_feed:
        mode_ = EditMode::overwrite;
        return kNothing;
    // The function-key line that Ctrl+T would switch is not offered; the key does nothing.
    case control_code::ctrl_t:
        return kNothing;
    case control_code::ctrl_g:
    case control_code::ctrl_l:
        return kBell;
    case control_code::ctrl_b:
        mode_ = EditMode::overwrite;
        return move_to(previous_word_start());
    case control_code::ctrl_f:
        mode_ = EditMode::overwrite;
        return move_to(next_word_start());
    case control_code::ctrl_k:
        mode_ = EditMode::overwrite;
        return move_to(0);
    case control_code::ctrl_n:
        mode_ = EditMode::overwrite;
        return move_to(line_.size());
    case control_code::ctrl_e:
        mode_ = EditMode::overwrite;
        return erase(position_, line_.size() - position_);
    default:
        break;
    }
    return std::nullopt;
}

EditOutcome LineEditor::extended(std::uint8_t scan)
{
    switch (scan) {
    case scan_code::left:
        mode_ = EditMode::overwrite;
        return move_to(position_ > 0 ? position_ - 1 : 0);
    case scan_code::right:
        mode_ = EditMode::overwrite;
        return right();
    case scan_code::ctrl_left:
        mode_ = EditMode::overwrite;
        return move_to(previous_word_start());
    case scan_code::ctrl_right:
        mode_ = EditMode::overwrite;
        return move_to(next_word_start());
    case scan_code::home:
        mode_ = EditMode::overwrite;
        return move_to(0);
    case scan_code::end:
        mode_ = EditMode::overwrite;
        return move_to(line_.size());
    case scan_code::ctrl_end:
        mode_ = EditMode::overwrite;
        return erase(position_, line_.size() - position_);
    case scan_code::insert:
        mode_ = mode_ == EditMode::insert ? EditMode::overwrite : EditMode::insert;
        return kNothing;
    case scan_code::del:
        return erase(position_, 1);
    case scan_code::f11:
    case scan_code::f12:
        return kNothing;
    default:
        break;
    }
    // The function keys are ignored silently; any other unclaimed scan code, such as Alt+A (30),
    // rings the bell.
    if (scan >= scan_code::f1 && scan <= scan_code::f10)
        return kNothing;
    return kBell;
}

bool LineEditor::put(std::uint8_t code)
{
    const char c = static_cast<char>(code);
    if (mode_ == EditMode::overwrite && position_ < line_.size()) {
        line_[position_] = c;
    } else {
        // Only growth is limited: a full line of 255 can still be overwritten in place.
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
    // The range ends at the old length so that vacated cells are blanked: erasing the last of 10
    // characters gives [9, 10), and position 9 now lies past the end.
    return {EditAction::none, from, shown};
}

EditOutcome LineEditor::move_to(std::size_t position)
{
    // Nothing is clamped here, so callers must pass a position within the line.
    position_ = position;
    return kNothing;
}

EditOutcome LineEditor::tab()
{
    const std::size_t from = position_;
    // A tab at a stop goes on to the next one: position 5 leads to 8, and 8 to 16.
    const std::size_t stop = (position_ / kTabStop + 1) * kTabStop;
    while (position_ < stop) {
        // Blanks already put in stay: at the end of a 250-character line five fit, the sixth is
        // refused, and [250, 255) is redrawn along with the bell.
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
    // Separators are skipped before the word: in "ab, cd" position 4 goes back over the blank and
    // comma, then over "ab" to 0.
    std::size_t p = position_;
    while (p > 0 && !is_word_code(line_[p - 1]))
        --p;
    while (p > 0 && is_word_code(line_[p - 1]))
        --p;
    return p;
}

std::size_t LineEditor::next_word_start() const
{
    // The reverse order, word first: from 0 in "ab, cd" it passes "ab", then the comma and blank,
    // and stops at 4. With no further word it stops at the line's length.
    std::size_t p = position_;
    while (p < line_.size() && is_word_code(line_[p]))
        ++p;
    while (p < line_.size() && !is_word_code(line_[p]))
        ++p;
    return p;
}

} // namespace brimtone
