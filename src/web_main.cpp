// Start-up of the page: the canvas, the browser's keys, its clock and its audio in place of the
// terminal's, the same shell on top. A run ends as in the terminal; the page then offers another.
#include <emscripten.h>

#include <cstdio>
#include <exception>

#include "console/console.h"
#include "platform/web/page_clock.h"
#include "platform/web/page_display.h"
#include "platform/web/page_keyboard.h"
#include "platform/web/page_tone_output.h"
#include "shell/shell.h"
#include "shell/tried.h"

namespace brimtone {
namespace {

// Shows the end of the run and waits, giving the browser its thread, until the person asks for
// another.
EM_ASYNC_JS(void, page_offer_restart, (), { await Module.page.offerRestart(); });

EM_JS(void, page_report_failure, (const char* what), { Module.page.reportFailure(UTF8ToString(what)); });

void run_once(PageClock& clock, PageDisplay& display, PageKeyboard& keyboard, PageToneOutput& tone)
{
    Session session(Platform{display, keyboard, clock, tone});
    Console console(session);
    try {
        TitleScreen(console);
        // A page has no terminal to leave the commands on after the run.
        TriedEffects tried;
        MainMenu(console, tried);
    } catch (const ProgramEnd&) {
        // Every end shows its last screen and leads to the offer of a new run.
    }
    session.present(true);
}

} // namespace
} // namespace brimtone

int main()
{
    using namespace brimtone;
    try {
        PageClock clock;
        const TextModeFont font = load_page_font();
        PageDisplay display(clock, font);
        PageKeyboard keyboard(clock, display);
        PageToneOutput tone(clock);
        for (;;) {
            run_once(clock, display, keyboard, tone);
            page_offer_restart();
            keyboard.discard();
        }
    } catch (const std::exception& error) {
        page_report_failure(error.what());
        return 1;
    }
}
