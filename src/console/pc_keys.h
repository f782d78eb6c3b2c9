// The PC's key vocabulary, as the keyboard buffer holds it: the control characters that keys
// type, and the scan codes that follow a 0 for an extended key. One home for the numbers that the
// key decoders produce and the line editor and the menu read.
#pragma once

#include <cstdint>

namespace brimtone {

namespace control_code {
inline constexpr std::uint8_t ctrl_a = 1;
inline constexpr std::uint8_t ctrl_b = 2;
inline constexpr std::uint8_t ctrl_c = 3;
inline constexpr std::uint8_t ctrl_e = 5;
inline constexpr std::uint8_t ctrl_f = 6;
inline constexpr std::uint8_t ctrl_g = 7;
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t line_feed = 10;
inline constexpr std::uint8_t ctrl_k = 11;
inline constexpr std::uint8_t ctrl_l = 12;
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t ctrl_n = 14;
inline constexpr std::uint8_t ctrl_r = 18;
inline constexpr std::uint8_t ctrl_t = 20;
inline constexpr std::uint8_t ctrl_u = 21;
inline constexpr std::uint8_t escape = 27;
inline constexpr std::uint8_t ctrl_backslash = 28;
inline constexpr std::uint8_t ctrl_close_bracket = 29;
inline constexpr std::uint8_t ctrl_caret = 30;
inline constexpr std::uint8_t ctrl_underscore = 31;
inline constexpr std::uint8_t del = 127;
} // namespace control_code

// Scan codes of the extended keys (the code after the 0 that Inkey returns first).
namespace scan_code {
inline constexpr std::uint8_t alt_escape = 1;
// Ctrl+2 (Ctrl+@): the NUL character, which the buffer can only hold as an extended key.
inline constexpr std::uint8_t ctrl_2 = 3;
inline constexpr std::uint8_t alt_backspace = 14;
inline constexpr std::uint8_t shift_tab = 15;
// Alt with the letters: q to p, a to l, z to m each start a row of consecutive codes.
inline constexpr std::uint8_t alt_q = 16;
inline constexpr std::uint8_t alt_o = 24;
inline constexpr std::uint8_t alt_a = 30;
inline constexpr std::uint8_t alt_z = 44;
inline constexpr std::uint8_t alt_open_bracket = 26;
inline constexpr std::uint8_t alt_close_bracket = 27;
inline constexpr std::uint8_t alt_enter = 28;
inline constexpr std::uint8_t alt_semicolon = 39;
inline constexpr std::uint8_t alt_apostrophe = 40;
inline constexpr std::uint8_t alt_backquote = 41;
inline constexpr std::uint8_t alt_backslash = 43;
inline constexpr std::uint8_t alt_comma = 51;
inline constexpr std::uint8_t alt_period = 52;
inline constexpr std::uint8_t alt_slash = 53;
// F1 to F10 alone, with Shift, with Ctrl and with Alt: four runs of ten consecutive codes.
inline constexpr std::uint8_t f1 = 59;
inline constexpr std::uint8_t f10 = 68;
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t page_up = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t page_down = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t shift_f1 = 84;
inline constexpr std::uint8_t ctrl_f1 = 94;
inline constexpr std::uint8_t alt_f1 = 104;
inline constexpr std::uint8_t ctrl_print_screen = 114;
inline constexpr std::uint8_t ctrl_left = 115;
inline constexpr std::uint8_t ctrl_right = 116;
inline constexpr std::uint8_t ctrl_end = 117;
inline constexpr std::uint8_t ctrl_page_down = 118;
inline constexpr std::uint8_t ctrl_home = 119;
// Alt with 1 to 9, 0, - and =: consecutive codes from here.
inline constexpr std::uint8_t alt_1 = 120;
inline constexpr std::uint8_t alt_0 = 129;
inline constexpr std::uint8_t alt_minus = 130;
inline constexpr std::uint8_t alt_equals = 131;
inline constexpr std::uint8_t ctrl_page_up = 132;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
inline constexpr std::uint8_t shift_f11 = 135;
inline constexpr std::uint8_t shift_f12 = 136;
inline constexpr std::uint8_t ctrl_f11 = 137;
inline constexpr std::uint8_t ctrl_f12 = 138;
inline constexpr std::uint8_t alt_f11 = 139;
inline constexpr std::uint8_t alt_f12 = 140;
inline constexpr std::uint8_t ctrl_up = 141;
inline constexpr std::uint8_t ctrl_down = 145;
inline constexpr std::uint8_t ctrl_insert = 146;
inline constexpr std::uint8_t ctrl_del = 147;
inline constexpr std::uint8_t ctrl_tab = 148;
inline constexpr std::uint8_t alt_home = 151;
inline constexpr std::uint8_t alt_up = 152;
inline constexpr std::uint8_t alt_page_up = 153;
inline constexpr std::uint8_t alt_left = 155;
inline constexpr std::uint8_t alt_right = 157;
inline constexpr std::uint8_t alt_end = 159;
inline constexpr std::uint8_t alt_down = 160;
inline constexpr std::uint8_t alt_page_down = 161;
inline constexpr std::uint8_t alt_insert = 162;
inline constexpr std::uint8_t alt_del = 163;
inline constexpr std::uint8_t alt_tab = 165;
} // namespace scan_code

} // namespace brimtone
