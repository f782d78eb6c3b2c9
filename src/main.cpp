// Start-up: read the command line, then take the terminal, the keyboard, the clock and the sound card, hand
// control to the shell, and give everything back on every way out.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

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
        if (const std::string note = sound_end_note(*tone); !note.empty())
            std::printf("brimtone: %s\n", note.c_str());
        return status;
    } catch (const std::exception& error) {
        // The terminal session was given back while unwinding, so the line stays readable.
        std::fprintf(stderr, "brimtone: %s\n", error.what());
        return 1;
    }
}
