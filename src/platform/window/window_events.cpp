/*
 * Feeds SDL's events to the keyboard and the display, and lets the caller sleep until a key goes
 * down. Reading and waiting share take_events and handle, so a key met during a wait stays in the
 * keyboard's store until read_keys moves it out. A close request only sets closed_, which ends the
 * next wait through termination_signal.
 */
#include "platform/window/window_events.h"

#include <algorithm>
#include <csignal>

namespace brimtone {
namespace {

// Rounded up, so that a wait never ends before its deadline.
int wait_timeout_ms(TimerClocks clocks)
{
    // A flip or repeat that is already due gives 0, which makes SDL look once without sleeping; a
    // negative timeout of -1 would sleep without end.
    if (clocks <= 0)
        return 0;
    return static_cast<int>((clocks * 1000 + kTimerHz - 1) / kTimerHz);
}

} // namespace

WindowEvents::WindowEvents(Clock& clock, Signals& signals, WindowDisplay& display, WindowKeyboard& keyboard)
    : clock_(clock), signals_(signals), display_(display), keyboard_(keyboard)
{
}

void WindowEvents::read_keys(std::vector<KeyPress>& out, std::size_t most)
{
    take_events(most);
    keyboard_.take(out, most);
}

bool WindowEvents::wait_for_input(TimerClocks deadline)
{
    for (;;) {
        // The first key ends the wait; later ones wait in SDL's queue for the read.
        if (keyboard_.unread() != 0 || take_events(1))
            return true;
        if (termination_signal() != 0)
            return false;
        display_.redraw_due();
        const TimerClocks now = clock_.now();
        if (now >= deadline)
            return false;
        // A signal or an X error wakes the wait through an event of its own.
        TimerClocks until = deadline;
        if (auto flip = display_.next_flip_at())
            until = std::min(until, *flip);
        if (auto repeat = keyboard_.next_repeat_at())
            until = std::min(until, *repeat);
        SDL_Event event;
        // The event is off SDL's queue by now, so it must be handled here or be lost. After a
        // timeout or an event that is no key press, the loop goes round to redraw, repeat and
        // check the deadline again.
        if (SDL_WaitEventTimeout(&event, wait_timeout_ms(until - now)) == 1 && handle(event))
            return true;
    }
}

int WindowEvents::termination_signal() const
{
    if (int signal = signals_.termination_signal(); signal != 0)
        return signal;
    return closed_ || display_.loss() != WindowLoss::none ? SIGHUP : 0;
}

bool WindowEvents::take_events(std::size_t most)
{
    bool went_down = false;
    SDL_Event event;
    // handle stands before the ||: the other way round, once a key had gone down, later events
    // would be taken from the queue and skipped. The same order below keeps the repeat from being
    // passed over.
    while (keyboard_.unread() < most && SDL_PollEvent(&event) == 1)
        went_down = handle(event) || went_down;
    return keyboard_.repeat(clock_.now(), most) || went_down;
}

bool WindowEvents::handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool went_down = keyboard_.key_event(event.key, clock_.now());
        if (keyboard_.take_full_screen_toggle())
            display_.toggle_full_screen();
        return went_down;
    }
    case SDL_TEXTINPUT:
        keyboard_.text_event(event.text, clock_.now());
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

} // namespace brimtone
