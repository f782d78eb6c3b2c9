// Prompted value entry: the prompt, the edited line shown on the screen, the item rules with
// "Redo from start", and Val of the item.
#include "console/entry.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "console/line_editor.h"
#include "console/runtime.h"
#include "console/session.h"
#include "console/val.h"

namespace brimtone {
namespace {

// About a quarter of a second.
constexpr std::int16_t kBellFreqHz = 800;
constexpr float kBellDurationTicks = 4.55f;

// Where the line's positions stand on the screen. The line runs on from the cell after the
// prompt and wraps at column 80; a row it needs below the scrolling region scrolls the screen,
// which moves the rows it already holds up with the rest.
class EchoArea {
public:
    explicit EchoArea(Screen& screen) : screen_(screen), start_column_(screen.cursor_column())
    {
        rows_.push_back(screen.cursor_row());
    }

    // Shows positions [from, to) of the line, blanks past its end.
    void show(const Text& line, std::size_t from, std::size_t to)
    {
        for (std::size_t position = from; position < to; ++position) {
            move_to(position);
            screen_.write_character(position < line.size() ? static_cast<std::uint8_t>(line[position])
                                                           : std::uint8_t{' '});
        }
    }

    void move_to(std::size_t position)
    {
        const std::size_t offset = offset_of(position);
        const std::size_t row_index = offset / kColumns;
        while (rows_.size() <= row_index)
            add_row();
        screen_.move_cursor(rows_[row_index], static_cast<int>(offset % kColumns) + 1);
    }

    // Leaves the cursor as printing the line would have: after a line that ends in column 80
    // the wrap is still pending, so the next line end does not skip a row.
    void move_after(const Text& line)
    {
        const std::size_t offset = offset_of(line.size());
        if (offset == 0 || offset % kColumns != 0) {
            move_to(line.size());
            return;
        }
        const int row = rows_[offset / kColumns - 1];
        screen_.move_cursor(row, kScreenColumns);
        screen_.write_character(screen_.cell(row, kScreenColumns).code);
    }

private:
    static constexpr std::size_t kColumns = kScreenColumns;

    std::size_t offset_of(std::size_t position) const
    {
        return static_cast<std::size_t>(start_column_ - 1) + position;
    }

    void add_row()
    {
        const int last = rows_.back();
        screen_.move_cursor(last, 1);
        screen_.new_line();
        if (last >= kScrollBottomRow) {
            for (int& row : rows_) {
                if (row <= kScrollBottomRow)
                    --row;
            }
        }
        rows_.push_back(screen_.cursor_row());
    }

    Screen& screen_;
    // 81 when the prompt left a pending wrap: the line then begins on the next row.
    int start_column_ = 1;
    // The screen row of each 80-column stretch of the line, the first from the start column on.
    std::vector<int> rows_;
};

// The console bell, after every tone has ended. A bell asked for while the last one still
// sounds is one bell with it: refusals that come faster than a bell lasts (a pasted line too long
// for the entry) would otherwise hold the entry for a whole bell each.
class Bell {
public:
    void ring(Session& session)
    {
        Speaker& speaker = session.speaker();
        if (speaker.playing() && speaker.idle_at() == ends_at_)
            return;
        session.settle_until(speaker.idle_at());
        // The bell's own values are always within the range Sound takes.
        session.sound(kBellFreqHz, kBellDurationTicks);
        ends_at_ = speaker.idle_at();
    }

private:
    TimerClocks ends_at_ = 0;
};

// Edits one line from the cursor on until Enter; leaves the cursor after the typed text.
Text read_line(Session& session)
{
    Screen& screen = session.screen();
    LineEditor editor;
    EchoArea echo(screen);
    Bell bell;
    for (;;) {
        echo.move_to(editor.position());
        screen.set_cursor_shape(editor.mode() == EditMode::insert ? CursorShape::half_block
                                                                  : CursorShape::underline);
        const EditOutcome outcome = editor.press(session.next_key());
        echo.show(editor.line(), outcome.redraw_from, outcome.redraw_to);
        switch (outcome.action) {
        case EditAction::accept:
            echo.move_after(editor.line());
            screen.set_cursor_shape(CursorShape::hidden);
            return editor.line();
        case EditAction::break_program:
            echo.move_after(editor.line());
            screen.set_cursor_shape(CursorShape::hidden);
            stop_on_break(session);
        case EditAction::bell:
            bell.ring(session);
            break;
        case EditAction::none:
            break;
        }
    }
}

// The one item the line holds, or nothing when the line holds more (a comma outside quotes, or
// more than blanks after a closing quote).
std::optional<Text> entered_item(TextView line)
{
    std::size_t start = 0;
    while (start < line.size() && is_leading_space(line[start]))
        ++start;
    line.remove_prefix(start);

    if (!line.empty() && line.front() == '"') {
        line.remove_prefix(1);
        const std::size_t close = line.find('"');
        if (close == TextView::npos)
            return Text(line);
        if (line.find_first_not_of(' ', close + 1) != TextView::npos)
            return std::nullopt;
        return Text(line.substr(0, close));
    }
    if (line.find(',') != TextView::npos)
        return std::nullopt;
    const std::size_t last = line.find_last_not_of(' ');
    return Text(last == TextView::npos ? TextView{} : line.substr(0, last + 1));
}

} // namespace

double prompt_value(Session& session, TextView prompt, StayOnLine stay, const Place& place)
{
    Screen& screen = session.screen();
    for (;;) {
        screen.write_text(prompt);
        screen.write_text("? ");
        const Text line = read_line(session);
        if (stay == StayOnLine::no)
            screen.new_line();
        if (const std::optional<Text> item = entered_item(line)) {
            session.note_entered_line(line);
            const ValResult result = Val(*item);
            if (result.error)
                stop_on_error(session, *result.error, place);
            if (RunWatcher* watcher = session.watcher())
                watcher->value_entered(result.value);
            return result.value;
        }
        session.count_refused_line();
        screen.new_line();
        screen.print_item("Redo from start", LineEnd::yes);
    }
}

} // namespace brimtone
