// The window's event loop.
#include "platform/window/window_keyboard.h"

#include <algorithm>
#include <csignal>

#include "platform/signals.h"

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

WindowKeyboard::WindowKeyboard(Clock& clock, WindowDisplay& display) : clock_(clock), display_(display) {}

void WindowKeyboard::read_keys(std::vector<Key>& out)
{
    take_events();
    out.insert(out.end(), keys_.begin(), keys_.end());
    keys_.clear();
}

bool WindowKeyboard::wait_for_input(TimerClocks deadline)
{
    for (;;) {
        if (take_events())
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
    if (int signal = pending_termination_signal(); signal != 0)
        return signal;
    return closed_ ? SIGHUP : 0;
}

bool WindowKeyboard::take_events()
{
    bool went_down = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1)
        went_down = handle(event) || went_down;
    return keyboard_.repeat(clock_.now(), keys_) || went_down;
}

bool WindowKeyboard::handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        const bool went_down =
            keyboard_.key_down(key.scancode, key.sym, key.mod, event.key.repeat != 0, clock_.now(), keys_);
        if (keyboard_.take_full_screen_toggle())
            display_.toggle_full_screen();
        return went_down;
    }
    case SDL_KEYUP:
        keyboard_.key_up(event.key.keysym.scancode);
        return false;
    case SDL_TEXTINPUT:
        keyboard_.text(event.text.text, keys_);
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

WindowSession::WindowSession(Clock& clock, PixelAspect aspect)
    : font_(font_or_refusal()), display_(clock, font_, aspect), keyboard_(clock, display_)
{
    // Nothing of the terminal is taken, so there is nothing to give back on the way out.
    install_signal_handlers(TerminalHandover{});
}

WindowSession::~WindowSession() { remove_signal_handlers(); }

} // namespace brimtone
