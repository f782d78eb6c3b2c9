// Start-up: read the command line, then take the terminal (or a window of its own), the keyboard, the
// clock and the sound card or the PC speaker, hand control to the shell, and give everything back on
// every way out.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/program_options.h"
#include "console/console.h"
#include "console/runtime.h"
#include "platform/audio/tone_output_factory.h"
#include "platform/process/signals.h"
#include "platform/speaker/speaker_tone_output.h"
#include "platform/terminal/terminal_session.h"
#include "platform/time/monotonic_clock.h"
#include "platform/time/punctual_thread.h"
#include "platform/window/window_session.h"
#include "shell/shell.h"
#include "shell/tried.h"

namespace brimtone {
namespace {

// The screen and keyboard the run uses: the terminal's, or with --window a window's. Everything
// above them is the same.
class FrontEnd {
public:
    FrontEnd(const ProgramOptions& options, Signals& signals, Clock& clock)
    {
        if (options.window)
            window_.emplace(signals, clock,
                            options.square_pixels ? PixelAspect::square : PixelAspect::four_by_three);
        else
            terminal_.emplace(signals, clock);
    }

    Display& display() { return window_ ? window_->display() : terminal_->display(); }
    KeyInput& keyboard() { return window_ ? window_->keyboard() : terminal_->keyboard(); }
    // Closing the window is how its run is meant to end, so it is no failure; losing it is.
    int end_status(int status) const
    {
        if (window_ && window_->loss() != WindowLoss::none)
            return 1;
        return window_ && window_->closed() ? 0 : status;
    }
    // What became of the window: shrunk from larger than the screen, gone under the run.
    std::vector<std::string> end_notes() const
    {
        return window_ ? window_->end_notes() : std::vector<std::string>();
    }
    // The window takes nothing of the terminal, so only the terminal is given back.
    void restore()
    {
        if (terminal_)
            terminal_->restore();
    }
    // A line after the run, below the terminal's last screen.
    void write_line_after(const std::string& line)
    {
        if (terminal_)
            terminal_->write_line_after(line);
        else
            std::printf("%s\n", line.c_str());
    }

private:
    std::optional<TerminalSession> terminal_;
    std::optional<WindowSession> window_;
};

// The PC speaker's device when it is asked for and usable, found before the terminal is taken, so
// that a user who asked for it learns at once why it cannot be used (the end of the run says it
// again, once the screen has covered this line).
SpeakerDevice find_speaker(const ProgramOptions& options, std::string& speaker_refused)
{
    if (!options.speaker)
        return {};
    SpeakerDevice device = open_speaker_device(options.speaker_device, speaker_refused);
    if (device.fd < 0) {
        std::printf("brimtone: the PC speaker cannot be used: %s; the sound card plays instead.\n",
                    speaker_refused.c_str());
        std::fflush(stdout);
    }
    return device;
}

// The PC speaker on its device when there is one, silenced by the handlers; else the sound card.
std::unique_ptr<ToneOutput> open_output(SpeakerDevice speaker, MonotonicClock& clock, Signals& signals)
{
    if (speaker.fd >= 0) {
        // Taken on top of the terminal's run, so given back before it and taken again after.
        signals.hold({[](void*, GiveBack) { silence_speaker_in_handler(); },
                      [](void*, bool) { resume_speaker_in_handler(); }, nullptr});
        return std::make_unique<SpeakerToneOutput>(std::move(speaker));
    }
    return open_tone_output(clock, signals.output_suspended());
}

} // namespace
} // namespace brimtone

int main(int argc, char** argv)
{
    using namespace brimtone;
    ProgramOptions options;
    if (std::optional<int> status = answer_command_line(argc, argv, options))
        return *status;
    try {
        // Sound sleeps this thread until each tone's release; on a busy machine it must wake on time.
        make_thread_punctual();
        Signals signals;
        MonotonicClock clock;
        std::string speaker_refused;
        SpeakerDevice speaker = find_speaker(options, speaker_refused);
        FrontEnd front_end(options, signals, clock);
        std::unique_ptr<ToneOutput> tone = open_output(std::move(speaker), clock, signals);
        Session session(Platform{front_end.display(), front_end.keyboard(), clock, *tone});
        Console console(session);

        int status = 0;
        TriedEffects tried;
        try {
            TitleScreen(console);
            MainMenu(console, tried);
        } catch (const ProgramEnd& end) {
            status = end.status;
        }
        session.present(true);
        // While the run's signal handling stands, a speaker whose pipe no one reads any more is a
        // lost speaker, not a SIGPIPE.
        tone->fall_silent();
        front_end.restore();
        for (const std::string& note : front_end.end_notes())
            std::printf("brimtone: %s\n", note.c_str());
        if (!speaker_refused.empty())
            front_end.write_line_after("brimtone: the PC speaker was not used: " + speaker_refused + ".");
        if (const std::string note = tone->end_note(); !note.empty())
            front_end.write_line_after("brimtone: " + note);
        if (!options.quiet)
            for (const TriedEffect& effect : tried.tries())
                if (const std::optional<std::string> command = keep_command(effect))
                    front_end.write_line_after(*command);
        status = front_end.end_status(status);
        if (tone->held_up()) {
            // All the user sees is written; only a sound library waiting on a server that no
            // longer answers is left, which would hold the process for as long.
            std::fflush(nullptr);
            std::_Exit(status);
        }
        return status;
    } catch (const std::exception& error) {
        // The terminal session was given back while unwinding, so the line stays readable.
        std::fprintf(stderr, "brimtone: %s\n", error.what());
        return 1;
    }
}
