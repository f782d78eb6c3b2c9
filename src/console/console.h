// The statements every screen uses, over a session. Screens get a Console and touch nothing else,
// so each runs headless under a virtual clock in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/error_message.h"
#include "console/place.h"
#include "console/session.h"
#include "console/text.h"

namespace brimtone {

class Console {
public:
    explicit Console(Session& session) : session_(session) {}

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

    // What plays and how it ends, in the window's or the terminal's title, where there is one;
    // never on the 80x25 screen.
    void ShowTitle(TextView title) { session_.show_title(title); }

    // The lines typed at the prompts and taken since the last call, exactly as typed.
    std::vector<Text> take_entered_lines() { return session_.take_entered_lines(); }

    // -1 colour, 0 monochrome (until the title screen has asked).
    std::int16_t ColorMonitor() const { return colour_monitor_.value_or(0); }
    // The title screen's answer; a second call is a fault of the program and throws.
    void set_colour_monitor(std::int16_t colour_monitor);

    // For a screen that sets its own pace: the console's clock, and a wait that shows the screen
    // and ends when input arrives or at `deadline`, leaving the keys for Inkey.
    TimerClocks now() const { return session_.clock().now(); }
    void wait_for_input(TimerClocks deadline) { session_.wait_for_input(deadline); }

private:
    Session& session_;
    std::optional<std::int16_t> colour_monitor_;
};

// Polls Inkey again and again until it gives a key, and returns that key, taken out of the
// buffer. An empty poll blocks briefly when nothing changed since the last, so no core spins.
Text wait_for_key(Console& console);

} // namespace brimtone
