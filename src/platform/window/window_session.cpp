#include "platform/window/window_session.h"

#include <utility>

#include "platform/window/console_font_files.h"

namespace brimtone {
namespace {

TextModeFont font_or_refusal()
{
    // Before the video system starts: SDL would otherwise answer SIGINT and SIGTERM itself, with
    // a quit event that could not be told from a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return load_text_mode_font();
}

} // namespace

WindowSession::WindowSession(Signals& signals, Clock& clock, PixelAspect aspect)
    : signals_(signals), font_(font_or_refusal()), display_(clock, font_, aspect),
      events_(clock, signals, display_, keyboard_)
{
    // Nothing of the terminal is taken, so there is nothing to give back on the way out.
    signals_.install();
    wake_.emplace();
}

WindowSession::~WindowSession() { signals_.remove(); }

std::vector<std::string> WindowSession::end_notes() const
{
    std::vector<std::string> notes;
    for (std::string note : {display_.shrink_note(), window_loss_note(loss())})
        if (!note.empty())
            notes.push_back(std::move(note));
    return notes;
}

} // namespace brimtone
