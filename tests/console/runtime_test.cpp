// The ends of a run on a headless console: the error report and its key wait, the break, the
// normal end, and the place shown in the report.
#include "console/runtime.h"

#include <cstdio>
#include <optional>
#include <regex>

#include <gtest/gtest.h>

#include "support/headless.h"
#include "support/screen_text.h"
#include "support/typed_keys.h"

namespace brimtone {
namespace {

using testing::Headless;
using testing::row_text;
using testing::type;

constexpr TimerClocks kSecond = kTimerHz;

template <typename End> ProgramEnd end_of(End&& end)
{
    try {
        end();
    } catch (const ProgramEnd& program_end) {
        return program_end;
    }
    ADD_FAILURE() << "the run did not end";
    return {-1, EndReason::normal, std::nullopt};
}

// The end as main and the offline runner see it: the status, why, and for an error stop which
// refusal; the session holds the same once the end has begun.
void expect_end(const Headless& h, const ProgramEnd& end, EndReason reason,
                std::optional<ErrorMessage> error = std::nullopt)
{
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.reason, reason);
    EXPECT_EQ(end.error, error);
    ASSERT_TRUE(h.session.ending());
    EXPECT_EQ(h.session.ending()->reason, reason);
}

Text hex4(unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value);
    return buffer;
}

TEST(ErrorTextTest, NamesEachMessage)
{
    EXPECT_EQ(error_text(ErrorMessage::illegal_function_call), "Illegal function call");
    EXPECT_EQ(error_text(ErrorMessage::overflow), "Overflow");
    EXPECT_EQ(error_text(ErrorMessage::type_mismatch), "Type mismatch");
}

TEST(FormatPlaceTest, FileNumberAndLineAsFourHexDigitsEach)
{
    const Place first = Place::current();
    const Place second = Place::current();
    const Text a = format_place(first);
    const Text b = format_place(second);
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]{4}:[0-9A-F]{4}"))) << a;
    EXPECT_EQ(a.substr(5), hex4(first.line()));
    // The same file gives the same first half; the line tells the two calls apart.
    EXPECT_EQ(a.substr(0, 4), b.substr(0, 4));
    EXPECT_NE(a, b);
}

// A tone that still sounds, a key typed before the report and one typed during the short wait:
// all three are gone before the wait for the key that ends the run.
TEST(RunTimeError, ReportToneCutKeysThrownAwayOneKeyEnds)
{
    Headless h;
    h.console.Locate(5, 1);
    h.console.PrintText("Duration? -1", LineEnd::no);
    h.console.Sound(440, 18.2f);
    const TimerClocks error_at = h.clock.now() + kSecond / 10;
    h.clock.sleep_until(error_at);
    h.keys.add_text("a", error_at - 1);
    h.keys.add_text("b", error_at + kSecond / 10);
    h.keys.add_text("c", error_at + 2 * kSecond);
    const Place place = Place::current();

    expect_end(h, end_of([&] { h.console.RunTimeError(ErrorMessage::illegal_function_call, place); }),
               EndReason::error_stop, ErrorMessage::illegal_function_call);

    const Screen& screen = h.session.screen();
    EXPECT_EQ(row_text(screen, 5), "Duration? -1");
    EXPECT_EQ(row_text(screen, 6),
              "Illegal function call in module BRIMTONE at address " + format_place(place));
    EXPECT_EQ(row_text(screen, 7), "");
    EXPECT_EQ(row_text(screen, 8), "Hit any key to return to system");
    EXPECT_EQ(screen.cursor_row(), 9);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.cursor_shape(), CursorShape::underline);
    EXPECT_GE(h.clock.now(), error_at + 2 * kSecond);
    EXPECT_TRUE(h.keys.done());
    EXPECT_TRUE(h.session.keyboard().empty());
    ASSERT_FALSE(h.tone.changes().empty());
    EXPECT_EQ(h.tone.changes().back().divisor, 0);
    EXPECT_LE(h.tone.changes().back().at, error_at + kFastTickClocks);
}

// The report and the prompt are written over rows that still hold a screen's text: nothing of it
// stands beside them.
TEST(RunTimeError, ReportAndPromptClearTheRestOfTheirRows)
{
    Headless h;
    for (int row = 6; row <= 8; ++row) {
        h.console.Locate(row, 1);
        h.console.PrintText(Text(79, 'o'), LineEnd::no);
    }
    h.console.Locate(5, 1);
    h.keys.add_text("x", h.clock.now() + kSecond);
    const Place place = Place::current();
    expect_end(h, end_of([&] { h.console.RunTimeError(ErrorMessage::overflow, place); }),
               EndReason::error_stop, ErrorMessage::overflow);
    const Screen& screen = h.session.screen();
    EXPECT_EQ(row_text(screen, 6), "Overflow in module BRIMTONE at address " + format_place(place));
    EXPECT_EQ(row_text(screen, 7), Text(79, 'o')) << "the blank line between is no line of the report";
    EXPECT_EQ(row_text(screen, 8), "Hit any key to return to system");
}

TEST(RunTimeError, ReportAtTheBottomScrolls)
{
    Headless h;
    h.console.Locate(25, 1);
    h.console.PrintText("bottom", LineEnd::no);
    h.console.Locate(24, 1);
    h.console.PrintText("last", LineEnd::no);
    h.keys.add_text("x", h.clock.now() + kSecond);
    expect_end(h, end_of([&] { h.console.RunTimeError(ErrorMessage::overflow); }), EndReason::error_stop,
               ErrorMessage::overflow);
    const Screen& screen = h.session.screen();
    EXPECT_EQ(row_text(screen, 20), "last");
    EXPECT_EQ(row_text(screen, 21).substr(0, 29), "Overflow in module BRIMTONE a");
    EXPECT_EQ(row_text(screen, 22), "");
    EXPECT_EQ(row_text(screen, 23), "Hit any key to return to system");
    EXPECT_EQ(row_text(screen, 25), "bottom");
}

TEST(Break, WritesBreakAtTheCursorThenWaitsForAKey)
{
    Headless h;
    h.console.Locate(6, 1);
    h.console.PrintText("Value? 12", LineEnd::no);
    h.keys.add_text("ahead", h.clock.now());
    h.keys.add_text("x", h.clock.now() + kSecond);
    expect_end(h, end_of([&] { stop_on_break(h.session); }), EndReason::break_key);
    EXPECT_EQ(row_text(h.session.screen(), 6), "Value? 12*Break*");
    EXPECT_EQ(row_text(h.session.screen(), 7), "Hit any key to return to system");
    EXPECT_EQ(h.session.screen().cursor_row(), 8);
    EXPECT_GE(h.clock.now(), 2 * kSecond);
}

// The pause key is no key: the wait for the key that ends the run goes on past it.
TEST(RunTimeError, ThePauseKeyDoesNotEndTheKeyWait)
{
    Headless h;
    for (const Key& key : testing::typed_keys("{Pause}"))
        h.keys.add(key, h.clock.now() + kSecond);
    h.keys.add_text("x", h.clock.now() + 3 * kSecond);
    expect_end(h, end_of([&] { h.console.RunTimeError(ErrorMessage::overflow); }), EndReason::error_stop,
               ErrorMessage::overflow);
    EXPECT_GE(h.clock.now(), 4 * kSecond);
}

struct LongWait {
    const char* name;
    // Typed while the second Sound waits behind a tone of ten seconds, so long after the call.
    const char* keys;
    TimerClocks typed_after;
    bool breaks;
};

void PrintTo(const LongWait& wait, std::ostream* os) { *os << wait.name; }

const LongWait kLongWaits[] = {
    {"ctrl_c", "{^C}", 3 * kSecond / 2, true},
    {"ctrl_break", "{Break}", 3 * kSecond / 2, true},
    {"ctrl_c_behind_a_full_buffer", "xxxxxxxxxxxxxxxx{^C}", 3 * kSecond / 2, true},
    // Within the first second of a wait (all a sweep's waits are shorter) Ctrl+C is a key.
    {"ctrl_c_within_a_second", "{^C}", kSecond / 2, false},
    {"another_key", "a", 3 * kSecond / 2, false},
};

class BreakDuringSound : public ::testing::TestWithParam<LongWait> {};

// A tone the program must wait for room behind for a long time (an hour at most) holds no key but
// the break: Ctrl+C or Ctrl+Break pressed once the wait has gone on for a second ends the run as at
// a prompt, the tone cut off, the waiting tone never queued.
TEST_P(BreakDuringSound, EndsTheRunOnlyOnceTheWaitHasLastedASecond)
{
    Headless h;
    h.console.Locate(4, 1);
    h.console.PrintText("Duration? 182", LineEnd::no);
    // The second waits behind the first, and the third for room.
    h.console.Sound(440, 182.0f);
    h.console.Sound(440, 182.0f);
    const TimerClocks called_at = h.clock.now();
    type(h, GetParam().keys, called_at + GetParam().typed_after);
    if (!GetParam().breaks) {
        h.console.Sound(600, 1.0f);
        EXPECT_GE(h.clock.now(), called_at + 9 * kSecond);
        EXPECT_EQ(h.console.Inkey(), key_text(testing::typed_keys(GetParam().keys).front()));
        return;
    }
    h.keys.add_text("z", called_at + 3 * kSecond);
    expect_end(h, end_of([&] { h.console.Sound(600, 1.0f); }), EndReason::break_key);
    EXPECT_EQ(row_text(h.session.screen(), 4), "Duration? 182*Break*");
    EXPECT_EQ(row_text(h.session.screen(), 5), "Hit any key to return to system");
    EXPECT_GE(h.clock.now(), called_at + 3 * kSecond);
    EXPECT_TRUE(h.keys.done());
    EXPECT_EQ(h.tone.changes().back().divisor, 0);
    EXPECT_LT(h.tone.changes().back().at, called_at + 2 * kSecond) << "the tone was not cut off at the break";
    for (const SpeakerChange& change : h.tone.changes())
        EXPECT_NE(change.divisor, testing::divisor_for(600)) << "the waiting tone was queued";
}

INSTANTIATE_TEST_SUITE_P(Keys, BreakDuringSound, ::testing::ValuesIn(kLongWaits),
                         [](const ::testing::TestParamInfo<LongWait>& wait) {
                             return std::string(wait.param.name);
                         });

TEST(NormalEnd, CutsTheToneAndLeavesTheScreenWithTheCursorShown)
{
    Headless h;
    h.console.Locate(12, 1);
    h.console.PrintText("Goodbye", LineEnd::yes);
    h.console.Sound(440, 18.2f);
    const std::uint64_t generation = h.session.screen().generation();
    const int frames = h.display.frames;
    expect_end(h, end_of([&] { h.console.NormalEnd(); }), EndReason::normal);
    const Screen& screen = h.session.screen();
    EXPECT_EQ(row_text(screen, 12), "Goodbye");
    EXPECT_EQ(screen.cursor_row(), 13);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.cursor_shape(), CursorShape::underline);
    EXPECT_EQ(screen.generation(), generation + 1); // only the cursor shape changed
    EXPECT_GT(h.display.frames, frames);
    EXPECT_EQ(h.tone.changes().back().divisor, 0);
    EXPECT_EQ(h.tone.changes().back().at, h.clock.now());
}

} // namespace
} // namespace brimtone
