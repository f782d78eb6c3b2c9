// The player is C++ text for avr-gcc, kept in one piece so that every sketch carries the same one;
// the host functions beside it repeat its arithmetic exactly.
#include "export/arduino_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "export/program.h"

namespace brimtone {
namespace {

constexpr std::uint32_t kPcTimerHz = 1193180;
constexpr std::int32_t kLowestHz = 37;
constexpr std::int32_t kHighestHz = 32767;

// The sketch reads no core library: only avr-libc, which the Arduino IDE also includes, so the
// same text builds in the IDE (whose main() calls setup() and loop()) and with avr-gcc alone. The
// core's init() has set Timer1 and Timer2 up for analogWrite() by then, so pc_begin() sets every
// bit of both timers itself.
constexpr const char* kPlayer = R"player(
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <math.h>
#include <stdint.h>

#if F_CPU != 16000000UL
#error "The player's timing is worked out for a 16 MHz Uno"
#endif

// Pins 9 and 10 are Timer1's own outputs and toggle in hardware; any other pin is toggled by the
// compare interrupt.
#if BUZZER_PIN == 9
#define PC_TOGGLE_BITS (1 << COM1A0)
#elif BUZZER_PIN == 10
#define PC_TOGGLE_BITS (1 << COM1B0)
#else
#define PC_TOGGLE_BITS 0
#endif
#if BUZZER_PIN >= 2 && BUZZER_PIN <= 7
#define PC_PORT PORTD
#define PC_DDR DDRD
#define PC_PIN PIND
#define PC_MASK (1 << (BUZZER_PIN))
#elif BUZZER_PIN >= 8 && BUZZER_PIN <= 13
#define PC_PORT PORTB
#define PC_DDR DDRB
#define PC_PIN PINB
#define PC_MASK (1 << ((BUZZER_PIN) - 8))
#elif BUZZER_PIN >= 14 && BUZZER_PIN <= 19
#define PC_PORT PORTC
#define PC_DDR DDRC
#define PC_PIN PINC
#define PC_MASK (1 << ((BUZZER_PIN) - 14))
#else
#error "BUZZER_PIN must be 2 to 19: pins 0 and 1 carry the report of a refused sound"
#endif

struct PcNote {
  uint16_t top;           // Timer1's compare value
  uint8_t clock_select;   // Timer1's prescaler bits; 0 for silence
  uint32_t length_counts; // Timer2 counts of 32 cycles
};

// The loop computes the next notes while one sounds; the PC lets it run two notes ahead, and one
// more place keeps a note of one fast tick (1.7 ms) from waiting on the loop's arithmetic.
const uint8_t kPcQueueSize = 4;
// Timer2 never counts a stretch shorter than this, so the interrupt has rewritten its compare
// value before the count reaches it.
const int32_t kPcShortestStep = 16;

static PcNote pc_queue[kPcQueueSize];
static volatile uint8_t pc_head = 0;
static volatile uint8_t pc_tail = 0;
static volatile uint8_t pc_idle = 1;
// Only the Timer2 interrupt touches these once the player runs.
static int32_t pc_counts_left = 0;
static int16_t pc_step = 0;
static uint16_t pc_top = 0;
static uint8_t pc_clock_select = 0;
// The fraction of a Timer2 count that the notes queued so far end past their last whole count,
// in 59659ths: carried on, so that note ends fall at the exact timer clocks' moments.
static uint32_t pc_clock_remainder = 0;

static void pc_sound_off()
{
  TCCR1B = 0;
  TCCR1A = 0;
  TIMSK1 = 0;
  PC_PORT &= ~PC_MASK;
  pc_clock_select = 0;
}

static void pc_sound_note(const PcNote& note)
{
  // The same pitch again sounds on unbroken, as the PC's speaker does.
  if (note.clock_select == pc_clock_select && note.top == pc_top)
    return;
  if (note.clock_select == 0) {
    pc_sound_off();
    return;
  }
  TCCR1B = 0;
  TCNT1 = 0;
  OCR1A = note.top;
  OCR1B = note.top;
  TCCR1A = PC_TOGGLE_BITS;
#if PC_TOGGLE_BITS == 0
  TIFR1 = 1 << OCF1A;
  TIMSK1 = 1 << OCIE1A;
#endif
  TCCR1B = (1 << WGM12) | note.clock_select;
  pc_top = note.top;
  pc_clock_select = note.clock_select;
}

#if PC_TOGGLE_BITS == 0
ISR(TIMER1_COMPA_vect)
{
  PC_PIN = PC_MASK;
}
#endif

// Counts the current note down in steps of at most 256 counts and starts the next one at the
// compare match where the count is used up. Interrupts stay open so that the pin's toggling
// interrupt is not held up.
ISR(TIMER2_COMPA_vect, ISR_NOBLOCK)
{
  pc_counts_left -= pc_step;
  if (pc_counts_left <= 0) {
    uint8_t head = pc_head;
    if (head == pc_tail) {
      cli();
      pc_sound_off();
      TCCR2B = 0;
      pc_idle = 1;
      sei();
      return;
    }
    cli();
    pc_sound_note(pc_queue[head % kPcQueueSize]);
    sei();
    pc_counts_left += pc_queue[head % kPcQueueSize].length_counts;
    pc_head = head + 1;
  }
  int32_t left = pc_counts_left;
  int32_t step = left >= 256 + kPcShortestStep ? 256
                 : left > 256                  ? left - kPcShortestStep
                 : left >= kPcShortestStep     ? left
                                               : kPcShortestStep;
  OCR2A = (uint8_t)(step - 1);
  pc_step = (int16_t)step;
}

static void pc_report_number(int32_t n);

// Says on the serial port (9600 baud) what Sound refuses, silent, and stops the sketch: the chip
// plays no pitch other than the one asked for.
static void pc_refuse(const char* message, int16_t freq_hz)
{
  cli();
  pc_sound_off();
  TCCR2B = 0;
  UCSR0A = 0;
  UBRR0 = 103;
  UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);
  UCSR0B = 1 << TXEN0;
  const char* prefix = "Sound refused: ";
  for (const char* p = prefix; *p; ++p) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = *p;
  }
  for (const char* p = message; *p; ++p) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = *p;
  }
  pc_report_number(freq_hz);
  UCSR0A = 1 << TXC0;
  while (!(UCSR0A & (1 << TXC0))) {
  }
  set_sleep_mode(SLEEP_MODE_PWR_DOWN);
  for (;;) {
    sleep_enable();
    sleep_cpu();
  }
}

static void pc_report_number(int32_t n)
{
  char text[16] = " (frequency ";
  uint8_t at = 12;
  if (n < 0) {
    text[at++] = '-';
    n = -n;
  }
  char digits[6];
  uint8_t count = 0;
  do {
    digits[count++] = (char)('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (const char* p = text; p < text + at; ++p) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = *p;
  }
  while (count > 0) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = digits[--count];
  }
  const char* tail = " Hz)\r\n";
  for (const char* p = tail; *p; ++p) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = *p;
  }
}

static void pc_queue_note(PcNote note, uint32_t length_clocks)
{
  while ((uint8_t)(pc_tail - pc_head) >= kPcQueueSize) {
  }
  if (pc_idle)
    pc_clock_remainder = 0;
  // Each 59659 timer clocks are exactly 25000 counts; the rest is carried in 59659ths.
  uint32_t part = (length_clocks % 59659UL) * 25000UL + pc_clock_remainder;
  pc_clock_remainder = part % 59659UL;
  note.length_counts = (length_clocks / 59659UL) * 25000UL + part / 59659UL;
  pc_queue[pc_tail % kPcQueueSize] = note;
  pc_tail = pc_tail + 1;
  if (pc_idle) {
    cli();
    pc_idle = 0;
    pc_counts_left = kPcShortestStep;
    pc_step = kPcShortestStep;
    TCNT2 = 0;
    OCR2A = kPcShortestStep - 1;
    TIFR2 = 1 << OCF2A;
    TCCR2B = (1 << CS21) | (1 << CS20); // 32 cycles a count
    sei();
  }
}

// Cuts off the sounding note and forgets the queued ones, as Sound does for 0 ticks.
static void pc_stop()
{
  cli();
  TCCR2B = 0;
  pc_head = pc_tail;
  pc_sound_off();
  pc_idle = 1;
  sei();
}

// The tone's length as the PC's player counts it: 22 times the duration rounded to even, plus its
// half, in fast ticks of 2048 timer clocks. 22 * d is worked out from the float's bits, where it is
// exact; a float product would round first.
static uint16_t pc_length_fast_ticks(float duration_ticks)
{
  union {
    float f;
    uint32_t bits;
  } value;
  value.f = duration_ticks;
  int16_t exponent = (int16_t)((value.bits >> 23) & 0xff);
  if (exponent == 0)
    return 0;
  uint32_t product = ((value.bits & 0x7fffffUL) | 0x800000UL) * 22UL; // times 2^(exponent - 150)
  int16_t shift = exponent - 150;
  uint32_t u;
  if (shift >= 0) {
    u = shift > 2 || (product << shift) > 65535UL ? 65535UL : product << shift;
  } else if (shift < -30) {
    u = 0;
  } else {
    uint8_t right = (uint8_t)-shift;
    u = product >> right;
    uint32_t rest = product & ((1UL << right) - 1);
    uint32_t half = 1UL << (right - 1);
    if (rest > half || (rest == half && (u & 1)))
      ++u;
    if (u > 65535UL)
      u = 65535UL;
  }
  u += u / 2;
  return (uint16_t)(u > 65535UL ? 65535UL : u);
}

// Sound: a note of 1193180 / (1193180 / freq_hz) Hz for the PC player's length of duration_ticks
// clock ticks, after the notes already queued; 0 Hz is a rest.
void pc_sound(int16_t freq_hz, float duration_ticks)
{
  if (duration_ticks < 0.0f)
    pc_refuse("Illegal function call", freq_hz);
  if (duration_ticks == 0.0f) {
    pc_stop();
    return;
  }
  if (!(duration_ticks < 2147483648.0f))
    pc_refuse("Overflow", freq_hz);
  if (duration_ticks >= 65535.5f)
    pc_refuse("Illegal function call", freq_hz);
  uint16_t length = pc_length_fast_ticks(duration_ticks);
  if (length == 0)
    return;
  while ((uint8_t)(pc_tail - pc_head) >= kPcQueueSize) {
  }
  PcNote note = {0, 0, 0};
  if (freq_hz != 0) {
    if (freq_hz < 37)
      pc_refuse("Illegal function call", freq_hz);
    uint32_t divisor = 1193180UL / (uint16_t)freq_hz;
    // Half a period of 1193180 / divisor Hz is divisor * 400000 / 59659 cycles.
    if (divisor <= 9774) {
      note.top = (uint16_t)((divisor * 400000UL + 29829UL) / 59659UL - 1);
      note.clock_select = 1 << CS10;
    } else {
      note.top = (uint16_t)((divisor * 50000UL + 29829UL) / 59659UL - 1);
      note.clock_select = 1 << CS11;
    }
  }
  pc_queue_note(note, (uint32_t)length * 2048UL);
}

// Silence of exactly timer_clocks timer clocks (1193180 a second) after the notes already queued.
void pc_pause_clocks(uint32_t timer_clocks)
{
  if (timer_clocks == 0)
    return;
  PcNote rest = {0, 0, 0};
  pc_queue_note(rest, timer_clocks);
}

// Lets the queued notes play out, then stops the sketch for good, silent and asleep: the effect
// has played its cycles. The chip idles between the timers' interrupts while it waits.
void pc_end()
{
  set_sleep_mode(SLEEP_MODE_IDLE);
  cli();
  while (!pc_idle) {
    sleep_enable();
    sei();
    sleep_cpu();
    sleep_disable();
    cli();
  }
  set_sleep_mode(SLEEP_MODE_PWR_DOWN);
  sleep_enable();
  sleep_cpu();
}

// Timer0's interrupt (the core's millis()) is stopped: it would hold up the pin's toggling and the
// note changes, and the player keeps all the time the sketch needs.
void pc_begin()
{
  TIMSK0 = 0;
  PC_PORT &= ~PC_MASK;
  PC_DDR |= PC_MASK;
  TIMSK1 = 0;
  TCCR1A = 0;
  TCCR1B = 0;
  TIMSK2 = 0;
  TCCR2B = 0;
  TCCR2A = 1 << WGM21;
  ASSR = 0;
  TIMSK2 = 1 << OCIE2A;
  sei();
}
)player";

double cents_between(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

} // namespace

std::optional<std::string> arduino_pin_problem(int pin)
{
    if (pin == 0 || pin == 1)
        return "pin " + std::to_string(pin) + " is the serial port the sketch reports a refused sound on";
    if (pin < 0 || pin > 19)
        return "an Uno has no pin " + std::to_string(pin) + " (2 to 19 can drive a buzzer)";
    return std::nullopt;
}

Timer1Tone arduino_tone_for(std::uint16_t divisor)
{
    std::uint32_t d = divisor;
    if (d <= 9774)
        return {1, static_cast<std::uint16_t>((d * 400000U + 29829U) / 59659U - 1)};
    return {8, static_cast<std::uint16_t>((d * 50000U + 29829U) / 59659U - 1)};
}

double arduino_played_hz(const Timer1Tone& tone)
{
    return kArduinoCpuHz / (2.0 * (tone.top + 1.0) * tone.prescaler);
}

double arduino_worst_cents()
{
    double worst = 0;
    for (std::int32_t hz = kLowestHz; hz <= kHighestHz; ++hz) {
        auto divisor = static_cast<std::uint16_t>(kPcTimerHz / static_cast<std::uint32_t>(hz));
        double pc_hz = static_cast<double>(kPcTimerHz) / divisor;
        worst = std::max(worst, std::abs(cents_between(arduino_played_hz(arduino_tone_for(divisor)), pc_hz)));
    }
    return worst;
}

std::string arduino_cents_text(double cents)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::ceil(cents * 100) / 100);
    return text;
}

std::string arduino_float_literal(float value)
{
    std::string literal = shortest_float(value);
    if (literal.find_first_of(".e") == std::string::npos)
        literal += ".0";
    return literal + "f";
}

std::string arduino_sketch_text(const ArduinoSketch& sketch)
{
    std::string text;
    for (const std::string& line : sketch.heading)
        text += line.empty() ? "//\n" : "// " + line + "\n";
    text += "//\n"
            "// Pitches: Timer1 toggles the pin at the PC speaker's 1193180 / divisor Hz to within\n"
            "// " +
            arduino_cents_text(arduino_worst_cents()) +
            " cents (the worst of all frequencies 37 to 32767 Hz at 16 MHz). Lengths: every\n"
            "// note ends on the 2 us count nearest below its exact moment, counted from the first\n"
            "// note's start by Timer2 with the remainder carried, so a long sweep does not drift.\n";
    text += "\n// The buzzer's pin; 9 and 10 toggle in hardware.\n";
    text += "#define BUZZER_PIN " + std::to_string(sketch.pin) + "\n";
    if (!sketch.constants.empty()) {
        text += "\n";
        for (const SketchConstant& constant : sketch.constants) {
            std::string note = constant.note;
            for (std::size_t at = note.find('\n'); at != std::string::npos; at = note.find('\n', at + 1))
                note.insert(at + 1, "// ");
            text += (note.empty() ? "" : "// " + note + "\n") + constant.type + " " + constant.name + " = " +
                    constant.value + ";\n";
        }
    }
    text += "\n// ---- The player: the same in every sketch. ----";
    text += kPlayer;
    text += "// ---- The effect. ----\n";
    if (!sketch.helpers.empty())
        text += sketch.helpers;
    text += "\nvoid setup()\n{\n  pc_begin();\n}\n\nvoid loop()\n{\n";
    for (const std::string& line : sketch.loop_body)
        text += line.empty() ? "\n" : "  " + line + "\n";
    text += "}\n";
    return text;
}

} // namespace brimtone
