// Prompted value entry on a headless console: scripted keys against the screen model, the item
// rules with "Redo from start", the bell, and the two ways the entry ends the run.
#include "console/entry.h"

#include <gtest/gtest.h>

#include "console/runtime.h"
#include "console/val.h"
#include "support/headless.h"
#include "support/screen_text.h"
#include "support/typed_keys.h"

namespace brimtone {
namespace {

using testing::Headless;
using testing::row_text;
using testing::type;
using testing::typed_keys;

constexpr TimerClocks kSecond = kTimerHz;

struct EntryCase {
    const char* name;
    const char* keys; // the first line typed; a rejected one is followed by a second
    double value;
    const char* shown; // row 6 after the entry
    bool redo = false;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

class Entries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Entries, GiveValueAndScreen)
{
    const EntryCase& c = GetParam();
    Headless h;
    type(h, c.keys, h.clock.now());
    if (c.redo)
        type(h, "9{Enter}", h.clock.now() + kSecond);
    h.console.Locate(6, 1);
    EXPECT_EQ(h.console.PromptValue("Value", StayOnLine::no), c.value);
    EXPECT_EQ(row_text(h.session.screen(), 6), c.shown);
    EXPECT_EQ(row_text(h.session.screen(), 8), c.redo ? "Redo from start" : "");
    EXPECT_EQ(h.session.refused_lines(), c.redo ? 1u : 0u);
    EXPECT_EQ(h.session.screen().cursor_shape(), CursorShape::hidden);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Entries,
    ::testing::Values(EntryCase{"empty", "{Enter}", 0, "Value?"},
                      EntryCase{"plain", "37{Enter}", 37, "Value? 37"},
                      EntryCase{"blanks_around", "  37  {Enter}", 37, "Value?   37"},
                      EntryCase{"blank_inside", "3 7{Enter}", 37, "Value? 3 7"},
                      EntryCase{"text_after", "37 Hz{Enter}", 37, "Value? 37 Hz"},
                      EntryCase{"text_before", "Hz 37{Enter}", 0, "Value? Hz 37"},
                      EntryCase{"leading_tab", "{Tab}5{Enter}", 5, "Value?         5"},
                      EntryCase{"hex", "&H10{Enter}", 16, "Value? &H10"},
                      EntryCase{"comma", "1,2{Enter}", 9, "Value? 1,2", true},
                      EntryCase{"comma_in_quotes", "\"1,2\"{Enter}", 1, "Value? \"1,2\""},
                      EntryCase{"quoted_then_blanks", "\"5\"   {Enter}", 5, "Value? \"5\""},
                      EntryCase{"quoted_then_junk", "\"5\" x{Enter}", 9, "Value? \"5\" x", true},
                      EntryCase{"quote_left_open", "  \"12{Enter}", 12, "Value?   \"12"},
                      EntryCase{"overwrite_edit", "38{Left}4{Enter}", 34, "Value? 34"},
                      EntryCase{"insert_edit", "38{Home}{Ins}1{Enter}", 138, "Value? 138"},
                      EntryCase{"shortened_line_blanked", "12345{Home}{Del}{Del}{Enter}", 345, "Value? 345"},
                      EntryCase{"backspace_blanked", "12345{BS}{BS}{Enter}", 123, "Value? 123"},
                      EntryCase{"esc_blanks_all", "12345{Esc}7{Enter}", 7, "Value? 7"},
                      EntryCase{"ctrl_end_blanked", "12345{Home}{Right}{^End}{Enter}", 1, "Value? 1"},
                      EntryCase{"word_move_then_insert", "10 200{^Left}{Ins}5{Enter}", 105200,
                                "Value? 10 5200"},
                      EntryCase{"right_adds_blank", "1{Right}{Right}2{Enter}", 12, "Value? 1  2"},
                      EntryCase{"ignored_keys", "4{F1}{^J}{F12}2{Enter}", 42, "Value? 42"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(EntryRows, RedoFromStartAndNewPromptRows)
{
    for (StayOnLine stay : {StayOnLine::no, StayOnLine::yes}) {
        Headless h;
        type(h, "1,2{Enter}", h.clock.now());
        type(h, "5{Enter}", h.clock.now() + kSecond);
        h.console.Locate(6, 20);
        EXPECT_EQ(h.console.PromptValue("Value", stay), 5);
        const Screen& screen = h.session.screen();
        const int redo_row = stay == StayOnLine::no ? 8 : 7;
        EXPECT_EQ(row_text(screen, 6), Text(19, ' ') + "Value? 1,2");
        EXPECT_EQ(row_text(screen, 7), stay == StayOnLine::no ? "" : "Redo from start");
        EXPECT_EQ(row_text(screen, redo_row), "Redo from start");
        EXPECT_EQ(row_text(screen, redo_row + 1), "Value? 5");
        if (stay == StayOnLine::no) {
            EXPECT_EQ(screen.cursor_row(), 10);
            EXPECT_EQ(screen.cursor_column(), 1);
        } else {
            EXPECT_EQ(screen.cursor_row(), 8);
            EXPECT_EQ(screen.cursor_column(), 9);
        }
    }
}

TEST(EntryRows, RedoNearTheBottomScrollsAndLeavesRow25)
{
    Headless h;
    h.console.Locate(25, 1);
    h.console.PrintText("bottom", LineEnd::no);
    type(h, "1,2{Enter}", h.clock.now());
    type(h, "5{Enter}", h.clock.now() + kSecond);
    h.console.Locate(23, 1);
    EXPECT_EQ(h.console.PromptValue("Value", StayOnLine::no), 5);
    const Screen& screen = h.session.screen();
    // The rejected line moved up three rows as the message and the new prompt scrolled in.
    EXPECT_EQ(row_text(screen, 20), "Value? 1,2");
    EXPECT_EQ(row_text(screen, 21), "");
    EXPECT_EQ(row_text(screen, 22), "Redo from start");
    EXPECT_EQ(row_text(screen, 23), "Value? 5");
    EXPECT_EQ(row_text(screen, 24), "");
    EXPECT_EQ(row_text(screen, 25), "bottom");
    EXPECT_EQ(screen.cursor_row(), 24);
}

TEST(EntryRows, LongLineWrapsScrollsAndRedrawsAcrossRows)
{
    Headless h;
    const Text digits(100, '1');
    // Deleting the first character pulls the second row back by one and blanks its old end.
    type(h, digits + "{Home}{Del}", h.clock.now());
    type(h, "{Enter}", h.clock.now() + kSecond);
    h.console.Locate(24, 1);
    h.console.PromptValue("Value", StayOnLine::no);
    const Screen& screen = h.session.screen();
    EXPECT_EQ(row_text(screen, 22), "Value? " + Text(73, '1'));
    EXPECT_EQ(row_text(screen, 23), Text(26, '1'));
    EXPECT_EQ(row_text(screen, 24), "");
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(EntryRows, LineEndingInColumn80MovesDownOneRow)
{
    Headless h;
    type(h, Text(73, '1') + "{Enter}", h.clock.now());
    h.console.Locate(6, 1);
    h.console.PromptValue("Value", StayOnLine::no);
    EXPECT_EQ(row_text(h.session.screen(), 6), "Value? " + Text(73, '1'));
    EXPECT_EQ(h.session.screen().cursor_row(), 7);
    EXPECT_EQ(h.session.screen().cursor_column(), 1);
}

TEST(EntryRows, PromptWrapsCharacterByCharacter)
{
    Headless h;
    type(h, "5{Enter}", h.clock.now());
    h.console.Locate(6, 75);
    EXPECT_EQ(h.console.PromptValue("Frequency", StayOnLine::no), 5);
    EXPECT_EQ(row_text(h.session.screen(), 6), Text(74, ' ') + "Freque");
    EXPECT_EQ(row_text(h.session.screen(), 7), "ncy? 5");
}

// A prompt that ends in column 80 leaves a pending wrap: the typed line starts on the next row,
// and an empty line leaves no empty row behind.
TEST(EntryRows, PromptEndingInColumn80)
{
    for (const char* keys : {"5{Enter}", "{Enter}"}) {
        Headless h;
        type(h, keys, h.clock.now());
        h.console.Locate(6, 74);
        h.console.PromptValue("Value", StayOnLine::no);
        const bool typed = keys[0] == '5';
        EXPECT_EQ(row_text(h.session.screen(), 6), Text(73, ' ') + "Value?") << keys;
        EXPECT_EQ(row_text(h.session.screen(), 7), typed ? "5" : "") << keys;
        EXPECT_EQ(h.session.screen().cursor_row(), typed ? 8 : 7) << keys;
    }
}

// A display that notes the cursor shape of every frame it is shown.
class ShapeDisplay final : public Display {
public:
    void present(const Screen& screen) override
    {
        if (shapes.empty() || shapes.back() != screen.cursor_shape())
            shapes.push_back(screen.cursor_shape());
    }
    std::vector<CursorShape> shapes;
};

TEST(EntryCursor, UnderlineInOverwriteHalfBlockInInsertHiddenAfter)
{
    VirtualClock clock{kSecond};
    ScriptedKeys keys{clock};
    ToneRecorder tone;
    ShapeDisplay display;
    Session session{Platform{display, keys, clock, tone}};
    Console console{session};
    keys.add_text("1", 2 * kSecond);
    keys.add(typed_keys("{Ins}").front(), 3 * kSecond);
    keys.add_text("2", 4 * kSecond);
    keys.add(typed_keys("{Left}").front(), 5 * kSecond);
    keys.add(typed_keys("{Enter}").front(), 6 * kSecond);
    EXPECT_EQ(console.PromptValue("Value", StayOnLine::no), 12);
    session.present(true);
    EXPECT_EQ(display.shapes, (std::vector{CursorShape::underline, CursorShape::half_block,
                                           CursorShape::underline, CursorShape::hidden}));
}

TEST(EntryBell, WaitsForTheToneThenSounds)
{
    Headless h;
    h.console.Sound(440, 18.2f);
    type(h, "{Up}", h.clock.now() + kSecond / 10);
    type(h, "5{Enter}", h.clock.now() + kSecond / 5);
    EXPECT_EQ(h.console.PromptValue("Value", StayOnLine::no), 5);
    h.clock.advance(kSecond);
    const std::vector<ScheduledTone> tones = h.tone.tones();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].divisor, testing::divisor_for(440));
    EXPECT_EQ(tones[1].divisor, testing::divisor_for(800));
    EXPECT_GE(tones[1].start, tones[0].start + tones[0].length);
    EXPECT_LT(tones[1].start, tones[0].start + tones[0].length + kSecond / 50);
}

TEST(EntryBell, TheLineKeeps255Characters)
{
    Headless h;
    type(h, Text(256, '1') + "{Enter}", h.clock.now());
    h.console.PromptValue("Value", StayOnLine::no);
    EXPECT_EQ(h.tone.changes().front().divisor, testing::divisor_for(800));
    // 7 + 255 characters from column 1 of row 1: the last one lands in row 4, column 22.
    EXPECT_EQ(row_text(h.session.screen(), 4), Text(22, '1'));
    EXPECT_EQ(h.session.screen().cursor_row(), 5);
}

// Refusals that come faster than a bell lasts (a pasted line too long for the entry) merge into
// the bell that sounds: one bell, and the entry goes on at once instead of ringing each in turn.
TEST(EntryBell, RefusalsWhileTheBellSoundsMergeIntoIt)
{
    Headless h;
    const TimerClocks typed_at = h.clock.now();
    type(h, Text(300, '1') + "{Enter}", typed_at);
    type(h, "2{Enter}", typed_at + kSecond / 100);
    EXPECT_EQ(h.console.PromptValue("A", StayOnLine::no), Val(Text(255, '1')).value);
    EXPECT_EQ(h.console.PromptValue("B", StayOnLine::no), 2);
    EXPECT_LT(h.clock.now(), typed_at + kSecond / 10);
    EXPECT_EQ(h.tone.tones_queued(), 1u);
}

// A refusal after the bell has ended rings a bell of its own, as long as the first.
TEST(EntryBell, ARefusalAfterTheBellEndedRingsAgain)
{
    Headless h;
    const TimerClocks typed_at = h.clock.now();
    type(h, Text(256, '1'), typed_at);
    type(h, "{Up}", typed_at + kSecond);
    type(h, "{Enter}", typed_at + 2 * kSecond);
    h.console.PromptValue("Value", StayOnLine::no);
    const std::vector<ScheduledTone> tones = h.tone.tones();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[1].divisor, tones[0].divisor);
    EXPECT_EQ(tones[1].length, tones[0].length);
    EXPECT_GE(tones[1].start, typed_at + kSecond);
}

TEST(EntryEnds, ValRefusalStopsWithTheCallersPlace)
{
    struct Case {
        const char* keys;
        const char* message;
    };
    for (const Case& c : {Case{"1e400{Enter}", "Overflow"}, Case{"37.5%{Enter}", "Type mismatch"}}) {
        Headless h;
        type(h, c.keys, h.clock.now());
        type(h, "x", h.clock.now() + kSecond);
        h.console.Locate(6, 1);
        const Place place = Place::current();
        EXPECT_THROW(h.console.PromptValue("Value", StayOnLine::no, place), ProgramEnd);
        EXPECT_EQ(row_text(h.session.screen(), 8),
                  Text(c.message) + " in module BRIMTONE at address " + format_place(place));
    }
}

TEST(EntryEnds, CtrlCWritesBreakAfterTheTypedText)
{
    for (const char* stop : {"{^C}", "{Break}"}) {
        Headless h;
        // The keys after Ctrl+C were typed ahead and are thrown away; only the late one ends the wait.
        type(h, Text("12{Left}{Left}") + stop + "34{Enter}", h.clock.now());
        type(h, "x", h.clock.now() + 2 * kSecond);
        h.console.Locate(6, 1);
        try {
            h.console.PromptValue("Value", StayOnLine::no);
            ADD_FAILURE() << "the entry returned";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.status, 0);
        }
        EXPECT_EQ(row_text(h.session.screen(), 6), "Value? 12*Break*");
        EXPECT_EQ(row_text(h.session.screen(), 7), "Hit any key to return to system");
        EXPECT_TRUE(h.keys.done());
        EXPECT_GE(h.clock.now(), kSecond + 2 * kSecond);
    }
}

TEST(EntryEnds, TerminationSignalEndsTheWait)
{
    Headless h;
    h.keys.signal = 15;
    try {
        h.console.PromptValue("Value", StayOnLine::no);
        ADD_FAILURE() << "the entry returned";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 128 + 15);
        EXPECT_EQ(end.reason, EndReason::signal);
    }
}

TEST(EntryPause, PauseKeyHoldsTheEntryAndSwallowsTheKeyThatEndsIt)
{
    Headless h;
    type(h, "{Pause}", h.clock.now());
    type(h, "7", h.clock.now() + kSecond);
    type(h, "5{Enter}", h.clock.now() + 2 * kSecond);
    EXPECT_EQ(h.console.PromptValue("Value", StayOnLine::no), 5);
}

// A key that comes with the pause key ends the pause at once, and is still swallowed.
TEST(EntryPause, AKeyTypedWithThePauseKeyEndsItAtOnce)
{
    Headless h;
    const TimerClocks typed_at = h.clock.now();
    type(h, "{Pause}75{Enter}", typed_at);
    EXPECT_EQ(h.console.PromptValue("Value", StayOnLine::no), 5);
    EXPECT_LT(h.clock.now(), typed_at + kSecond / 10);
}

// The pause waits for a key typed after the pause key and throws that one away; keys typed
// before it stay for the entry, however quickly the pause key followed them.
TEST(EntryPause, KeysTypedBeforeThePauseKeyStay)
{
    Headless h;
    const TimerClocks typed_at = h.clock.now();
    type(h, "12{Pause}", typed_at);
    type(h, "3", typed_at + 3 * kSecond);
    type(h, "{Enter}", typed_at + 4 * kSecond);
    EXPECT_EQ(h.console.PromptValue("Value", StayOnLine::no), 12);
}

TEST(EntryLines, NothingCarriesOverToTheNextEntry)
{
    Headless h;
    type(h, "12{Ins}{Enter}", h.clock.now());
    type(h, "3{Enter}", h.clock.now() + kSecond);
    EXPECT_EQ(h.console.PromptValue("A", StayOnLine::no), 12);
    EXPECT_EQ(h.console.PromptValue("B", StayOnLine::no), 3);
    EXPECT_EQ(row_text(h.session.screen(), 2), "B? 3");
}

} // namespace
} // namespace brimtone
