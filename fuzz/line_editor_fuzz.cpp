// The line editor driven by decoded keys: whatever is typed, the line stays within its limit, the
// edit position within the line, and every redraw range within what the screen can show.
#include <cstdint>
#include <span>
#include <vector>

#include "console/line_editor.h"
#include "fuzz_check.h"
#include "platform/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    brimtone::KeyDecoder decoder;
    std::vector<brimtone::Key> keys;
    std::vector<brimtone::TerminalReply> replies;
    decoder.feed(std::span(data, size), 0, keys, replies);
    decoder.flush_stale(brimtone::kTimerHz, keys);

    brimtone::LineEditor editor;
    for (const brimtone::Key& key : keys) {
        std::size_t before = editor.line().size();
        brimtone::EditOutcome outcome = editor.press(key);
        const std::size_t limit = brimtone::LineEditor::kMaxLength;
        FUZZ_CHECK(editor.line().size() <= limit);
        FUZZ_CHECK(editor.position() <= editor.line().size());
        FUZZ_CHECK(outcome.redraw_from <= outcome.redraw_to);
        FUZZ_CHECK(outcome.redraw_to <= std::max(before, editor.line().size()) + 1);
        if (outcome.action == brimtone::EditAction::accept ||
            outcome.action == brimtone::EditAction::break_program)
            break;
    }
    return 0;
}
