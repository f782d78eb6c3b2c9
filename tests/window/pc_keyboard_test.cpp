// The window's keys as a PC keyboard gives them, fed the events SDL reports.
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/pc_keyboard.h"

namespace brimtone {
namespace {

// Checks how SDL key events become the keys of a PC keyboard: first the plain scan code lookup,
// then a PcKeyboard that each test drives by hand. Events append to a vector the test owns, so an
// expected list covers all keys since that vector was last cleared. A plain character key adds
// nothing in key_down; its key comes from the text call after it, so the tests feed the two in
// that order. Time is passed in as timer clocks, which lets the repeat tests run without waiting.
constexpr Key character(std::uint8_t code) { return {KeyKind::character, code}; }
// For a plain F1 or Up the code equals the key's scan code (0x3B is 59, 0x48 is 72), but a
// modifier can select another, as Shift+F1 gives 84.
constexpr Key extended(std::uint8_t code) { return {KeyKind::extended, code}; }

TEST(PcScanCode, KeysSitWhereSetOnePutsThem)
{
    struct Case {
        SDL_Scancode scancode;
        // The flag separates keys that share a code: 0x48 is keypad 8 without it and the Up arrow
        // with it, and 0x1D is left or right Ctrl in the same way.
        ScanCode pc;
    };
    for (const Case& c : {
             Case{SDL_SCANCODE_ESCAPE, {0x01, false}},
             Case{SDL_SCANCODE_A, {0x1E, false}},
             Case{SDL_SCANCODE_Q, {0x10, false}},
             Case{SDL_SCANCODE_RETURN, {0x1C, false}},
             Case{SDL_SCANCODE_LSHIFT, {0x2A, false}},
             Case{SDL_SCANCODE_RSHIFT, {0x36, false}},
             Case{SDL_SCANCODE_LCTRL, {0x1D, false}},
             Case{SDL_SCANCODE_RCTRL, {0x1D, true}},
             Case{SDL_SCANCODE_CAPSLOCK, {0x3A, false}},
             Case{SDL_SCANCODE_NUMLOCKCLEAR, {0x45, false}},
             Case{SDL_SCANCODE_F1, {0x3B, false}},
             Case{SDL_SCANCODE_F12, {0x58, false}},
             Case{SDL_SCANCODE_UP, {0x48, true}},
             Case{SDL_SCANCODE_KP_8, {0x48, false}},
             Case{SDL_SCANCODE_DELETE, {0x53, true}},
             Case{SDL_SCANCODE_KP_ENTER, {0x1C, true}},
         })
        EXPECT_EQ(pc_scan_code(c.scancode), c.pc) << SDL_GetScancodeName(c.scancode);
    // A key with no place in the mapping must give a result that tests false, not some scan code.
    EXPECT_FALSE(pc_scan_code(SDL_SCANCODE_F20));
}

// One key going down on a fresh keyboard, with the keys that key_down alone must add; an empty
// list means it adds none.
struct Press {
    const char* name;
    SDL_Scancode scancode;
    // Kept apart from the scancode because a layout can move letters: in the Ctrl+R case the
    // position is that of O, yet the result is 18, R's place in the alphabet.
    SDL_Keycode keycode;
    // Lock states count as well as held keys: keypad 4 gives extended 75 without KMOD_NUM and
    // nothing at once with it.
    std::uint16_t modifiers;
    std::vector<Key> keys;
};

TEST(PcKeyboard, KeysThatGiveAKeyAtOnce)
{
    // Ctrl with a letter gives its place in the alphabet, so C is 3. Alt with a letter gives the
    // scan code as an extended code, so A (0x1E) is 30. Digits follow neither rule: Alt+1 is 120,
    // and Ctrl+3 gives nothing.
    const std::vector<Press> presses = {
        {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, {extended(59)}},
        {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT, {extended(84)}},
        {"Alt+F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT, {extended(113)}},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, {extended(134)}},
        {"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, {extended(72)}},
        {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, {extended(115)}},
        {"Ctrl+End", SDL_SCANCODE_END, SDLK_END, KMOD_RCTRL, {extended(117)}},
        {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, {extended(82)}},
        {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, {extended(83)}},
        {"keypad 4 without NumLock", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NONE, {extended(75)}},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, {character(13)}},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, {character(13)}},
        {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, {character(27)}},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, {character(8)}},
        {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, {character(9)}},
        {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, {extended(15)}},
        {"Ctrl+C", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, {character(3)}},
        {"Ctrl+R on a layout with R elsewhere", SDL_SCANCODE_O, SDLK_r, KMOD_LCTRL, {character(18)}},
        {"Ctrl+2", SDL_SCANCODE_2, SDLK_2, KMOD_LCTRL, {extended(3)}},
        {"Ctrl+6", SDL_SCANCODE_6, SDLK_6, KMOD_RCTRL, {character(30)}},
        {"Ctrl+3 has no code", SDL_SCANCODE_3, SDLK_3, KMOD_LCTRL, {}},
        {"Alt+A", SDL_SCANCODE_A, SDLK_a, KMOD_LALT, {extended(30)}},
        {"Alt+Q", SDL_SCANCODE_Q, SDLK_q, KMOD_LALT, {extended(16)}},
        {"Alt+1", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, {extended(120)}},
        {"Ctrl+PrtSc", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KMOD_LCTRL, {extended(114)}},
        {"Ctrl+NumLock", SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_LCTRL, {Key{KeyKind::pause, 0}}},
        {"Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE, {Key{KeyKind::pause, 0}}},
        {"Ctrl+Break", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, {Key{KeyKind::ctrl_break, 0}}},
        {"Ctrl+ScrollLock",
         SDL_SCANCODE_SCROLLLOCK,
         SDLK_SCROLLLOCK,
         KMOD_RCTRL,
         {Key{KeyKind::ctrl_break, 0}}},
        // Shift and lock keys give no key, and a character key's character comes as text.
        {"Shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, {}},
        {"Ctrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, {}},
        {"Alt", SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, {}},
        {"CapsLock", SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_CAPS, {}},
        {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_NUM, {}},
        {"ScrollLock", SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, KMOD_NONE, {}},
        {"A", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, {}},
        {"keypad 4 with NumLock", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM, {}},
    };
    for (const Press& press : presses) {
        // A new keyboard for each case keeps a key still held from the previous one out of the
        // result, since no case sends a key_up.
        PcKeyboard keyboard;
        std::vector<Key> keys;
        // Every key of the PC keyboard going down is noticed, whatever it gives.
        EXPECT_TRUE(keyboard.key_down(press.scancode, press.keycode, press.modifiers, false, 0, keys))
            << press.name;
        EXPECT_EQ(keys, press.keys) << press.name;
    }
}

TEST(PcKeyboard, CharactersComeFromTheLayoutsTextInTheCodePage)
{
    PcKeyboard keyboard;
    std::vector<Key> keys;
    // The keycode stays the lower-case a even with Shift; the capital in the result comes from the
    // text.
    keyboard.key_down(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, false, 0, keys);
    keyboard.text("A", keys);
    keyboard.key_down(SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, KMOD_NONE, false, 0, keys);
    // Two UTF-8 bytes must become one key, not two.
    keyboard.text("\xC3\xA9", keys); // é, code 130
    keyboard.key_down(SDL_SCANCODE_5, SDLK_5, KMOD_NONE, false, 0, keys);
    keyboard.text("\xE2\x82\xAC", keys); // the euro sign has no code: nothing
    EXPECT_EQ(keys, (std::vector<Key>{character('A'), character(130)}));
}

TEST(PcKeyboard, TextOfAKeyThatCtrlOrAltClaimedOrOfTheWindowSystemsRepeatIsDropped)
{
    PcKeyboard keyboard;
    std::vector<Key> keys;
    keyboard.key_down(SDL_SCANCODE_A, SDLK_a, KMOD_LALT, false, 0, keys);
    keyboard.text("a", keys);
    keyboard.key_down(SDL_SCANCODE_B, SDLK_b, KMOD_NONE, false, 0, keys);
    keyboard.text("b", keys);
    // The true marks a repeat made by the window system. It is refused, and the text after it is
    // dropped, because the keyboard times its own repeats; otherwise b would appear twice.
    EXPECT_FALSE(keyboard.key_down(SDL_SCANCODE_B, SDLK_b, KMOD_NONE, true, 100, keys));
    keyboard.text("b", keys);
    EXPECT_EQ(keys, (std::vector<Key>{extended(30), character('b')}));
}

TEST(PcKeyboard, AltEnterTogglesFullScreenAndGivesNoKey)
{
    PcKeyboard keyboard;
    std::vector<Key> keys;
    keyboard.key_down(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, false, 0, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(keyboard.take_full_screen_toggle());
    // Taking the toggle also clears it, so one Alt+Enter switches the screen once.
    EXPECT_FALSE(keyboard.take_full_screen_toggle());
}

TEST(PcKeyboard, HeldKeyRepeatsAfterHalfASecondAtTheTypematicRate)
{
    PcKeyboard keyboard;
    std::vector<Key> keys;
    // A start other than zero shows that the repeat time is counted from the press.
    const TimerClocks down_at = 1000;
    keyboard.key_down(SDL_SCANCODE_X, SDLK_x, KMOD_NONE, false, down_at, keys);
    keyboard.text("x", keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keyboard.next_repeat_at(), down_at + kRepeatDelayClocks);
    // One clock early, nothing may be due yet.
    EXPECT_FALSE(keyboard.repeat(down_at + kRepeatDelayClocks - 1, keys));
    EXPECT_TRUE(keyboard.repeat(down_at + kRepeatDelayClocks, keys));
    EXPECT_TRUE(keyboard.repeat(down_at + kRepeatDelayClocks + kRepeatIntervalClocks, keys));
    // One x from the text call and two from the repeats: the keyboard remembers the character, as
    // no further text arrives.
    EXPECT_EQ(keys, std::vector<Key>(3, character('x')));
    // About 10.9 a second.
    EXPECT_NEAR(static_cast<double>(kTimerHz) / kRepeatIntervalClocks, 10.9, 0.01);

    // A held Shift repeats too: it goes down again and again, giving no key.
    keyboard.key_down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, false, 0, keys);
    keys.clear();
    EXPECT_TRUE(keyboard.repeat(kRepeatDelayClocks, keys));
    EXPECT_TRUE(keys.empty());
    keyboard.key_up(SDL_SCANCODE_LSHIFT);
    // X was never released, yet it does not resume: Shift took over the repeat, and letting go of
    // Shift ends it.
    EXPECT_FALSE(keyboard.next_repeat_at());
}

TEST(PcKeyboard, PauseAndBreakAreNotRepeated)
{
    PcKeyboard keyboard;
    std::vector<Key> keys;
    keyboard.key_down(SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_LCTRL, false, 0, keys);
    // Drops the pause key that the press itself gave, so that only what the repeat adds is
    // checked.
    keys.clear();
    // The repeat still reports the key going down again; it only adds no second pause.
    EXPECT_TRUE(keyboard.repeat(kRepeatDelayClocks, keys));
    EXPECT_TRUE(keys.empty());
}

TEST(PcKeyboard, ReleasingAnotherKeyKeepsTheLastPressedOneRepeating)
{
    PcKeyboard keyboard;
    std::vector<Key> keys;
    keyboard.key_down(SDL_SCANCODE_X, SDLK_x, KMOD_NONE, false, 0, keys);
    keyboard.text("x", keys);
    // Y takes the repeat over from X, so the delay counts from clock 10, not 0.
    keyboard.key_down(SDL_SCANCODE_Y, SDLK_y, KMOD_NONE, false, 10, keys);
    keyboard.text("y", keys);
    // Only the release of the repeating key may stop the repeat; X is no longer that key.
    keyboard.key_up(SDL_SCANCODE_X);
    keys.clear();
    EXPECT_TRUE(keyboard.repeat(10 + kRepeatDelayClocks, keys));
    EXPECT_EQ(keys, std::vector<Key>{character('y')});
}

} // namespace
} // namespace brimtone
