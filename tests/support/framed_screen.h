// The rows an effect screen should show, written as the frame's rules place the texts of its
// layout: for checking a screen against its registry entry rather than a second copy of its texts.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/number_format.h"
#include "console/screen.h"
#include "effects/frame.h"

namespace brimtone::testing {

// The rows a screen should show, written as the frame's rules place its texts.
class ModelScreen {
public:
    void write(int row, int column, std::string_view text)
    {
        std::string& line = rows_[static_cast<std::size_t>(row - 1)];
        const auto from = static_cast<std::size_t>(column - 1);
        if (line.size() < from + text.size())
            line.resize(from + text.size(), ' ');
        line.replace(from, text.size(), text);
    }
    // A prompt is followed by "? " and the answer as typed.
    void prompt(const PromptPlace& place, std::string_view answer)
    {
        write(place.row, place.column, std::string(place.prompt) + "? " + std::string(answer));
    }
    // The reminder stands at column 15, the start after it as PrintNumber writes it.
    void reminder(const ReminderPlace& place, double start_hz)
    {
        write(place.row, 15, std::string(place.text) + format_number(start_hz));
    }
    // The notes from row 1 on, then the placed lines.
    void texts(const EffectLayout& layout)
    {
        int row = 1;
        for (TextView note : layout.notes)
            write(row++, 1, note);
        for (const PlacedText& line : layout.lines)
            write(line.row, line.column, line.text);
    }
    // A row without its trailing blanks, and a line end.
    std::string row_text(int row) const
    {
        const std::string& text = rows_[static_cast<std::size_t>(row - 1)];
        return text.substr(0, text.find_last_not_of(' ') + 1) + "\n";
    }
    std::string text() const
    {
        std::string text;
        for (int row = 1; row <= kScreenRows; ++row)
            text += row_text(row);
        return text;
    }

private:
    std::array<std::string, kScreenRows> rows_{};
};

// A framed screen after its answers, the first of them the start that the reminder shows.
inline std::string framed_screen(const EffectLayout& layout, const std::vector<std::string>& answers)
{
    ModelScreen model;
    model.texts(layout);
    model.prompt(layout.first, answers.at(0));
    if (layout.reminder)
        model.reminder(*layout.reminder, std::stod(answers.at(0)));
    model.prompt(layout.second, answers.at(1));
    for (const PlacedText& line : layout.further_lines)
        model.write(line.row, line.column, line.text);
    if (layout.further)
        model.prompt(*layout.further, answers.at(2));
    return model.text();
}

} // namespace brimtone::testing
