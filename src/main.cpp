// Start-up: read the command line, then take the terminal, the keyboard, the clock and the sound card, hand
// control to the shell, and give everything back on every way out.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "cli/program_options.h"
#include "console/console.h"
#include "console/runtime.h"
#include "platform/audio/tone_output_factory.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal_session.h"
#include "platform/time/monotonic_clock.h"
#include "shell/shell.h"

int main(int argc, char** argv)
{
    using namespace brimtone;
    ProgramOptions options;
    if (std::optional<int> status = answer_command_line(argc, argv, options))
        return *status;
    try {
        Signals signals;
        MonotonicClock clock;
        TerminalSession terminal(signals, clock);
        std::unique_ptr<ToneOutput> tone = open_tone_output(clock, signals.output_suspended());
        // Silent now means no device could be opened; silent only later, that it was lost.
        const bool silent_from_start = tone->silent();
        Session session(Platform{terminal.display(), terminal.keyboard(), clock, *tone});
        Console console(session);

        int status = 0;
        try {
            TitleScreen(console);
            MainMenu(console);
        } catch (const ProgramEnd& end) {
            status = end.status;
        }
        session.present(true);
        terminal.restore();
        if (silent_from_start)
            std::fputs("brimtone: no sound device could be opened; the tones were silent.\n", stdout);
        else if (tone->silent())
            std::fputs("brimtone: the sound device was lost during the run; later tones were silent.\n",
                       stdout);
        return status;
    } catch (const std::exception& error) {
        // The terminal session was given back while unwinding, so the line stays readable.
        std::fprintf(stderr, "brimtone: %s\n", error.what());
        return 1;
    }
}
