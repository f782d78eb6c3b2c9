// The line editor alone: key scripts against the buffer, the edit position and the mode.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include "support/typed_keys.h"

namespace brimtone {
namespace {

using testing::typed_keys;

// One key script and the state it must leave. The defaults suit scripts that end in overwrite mode
// on a key with no action for the caller.
struct EditCase {
    const char* name;
    const char* keys;
    Text line;
    std::size_t position;
    EditMode mode = EditMode::overwrite;
    EditAction last_action = EditAction::none;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
// struct's bytes.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class Edits : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edits, LeaveLinePositionAndMode)
{
    const EditCase& c = GetParam();
    LineEditor editor;
    EditOutcome outcome;
    // Each key replaces the outcome of the one before, so last_action speaks for the final key
    // alone.
    for (const Key& key : typed_keys(c.keys))
        outcome = editor.press(key);
    EXPECT_EQ(editor.line(), c.line);
    EXPECT_EQ(editor.position(), c.position);
    EXPECT_EQ(editor.mode(), c.mode);
    EXPECT_EQ(outcome.action, c.last_action);
}

constexpr EditMode ins = EditMode::insert;
constexpr EditMode ovr = EditMode::overwrite;

// In tab_overwrites the position is 1 after {Home}{Right}, and the Tab writes seven blanks over b
// to h up to position 8, which leaves ij standing. In word_left_from_inside_word five {Left} go
// from 10 to 5, the c of abc, and {^B} stops at that word's start, 3. The row names become part of
// the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, Edits,
    ::testing::Values(
        EditCase{"typing", "37 Hz", "37 Hz", 5}, EditCase{"overwrite_replaces", "abcd{Home}XY", "XYcd", 2},
        EditCase{"overwrite_extends_at_end", "ab{Left}XYZ", "aXYZ", 4},
        EditCase{"insert_pushes_right", "abcd{Home}{Ins}XY", "XYabcd", 2, ins},
        EditCase{"ctrl_r_toggles_both_ways", "ab{Home}{^R}{^R}X", "Xb", 1},
        EditCase{"left_ends_insert", "abcd{Home}{Ins}X{Left}Y", "Yabcd", 1},
        EditCase{"right_ends_insert", "abcd{Home}{Ins}{Right}X", "aXcd", 2},
        EditCase{"esc_ends_insert", "ab{Ins}{Esc}XY{Home}Z", "ZY", 1},
        EditCase{"ctrl_j_ignored_and_ends_insert", "ab{Home}{Ins}{^J}X", "Xb", 1},
        EditCase{"backspace", "abc{Left}{BS}", "ac", 1},
        EditCase{"backspace_at_start_deletes_under", "abc{Home}{BS}", "bc", 0},
        EditCase{"backspace_on_empty_line", "{BS}{BS}", "", 0},
        EditCase{"backspace_and_del_keep_insert", "abc{Left}{Ins}{BS}{Del}X", "aX", 2, ins},
        EditCase{"del", "abc{Home}{Del}", "bc", 0}, EditCase{"del_at_end", "abc{Del}", "abc", 3},
        EditCase{"right_at_end_adds_blank", "ab{Right}c", "ab c", 4},
        EditCase{"right_inside_moves", "abc{Home}{Right}{Right}", "abc", 2},
        EditCase{"left_at_start_stays", "a{Left}{Left}", "a", 0},
        EditCase{"home_end", "abc{Home}{End}", "abc", 3}, EditCase{"ctrl_k_ctrl_n", "abc{^K}X{^N}", "Xbc", 3},
        EditCase{"ctrl_end_cuts", "abcdef{Home}{Right}{Right}{^End}", "ab", 2},
        EditCase{"ctrl_e_cuts", "abcdef{Home}{Right}{^E}", "a", 1},
        EditCase{"ctrl_end_ends_insert", "abc{Left}{Ins}{^End}X", "abX", 3},
        EditCase{"esc_clears", "abc{Esc}", "", 0}, EditCase{"ctrl_u_clears", "abc{Left}{^U}", "", 0},
        EditCase{"word_left_once", "12 abc, de{^Left}", "12 abc, de", 8},
        EditCase{"word_left_twice", "12 abc, de{^Left}{^Left}", "12 abc, de", 3},
        EditCase{"word_left_from_inside_word", "12 abc, de{Left}{Left}{Left}{Left}{Left}{^B}", "12 abc, de",
                 3},
        EditCase{"word_left_to_start", "12 abc, de{^B}{^B}{^B}{^B}", "12 abc, de", 0},
        EditCase{"word_right", "12 abc, de{Home}{^Right}", "12 abc, de", 3},
        EditCase{"word_right_twice", "12 abc, de{Home}{^F}{^F}", "12 abc, de", 8},
        EditCase{"word_right_past_last_word", "12 abc, de{Home}{^F}{^F}{^F}{^F}", "12 abc, de", 10},
        EditCase{"word_move_ends_insert", "ab cd{Ins}{^B}X", "ab Xd", 4},
        EditCase{"tab_to_eight", "ab{Tab}", "ab      ", 8},
        EditCase{"tab_from_a_stop_goes_to_next", "abcdefgh{Tab}x", "abcdefgh        x", 17},
        EditCase{"tab_overwrites", "abcdefghij{Home}{Right}{Tab}", "a       ij", 8},
        EditCase{"tab_inserts_and_keeps_insert", "ab{Home}{Ins}{Tab}", "        ab", 8, ins},
        EditCase{"function_keys_ignored", "a{F1}{F10}{F11}{F12}", "a", 1},
        EditCase{"ctrl_t_ignored", "a{^T}", "a", 1},
        EditCase{"unclaimed_control_code_typed", "a{c1}{c4}{c26}{c31}", "a\x01\x04\x1a\x1f", 5},
        EditCase{"high_codes_typed", "{c128}{c255}", "\x80\xff", 2},
        EditCase{"enter_accepts_and_ends_insert", "ab{Home}{Ins}{Enter}", "ab", 0, ovr, EditAction::accept},
        EditCase{"ctrl_c_breaks", "ab{^C}", "ab", 2, ovr, EditAction::break_program},
        EditCase{"ctrl_break_breaks", "ab{Break}", "ab", 2, ovr, EditAction::break_program}),
    [](const auto& test) { return std::string(test.param.name); });

// Keys that only ring the bell change nothing, not even the mode.
TEST(Bell, KeysThatRingTheBellChangeNothing)
{
    for (const char* key : {"{Up}", "{Down}", "{PgUp}", "{PgDn}", "{^Home}", "{^PgUp}", "{^PgDn}", "{S-Tab}",
                            "{^G}", "{^L}", "{Alt-A}", "{Alt-1}", "{^PrtSc}", "{s200}"}) {
        LineEditor editor;
        // Leaves the position at 2, inside the line, with insert mode on, so a key that moved,
        // typed or ended insert mode would show. {^J} in the table above is ignored too, but it
        // does end insert mode.
        for (const Key& k : typed_keys("abc{Left}{Ins}"))
            editor.press(k);
        EditOutcome outcome = editor.press(typed_keys(key).front());
        EXPECT_EQ(outcome.action, EditAction::bell) << key;
        // Equal ends make an empty range: nothing to show again.
        EXPECT_EQ(outcome.redraw_from, outcome.redraw_to) << key;
        EXPECT_EQ(editor.line(), "abc") << key;
        EXPECT_EQ(editor.position(), 2u) << key;
        EXPECT_EQ(editor.mode(), EditMode::insert) << key;
    }
}

// Starts each test with a new editor whose line is full, in overwrite mode and with the position
// at the end, 255.
class FullLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < LineEditor::kMaxLength; ++i)
            editor.press(testing::character_key('0' + static_cast<int>(i % 10)));
        full = editor.line();
        // Pins the limit as a number; if this fails, GoogleTest does not run the test's body.
        ASSERT_EQ(full.size(), 255u);
    }
    // Returns the last key's outcome only. The editor keeps its state between calls, so a later
    // script goes on where the earlier one stopped.
    EditOutcome press(const char* keys)
    {
        EditOutcome outcome;
        for (const Key& key : typed_keys(keys))
            outcome = editor.press(key);
        return outcome;
    }
    LineEditor editor;
    Text full;
};

TEST_F(FullLine, RefusesAnotherCharacterWithTheBell)
{
    // At position 255 each of these keys would have to add to the line: the x itself, the blank of
    // {Right} or those of {Tab}.
    EXPECT_EQ(press("x").action, EditAction::bell);
    EXPECT_EQ(press("{Right}").action, EditAction::bell);
    EXPECT_EQ(press("{Tab}").action, EditAction::bell);
    EXPECT_EQ(editor.line(), full);
    EXPECT_EQ(editor.position(), 255u);
}

TEST_F(FullLine, InsertRefusedButOverwriteTaken)
{
    EXPECT_EQ(press("{Home}{Ins}x").action, EditAction::bell);
    EXPECT_EQ(editor.line(), full);
    // The refused x left the position at 0 and insert mode on, so this {Ins} switches back to
    // overwrite, where x replaces the first digit and the length stays 255.
    EXPECT_EQ(press("{Ins}x").action, EditAction::none);
    EXPECT_EQ(editor.line(), "x" + full.substr(1));
}

TEST_F(FullLine, TabStopsAtTheLimit)
{
    press("{Left}{Left}{Left}{Left}{Left}{Left}{Left}{^E}"); // 248 characters left
    // Position 248 is itself a tab stop (31 * 8), so the next would be 256, one past the limit.
    // Only seven blanks fit, and the last Tab finds the line full.
    EditOutcome outcome = press("{Tab}{Tab}");
    EXPECT_EQ(outcome.action, EditAction::bell);
    EXPECT_EQ(editor.line(), full.substr(0, 248) + Text(7, ' '));
}

// What must be shown again after each kind of edit; the entry blanks positions past the end.
TEST(Redraw, CoversEverythingThatChanged)
{
    struct Case {
        const char* setup;
        const char* key;
        // The range is half open, so the cell at to is not part of it. With abcd{Left} and then
        // {BS}, the c at 2 goes and d moves into its place: cells 2 and 3 change, and to is 4, one
        // more than the new length of 3.
        std::size_t from, to;
    };
    for (const Case& c : {
             Case{"abcd{Home}", "X", 0, 1},          // overwrite: one cell
             Case{"abcd{Home}{Ins}", "X", 0, 5},     // insert: the rest of the line
             Case{"abcd{Left}", "{BS}", 2, 4},       // shorter: up to the old end
             Case{"abcd{Home}", "{Del}", 0, 4},      //
             Case{"abcd{Left}{Left}", "{^E}", 2, 4}, //
             Case{"abcd", "{Esc}", 0, 4},            //
             Case{"ab", "{Right}", 2, 3},            // the added blank
             Case{"ab", "{Tab}", 2, 8},              //
             Case{"abcd", "{Home}", 0, 0},           // a move redraws nothing
         }) {
        LineEditor editor;
        for (const Key& k : typed_keys(c.setup))
            editor.press(k);
        EditOutcome outcome = editor.press(typed_keys(c.key).front());
        EXPECT_EQ(outcome.redraw_from, c.from) << c.setup << " " << c.key;
        EXPECT_EQ(outcome.redraw_to, c.to) << c.setup << " " << c.key;
    }
}

} // namespace
} // namespace brimtone
