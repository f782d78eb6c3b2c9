// The ends of a run: the error stop with its report and key wait, the break, the normal end.
#include "console/runtime.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "console/session.h"

namespace brimtone {
namespace {

// Long enough that a key still held from the refused action has arrived before the keys typed so
// far are thrown away.
constexpr TimerClocks kSettleClocks = kTimerHz / 5;

constexpr TextView kModuleName = "BRIMTONE";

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
[[noreturn]] void stop_and_wait_for_key(Session& session, const ProgramEnd& end)
{
    session.begin_ending(end);
    Screen& screen = session.screen();
    session.speaker().stop();
    screen.new_line();
    screen.print_item("Hit any key to return to system", LineEnd::no);
    screen.clear_rest_of_row();

    session.settle_until(session.clock().now() + kSettleClocks);
    session.keyboard().discard_all();
    session.next_key(PauseKey::passed_over);
    screen.new_line();

    screen.set_cursor_shape(CursorShape::underline);
    session.present(true);
    session.end(end);
}

} // namespace

TextView error_text(ErrorMessage message)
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

Text format_place(const Place& place)
{
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04X:%04X",
                  unsigned{file_number(source_name(place.file_name()))}, unsigned{place.line() & 0xFFFFu});
    return Text(buffer.data());
}

void stop_on_error(Session& session, ErrorMessage message, const Place& place)
{
    Screen& screen = session.screen();
    screen.new_line();
    Text report{error_text(message)};
    report += " in module ";
    report += kModuleName;
    report += " at address ";
    report += format_place(place);
    // The report and the prompt are the run's own last lines: none of what the screen held on
    // their rows may read as part of them.
    screen.print_item(report, LineEnd::no);
    screen.clear_rest_of_row();
    screen.new_line();
    stop_and_wait_for_key(session, {0, EndReason::error_stop, message});
}

void stop_on_break(Session& session)
{
    session.keyboard().discard_all();
    session.screen().write_text("*Break*");
    stop_and_wait_for_key(session, {0, EndReason::break_key, std::nullopt});
}

void end_normally(Session& session)
{
    session.speaker().stop();
    session.screen().set_cursor_shape(CursorShape::underline);
    session.present(true);
    session.end({0, EndReason::normal, std::nullopt});
}

} // namespace brimtone
