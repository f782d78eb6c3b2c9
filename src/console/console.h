// The services every screen uses, over the platform back-ends. Screens get a Console and touch
// nothing else, so each runs headless under a virtual clock in tests.
#pragma once

#include <cstdint>
#include <optional>

#include "console/clock.h"
#include "console/display.h"
#include "console/key_input.h"
#include "console/keyboard.h"
#include "console/place.h"
#include "console/screen.h"
#include "console/sound.h"
#include "console/text.h"
#include "console/tone_output.h"

namespace brimtone {

struct Platform {
    Display& display;
    KeyInput& keys;
    Clock& clock;
    ToneOutput& tone;
};

class Console {
public:
    explicit Console(Platform platform);

    // Text screen and keyboard.
    void Cls();
    void Color(std::optional<int> foreground, std::optional<int> background = std::nullopt,
               std::optional<int> border = std::nullopt, const Place& place = Place::current());
    void Locate(int row, int column, const Place& place = Place::current());
    void PrintText(TextView text, LineEnd end);
    void PrintNumber(double value);
    Text Inkey();

    // Value entry.
    double PromptValue(TextView prompt, StayOnLine stay = StayOnLine::no,
                       const Place& place = Place::current());

    // Tone and pause.
    void Sound(std::int16_t freq_hz, float duration_ticks, const Place& place = Place::current());
    void Sleep(std::int32_t seconds);

    [[noreturn]] void RunTimeError(ErrorMessage message, const Place& place = Place::current());
    [[noreturn]] void NormalEnd();

    // -1 colour, 0 monochrome; set once by the title screen.
    std::int16_t ColorMonitor = 0;

    // For the services' own units and for tests.
    Screen& screen() { return screen_; }
    Keyboard& keyboard() { return keyboard_; }
    Speaker& speaker() { return speaker_; }
    Clock& clock() { return platform_.clock; }
    // Brings the display up to date when a frame is due (at most about 60 a second), or at once
    // with `force`.
    void present(bool force = false);
    // Blocks until a key arrives or `deadline`, showing the screen first. True when input arrived.
    // A signal that asks the run to end ends it here.
    bool wait_for_input(TimerClocks deadline);
    // Ends the run, tone cut off, when a signal has asked for that.
    void end_on_termination_signal();
    // Answers a pause key pressed since the last look: waits for a key that is not a pause.
    void answer_pause();

private:
    Platform platform_;
    Screen screen_;
    Keyboard keyboard_;
    Speaker speaker_;
    TimerClocks last_present_ = 0;
    // What had been drawn or sounded at the last poll that found no key: a poll that finds the
    // same again is idle and may block for a while.
    std::uint64_t idle_generation_ = ~std::uint64_t{0};
    std::uint64_t sounds_ = 0;
    std::uint64_t idle_sounds_ = ~std::uint64_t{0};
};

} // namespace brimtone
