// The ends of a run: the error stop with its report and key wait, the break, the normal end.
#include "console/runtime.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "console/console.h"

namespace brimtone {
namespace {

// Long enough that a key still held from the refused action has arrived before the keys typed so
// far are thrown away.
constexpr TimerClocks kSettleClocks = kTimerHz / 5;
// The key wait looks for signals and a lone Esc at least this often.
constexpr TimerClocks kKeyWaitClocks = kTimerHz / 50;

constexpr TextView kModuleName = "BRIMTONE";

void write_characters(Screen& screen, TextView text)
{
    for (char c : text)
        screen.write_character(static_cast<std::uint8_t>(c));
}

// The name of the source file from the folder under src/ on, so the place does not depend on
// where the tree was built.
TextView source_name(TextView path)
{
    constexpr TextView kSourceRoot = "/src/";
    if (auto at = path.rfind(kSourceRoot); at != TextView::npos)
        return path.substr(at + kSourceRoot.size());
    if (auto at = path.rfind('/'); at != TextView::npos)
        return path.substr(at + 1);
    return path;
}

// FNV-1a folded to 16 bits: stable from build to build, and different for the few files there are.
std::uint16_t file_number(TextView name)
{
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

// Steps shared by the error stop and the break, from stopping the tone to the end of the run.
[[noreturn]] void stop_and_wait_for_key(Console& console)
{
    Screen& screen = console.screen();
    console.speaker().stop();
    screen.new_line();
    screen.print_item("Hit any key to return to system", LineEnd::no);

    console.present(true);
    const TimerClocks settled = console.clock().now() + kSettleClocks;
    while (console.clock().now() < settled) {
        console.end_on_termination_signal();
        console.clock().sleep_until(settled);
    }
    console.keyboard().discard_all();
    for (;;) {
        console.end_on_termination_signal();
        console.keyboard().pump();
        if (console.keyboard().take(true))
            break;
        console.wait_for_input(console.clock().now() + kKeyWaitClocks);
    }
    screen.new_line();

    screen.set_cursor_shape(CursorShape::underline);
    console.present(true);
    throw ProgramEnd{0};
}

} // namespace

TextView ErrorText(ErrorMessage message)
{
    switch (message) {
    case ErrorMessage::illegal_function_call:
        return "Illegal function call";
    case ErrorMessage::overflow:
        return "Overflow";
    case ErrorMessage::type_mismatch:
        return "Type mismatch";
    }
    return "Illegal function call";
}

Text FormatPlace(const Place& place)
{
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04X:%04X",
                  unsigned{file_number(source_name(place.file_name()))}, unsigned{place.line() & 0xFFFFu});
    return Text(buffer.data());
}

void RunTimeError(Console& console, ErrorMessage message, const Place& place)
{
    Screen& screen = console.screen();
    screen.new_line();
    Text report{ErrorText(message)};
    report += " in module ";
    report += kModuleName;
    report += " at address ";
    report += FormatPlace(place);
    screen.print_item(report, LineEnd::yes);
    stop_and_wait_for_key(console);
}

void Break(Console& console)
{
    console.keyboard().discard_all();
    write_characters(console.screen(), "*Break*");
    stop_and_wait_for_key(console);
}

void NormalEnd(Console& console)
{
    console.speaker().stop();
    console.screen().set_cursor_shape(CursorShape::underline);
    console.present(true);
    throw ProgramEnd{0};
}

} // namespace brimtone
