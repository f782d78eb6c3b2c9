// The line editor behind prompted entry: a buffer, an edit position and a mode, driven by keys. It
// knows nothing of the screen; it says which positions must be shown again and what else the
// key asks for (accept, break, bell).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/key_input.h"
#include "console/text.h"

namespace brimtone {

enum class EditMode { overwrite, insert };

enum class EditAction {
    none,
    accept,        // Enter: the line is done
    break_program, // Ctrl+C or Ctrl+Break
    bell,          // a refused key or a character past the length limit
};

struct EditOutcome {
    EditAction action = EditAction::none;
    // Positions [redraw_from, redraw_to) must be shown again; those at or past the line's
    // length show as blanks, which erases what the line lost.
    std::size_t redraw_from = 0;
    std::size_t redraw_to = 0;
};

class LineEditor {
public:
    static constexpr std::size_t kMaxLength = 255;

    EditOutcome press(const Key& key);

    const Text& line() const { return line_; }
    std::size_t position() const { return position_; }
    EditMode mode() const { return mode_; }

private:
    EditOutcome character(std::uint8_t code);
    EditOutcome extended(std::uint8_t scan);
    // The editing keys among the control codes; nothing for a code that is typed as it is.
    std::optional<EditOutcome> control(std::uint8_t code);
    // Puts one code at the edit position as typing does; false when the line is full.
    bool put(std::uint8_t code);
    EditOutcome erase(std::size_t from, std::size_t count);
    EditOutcome move_to(std::size_t position);
    EditOutcome tab();
    EditOutcome right();
    std::size_t previous_word_start() const;
    std::size_t next_word_start() const;

    Text line_;
    std::size_t position_ = 0;
    EditMode mode_ = EditMode::overwrite;
};

} // namespace brimtone
