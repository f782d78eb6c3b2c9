// The window's event loop.
#include "platform/window/window_keyboard.h"

#include <algorithm>
#include <csignal>

#include "platform/window/console_font_files.h"

namespace brimtone {
namespace {

// SDL retries its wait on EINTR, so a signal is seen only when the wait times out: it never
// sleeps longer than this at once.
constexpr TimerClocks kLongestWaitClocks = kTimerHz / 20;

// Rounded up, so that a wait never ends before its deadline.
int wait_timeout_ms(TimerClocks clocks)
{
    if (clocks <= 0)
        return 0;
    return static_cast<int>((clocks * 1000 + kTimerHz - 1) / kTimerHz);
}

TextModeFont font_or_refusal()
{
    // Before the video system starts: SDL would otherwise answer SIGINT and SIGTERM itself, with
    // a quit event that could not be told from a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return load_text_mode_font();
}

} // namespace

WindowKeyboard::WindowKeyboard(Clock& clock, Signals& signals, WindowDisplay& display)
    : clock_(clock), signals_(signals), display_(display)
{
}

void WindowKeyboard::read_keys(std::vector<KeyPress>& out, std::size_t most)
{
    take_events(most);
    const auto given = static_cast<std::ptrdiff_t>(std::min(most, unread_.size()));
    out.insert(out.end(), unread_.begin(), unread_.begin() + given);
    unread_.erase(unread_.begin(), unread_.begin() + given);
}

bool WindowKeyboard::wait_for_input(TimerClocks deadline)
{
    for (;;) {
        // The first key ends the wait; later ones wait in SDL's queue for the read.
        if (!unread_.empty() || take_events(1))
            return true;
        if (termination_signal() != 0)
            return false;
        display_.redraw_due();
        const TimerClocks now = clock_.now();
        if (now >= deadline)
            return false;
        TimerClocks until = std::min(deadline, now + kLongestWaitClocks);
        if (auto flip = display_.next_flip_at())
            until = std::min(until, *flip);
        if (auto repeat = keyboard_.next_repeat_at())
            until = std::min(until, *repeat);
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, wait_timeout_ms(until - now)) == 1 && handle(event))
            return true;
    }
}

int WindowKeyboard::termination_signal() const
{
    if (int signal = signals_.termination_signal(); signal != 0)
        return signal;
    return closed_ ? SIGHUP : 0;
}

bool WindowKeyboard::take_events(std::size_t most)
{
    bool went_down = false;
    SDL_Event event;
    while (unread_.size() < most && SDL_PollEvent(&event) == 1)
        went_down = handle(event) || went_down;
    // A repeat that finds the store full is lost, as it was to the PC's full buffer.
    const TimerClocks now = clock_.now();
    if (unread_.size() < most && keyboard_.repeat(now, given_)) {
        keep_given(now);
        went_down = true;
    }
    return went_down;
}

void WindowKeyboard::keep_given(TimerClocks at)
{
    for (const Key& key : given_)
        unread_.push_back({key, at});
    given_.clear();
}

bool WindowKeyboard::handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        const TimerClocks now = clock_.now();
        const bool went_down =
            keyboard_.key_down(key.scancode, key.sym, key.mod, event.key.repeat != 0, now, given_);
        if (went_down)
            last_press_at_ = now;
        keep_given(now);
        if (keyboard_.take_full_screen_toggle())
            display_.toggle_full_screen();
        return went_down;
    }
    case SDL_KEYUP:
        keyboard_.key_up(event.key.keysym.scancode);
        return false;
    case SDL_TEXTINPUT:
        // The text of the key that went down last.
        keyboard_.text(event.text.text, given_);
        keep_given(last_press_at_.value_or(clock_.now()));
        return false;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            closed_ = true;
        else
            display_.handle(event.window);
        return false;
    case SDL_QUIT:
        closed_ = true;
        return false;
    default:
        return false;
    }
}

WindowSession::WindowSession(Signals& signals, Clock& clock, PixelAspect aspect)
    : signals_(signals), font_(font_or_refusal()), display_(clock, font_, aspect),
      keyboard_(clock, signals, display_)
{
    // Nothing of the terminal is taken, so there is nothing to give back on the way out.
    signals_.install(TerminalHandover{});
}

WindowSession::~WindowSession() { signals_.remove(); }

} // namespace brimtone
