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

// Builds the text of an Uno sketch and works out on the host how close its pitches come. In the
// sketch, pc_sound() turns a frequency and a length into Timer1 settings and Timer2 counts and
// queues the note; Timer2's interrupt takes notes from the queue and passes them to
// pc_sound_note(). pc_begin() has to run first, which the generated setup() sees to.
// arduino_tone_for() uses the same pitch formula as the player text, so the two must change
// together, or the accuracy printed in the sketch stops describing what it plays.
constexpr std::uint32_t kPcTimerHz = 1193180;
// pc_sound() refuses everything below this except 0, which is a rest. The accuracy scan therefore
// starts here.
constexpr std::int32_t kLowestHz = 37;
// The largest value of an int16_t, the type in which pc_sound() takes its frequency. It gives the
// smallest divisor, 1193180 / 32767 = 36.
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
#define PC_CLEAR_BITS (1 << COM1A1)
#define PC_MATCH_FLAG (1 << OCF1A)
#elif BUZZER_PIN == 10
#define PC_TOGGLE_BITS (1 << COM1B0)
#define PC_CLEAR_BITS (1 << COM1B1)
#define PC_MATCH_FLAG (1 << OCF1B)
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
  uint16_t top;          // Timer1's compare value
  uint8_t clock_select;  // Timer1's prescaler bits; 0 for silence
  int32_t length_counts; // Timer2 counts of 32 cycles
  // (top + 1) / (the note before's top + 1) in 65536ths: where the running half cycle stands in
  // the new note's counts.
  uint32_t carry;
};

// Sound lets the loop run two notes ahead of the one that sounds; a closing pause may add one.
const uint8_t kPcQueueSize = 4;
// Timer2 never counts a stretch shorter than this, so the interrupt has rewritten its compare
// value before the count reaches it.
const int32_t kPcShortestStep = 16;
// One fast tick, 2048 timer clocks, in Timer2 counts: 858 and 12578 59659ths.
const int32_t kPcFastTickCounts = 858;
const uint32_t kPcFastTickRemainder = 12578;
// The cycles from the second reading of Timer1's count to its setting when a new pitch takes
// over, as avr-gcc -Os compiles pc_sound_note(): the new pitch's time before its count is set.
const uint16_t kPcCarryCycles = 50;

static PcNote pc_queue[kPcQueueSize];
static volatile uint8_t pc_head = 0;
static volatile uint8_t pc_tail = 0;
static volatile uint8_t pc_idle = 1;
// Set while the note clock runs before the first note, or through a pause with nothing queued.
static volatile uint8_t pc_no_note = 0;
// Only the Timer2 interrupt touches these once the player runs.
static volatile int32_t pc_counts_left = 0;
static volatile int16_t pc_step = 0;
static uint16_t pc_top = 0;
static uint8_t pc_clock_select = 0;
// The fraction of a Timer2 count that the notes queued so far end past their last whole count,
// in 59659ths: carried on, so that note ends fall at the exact timer clocks' moments.
static uint32_t pc_clock_remainder = 0;
// The last note queued, which the next one takes over from.
static uint16_t pc_queued_top = 0;
static uint8_t pc_queued_clock_select = 0;

// Each 59659 timer clocks are exactly 25000 counts; the rest is carried in 59659ths.
static int32_t pc_counts_of(uint32_t timer_clocks, uint32_t* remainder)
{
  uint32_t part = (timer_clocks % 59659UL) * 25000UL + *remainder;
  *remainder = part % 59659UL;
  return (int32_t)((timer_clocks / 59659UL) * 25000UL + part / 59659UL);
}

static void pc_sound_off()
{
#if PC_TOGGLE_BITS != 0
  if (pc_clock_select != 0) {
    // Timer1's own output is left low by a match of its own a count away, so that the next
    // note's first toggle raises it.
    TCCR1A = PC_CLEAR_BITS;
    TIFR1 = PC_MATCH_FLAG;
    TCNT1 = OCR1A - 1;
    while (!(TIFR1 & PC_MATCH_FLAG)) {
    }
  }
#endif
  TCCR1A = 0;
  TCCR1B = 0;
  TIMSK1 = 0;
  PC_PORT &= ~PC_MASK;
  pc_clock_select = 0;
}

// Called with interrupts off.
static void pc_sound_note(PcNote note)
{
  const uint16_t top = note.top;
  const uint8_t clock_select = note.clock_select;
  // The same pitch again sounds on unbroken, as the PC's speaker does.
  if (clock_select == pc_clock_select && top == pc_top)
    return;
  if (clock_select == 0) {
    pc_sound_off();
    return;
  }
  uint16_t count;
  if (pc_clock_select == 0) {
    // From silence the wave starts high at once, as the PC's timer output does when its gate
    // opens: a software pin is raised here, Timer1's own output by a match a count away.
    OCR1A = top;
    OCR1B = top;
    TCCR1A = PC_TOGGLE_BITS;
#if PC_TOGGLE_BITS == 0
    PC_PORT |= PC_MASK;
    count = 0;
#else
    count = top - 1;
#endif
  } else {
    // A new pitch takes over the running half cycle where it stands, as the PC's speaker
    // does: a note shorter than half its period still moves the wave on.
    const uint8_t slower = clock_select == (1 << CS11) && pc_clock_select != (1 << CS11);
    const uint8_t faster = clock_select != (1 << CS11) && pc_clock_select == (1 << CS11);
    const uint16_t last = top - 16;
#if PC_TOGGLE_BITS == 0
    // A toggle the interrupt has not made yet is made here.
    if (TIFR1 & (1 << OCF1A))
      PC_PIN = PC_MASK;
#endif
    TIFR1 = 1 << OCF1A;
    uint16_t at = TCNT1;
    count = (uint16_t)(at * (uint16_t)(note.carry >> 16) +
                       (uint16_t)(((uint32_t)at * (uint16_t)note.carry) >> 16));
    count += clock_select == (1 << CS11) ? kPcCarryCycles / 8 : kPcCarryCycles;
    // Worked out while the old pitch runs on; what it counts meanwhile, the new one counts too,
    // in its own counts, and the few cycles to the setting of the counter below.
    asm volatile("" : "+r"(count) : : "memory");
    uint16_t ran = TCNT1 - at;
    TCCR1B = 1 << WGM12;
    if (TIFR1 & (1 << OCF1A)) {
      // It toggled meanwhile: a new half cycle has just begun.
      count = 0;
      ran = 0;
#if PC_TOGGLE_BITS == 0
      PC_PIN = PC_MASK;
#endif
    }
    if (slower)
      ran >>= 3;
    else if (faster)
      ran <<= 3;
    count += ran;
    if (count > last)
      count = last;
#if PC_TOGGLE_BITS != 0
    // Timer1 lets go of the pin, which keeps its level, while the counter is set.
    if (PC_PIN & PC_MASK)
      PC_PORT |= PC_MASK;
    else
      PC_PORT &= ~PC_MASK;
    TCCR1A = 0;
#endif
    OCR1A = top;
    OCR1B = top;
  }
  TCCR1B = (1 << WGM12) | clock_select;
  TCNT1 = count;
  TIFR1 = 1 << OCF1A;
  TCCR1A = PC_TOGGLE_BITS;
#if PC_TOGGLE_BITS == 0
  TIMSK1 = 1 << OCIE1A;
#endif
  pc_top = top;
  pc_clock_select = clock_select;
}

#if PC_TOGGLE_BITS == 0
ISR(TIMER1_COMPA_vect)
{
  PC_PIN = PC_MASK;
}
#endif

static void pc_next_step()
{
  int32_t left = pc_counts_left;
  int32_t step = left >= 256 + kPcShortestStep ? 256
                 : left > 256                  ? left - kPcShortestStep
                 : left >= kPcShortestStep     ? left
                                               : kPcShortestStep;
  OCR2A = (uint8_t)(step - 1);
  pc_step = (int16_t)step;
}

// Counts the current note down in steps of at most 256 counts and starts the next one at the
// compare match where the count is used up. Interrupts stay open (Timer0's for millis(), the
// pin's toggling) but while a note changes.
ISR(TIMER2_COMPA_vect, ISR_NOBLOCK)
{
  pc_counts_left -= pc_step;
  if (pc_counts_left <= 0) {
    cli();
    uint8_t head = pc_head;
    if (head == pc_tail) {
      pc_sound_off();
      TCCR2B = 0;
      pc_no_note = 0;
      pc_idle = 1;
      sei();
      return;
    }
    const PcNote& next = pc_queue[head % kPcQueueSize];
    pc_sound_note(next);
    pc_counts_left += next.length_counts;
    pc_head = head + 1;
    pc_no_note = 0;
    sei();
  }
  pc_next_step();
}

// Counts since the last compare match of Timer2; called with interrupts off.
static int32_t pc_counts_done()
{
  uint8_t count = TCNT2;
  if (TIFR2 & (1 << OCF2A))
    return pc_step + TCNT2;
  return count;
}

// What the sounding note has still to play, in counts; 0 while none sounds.
static int32_t pc_note_left()
{
  cli();
  int32_t left = pc_idle || pc_no_note ? 0 : pc_counts_left - pc_counts_done();
  sei();
  return left;
}

// What the queue has still to play, the sounding note's rest and the queued notes, in counts.
static int32_t pc_queue_left()
{
  cli();
  int32_t left = 0;
  if (!pc_idle) {
    left = pc_counts_left - pc_counts_done();
    for (uint8_t i = pc_head; i != pc_tail; ++i)
      left += pc_queue[i % kPcQueueSize].length_counts;
  }
  sei();
  return left;
}

// Starts the note clock from idle: `lead_counts` before the first queued note (or before it
// stops again, when none is queued). Called with interrupts off.
static void pc_start_clock(int32_t lead_counts)
{
  pc_idle = 0;
  pc_no_note = 1;
  pc_counts_left = lead_counts;
  TCNT2 = 0;
  pc_next_step();
  TIFR2 = 1 << OCF2A;
  TCCR2B = (1 << CS21) | (1 << CS20); // 32 cycles a count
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

// Cuts off the sounding note and forgets the queued ones, as Sound does for 0 ticks.
static void pc_stop()
{
  cli();
  TCCR2B = 0;
  pc_head = pc_tail;
  pc_sound_off();
  pc_no_note = 0;
  pc_idle = 1;
  sei();
  pc_queued_clock_select = 0;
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
// clock ticks, after the notes already queued; 0 Hz is a rest. It waits as Sound waits: while two
// notes wait, or the sounding one has more than a fast tick left. Its arithmetic is done before
// the wait, so that the note is queued, or the next call made, the moment the wait is over.
void pc_sound(int16_t freq_hz, float duration_ticks)
{
  if (pc_idle) {
    // From idle the note clock starts at the call and the note begins a fast tick later, as the
    // PC's player begins at its next fast tick; a call that queues nothing stops it again.
    cli();
    pc_clock_remainder = kPcFastTickRemainder;
    pc_start_clock(kPcFastTickCounts);
    sei();
    pc_queued_clock_select = 0;
  }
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
  if (length == 0) {
    if (pc_no_note && pc_head == pc_tail)
      pc_stop();
    return;
  }
  const bool refused = freq_hz != 0 && freq_hz < 37;
  PcNote note = {0, 0, 0, 0};
  if (freq_hz != 0 && !refused) {
    uint32_t divisor = 1193180UL / (uint16_t)freq_hz;
    // Half a period of 1193180 / divisor Hz is divisor * 400000 / 59659 cycles.
    if (divisor <= 9774) {
      note.top = (uint16_t)((divisor * 400000UL + 29829UL) / 59659UL - 1);
      note.clock_select = 1 << CS10;
    } else {
      note.top = (uint16_t)((divisor * 50000UL + 29829UL) / 59659UL - 1);
      note.clock_select = 1 << CS11;
    }
    if (pc_queued_clock_select != 0)
      note.carry = ((uint32_t)(note.top + 1) << 16) / (uint32_t)(pc_queued_top + 1);
  }
  uint32_t remainder = pc_clock_remainder;
  note.length_counts = pc_counts_of((uint32_t)length * 2048UL, &remainder);
  while ((uint8_t)(pc_tail - pc_head) >= 2 || pc_note_left() > kPcFastTickCounts) {
  }
  if (refused)
    pc_refuse("Illegal function call", freq_hz);
  cli();
  // Where the loop fell behind and the queue ran dry, the note starts as from idle.
  if (pc_idle)
    pc_start_clock(kPcFastTickCounts);
  pc_clock_remainder = remainder;
  pc_queue[pc_tail % kPcQueueSize] = note;
  pc_tail = pc_tail + 1;
  sei();
  pc_queued_top = note.top;
  pc_queued_clock_select = note.clock_select;
}

// Queues `rest_counts` of silence after the queued notes, then waits until they have sounded and
// the player is idle.
static void pc_wait_out(int32_t rest_counts)
{
  cli();
  if (pc_idle) {
    if (rest_counts > 0)
      pc_start_clock(rest_counts);
  } else if (rest_counts > 0) {
    PcNote rest = {0, 0, rest_counts, 0};
    pc_queue[pc_tail % kPcQueueSize] = rest;
    pc_tail = pc_tail + 1;
  }
  sei();
  pc_queued_clock_select = 0;
  while (!pc_idle) {
  }
}

// Sleep: waits timer_clocks timer clocks (1193180 a second) from the call while the queued notes
// sound on; where they end sooner, silence follows them up to the pause's end, where the player
// stops, as the PC's does.
void pc_sleep_clocks(uint32_t timer_clocks)
{
  int32_t left = pc_queue_left();
  uint32_t remainder = 0;
  int32_t counts = pc_counts_of(timer_clocks, &remainder);
  if (counts <= left) {
    while (pc_queue_left() > left - counts) {
    }
    return;
  }
  pc_wait_out(counts - left);
}

// Waits until every queued note has sounded.
void pc_drain()
{
  pc_wait_out(0);
}

// Takes Timer1 and Timer2 for the player. Timer0, and with it millis() and delay(), runs on:
// Timer1 toggles pins 9 and 10 itself, so its interrupt cannot make their pitch waver.
void pc_begin()
{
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

// There are 1200 cents to an octave, so 880 against 440 gives 1200, and a pitch below the
// reference gives a negative number. Both frequencies must be above 0.
double cents_between(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

} // namespace

// Returns the reason a pin cannot be used, or nothing if it can. The pins accepted here are the
// ones for which the player's preprocessor tests choose a port: 2 to 7 on port D, 8 to 13 on port
// B and 14 to 19 on port C. If the two ranges drift apart, a pin accepted here stops the sketch
// from compiling.
std::optional<std::string> arduino_pin_problem(int pin)
{
    // These two have a message of their own because they do exist on the board: pc_refuse() sends
    // its report through the serial port on them.
    if (pin == 0 || pin == 1)
        return "pin " + std::to_string(pin) + " is the serial port the sketch reports a refused sound on";
    // Negative numbers are caught here as well, so callers can pass an unchecked number.
    if (pin < 0 || pin > 19)
        return "an Uno has no pin " + std::to_string(pin) + " (2 to 19 can drive a buzzer)";
    return std::nullopt;
}

// Gives the Timer1 prescaler and compare value for a PC timer divisor. Timer1 toggles the pin once
// every top + 1 counts, which is half a period: 16000000 * divisor / (2 * 1193180) cycles, or
// divisor * 400000 / 59659 after cancelling. The divisor must not be 0, as there would be no count
// left to subtract 1 from and the result would wrap to 65535.
Timer1Tone arduino_tone_for(std::uint16_t divisor)
{
    // The products below need all 32 unsigned bits: 9774 * 400000 is 3909600000, more than a
    // signed int holds.
    std::uint32_t d = divisor;
    // 9774 is the last divisor whose half period fits 16 bits without prescaling: it gives 65532
    // counts and a top of 65531, while 9775 would give 65539 counts. Adding 29829, half of 59659,
    // rounds to the nearest count, and the 1 comes off because the timer counts from 0. For 440 Hz
    // the divisor is 2711, the half period 18177 counts and the top 18176.
    if (d <= 9774)
        return {1, static_cast<std::uint16_t>((d * 400000U + 29829U) / 59659U - 1)};
    // The timer runs at an eighth of the clock here, so the factor is an eighth of 400000. The
    // lowest pitch, 37 Hz, has the divisor 32248 and gets 27027 counts, a top of 27026.
    return {8, static_cast<std::uint16_t>((d * 50000U + 29829U) / 59659U - 1)};
}

// Reverses arduino_tone_for(): from the settings back to the frequency they sound, with the
// rounding of the top included.
double arduino_played_hz(const Timer1Tone& tone)
{
    // The 2 is there because a period takes two toggles. Adding 1.0 moves the sum to double, so a
    // top of 65535 cannot overflow. A top of 18176 without prescaling gives 440.117 Hz, where the
    // PC sounds 440.125.
    return kArduinoCpuHz / (2.0 * (tone.top + 1.0) * tone.prescaler);
}

// Tries every whole frequency the player accepts, 32731 of them, and keeps the largest error.
// arduino_sketch_text() calls it for each sketch, so the printed figure follows the formula when
// that is changed.
double arduino_worst_cents()
{
    double worst = 0;
    for (std::int32_t hz = kLowestHz; hz <= kHighestHz; ++hz) {
        // The division drops the fraction, just as pc_sound() does. The largest result is 32248,
        // so the narrowing loses nothing.
        auto divisor = static_cast<std::uint16_t>(kPcTimerHz / static_cast<std::uint32_t>(hz));
        // The reference is the pitch of the whole divisor. For 440 Hz that is 1193180 / 2711 =
        // 440.125 Hz, so the PC's own deviation from the requested frequency is not charged to the
        // sketch.
        double pc_hz = static_cast<double>(kPcTimerHz) / divisor;
        // High notes are the coarse ones, because a rounding of up to half a count weighs more in
        // a short half period. Divisor 36 needs 241.37 cycles and gets 241, about 2.7 cents sharp.
        worst = std::max(worst, std::abs(cents_between(arduino_played_hz(arduino_tone_for(divisor)), pc_hz)));
    }
    return worst;
}

std::string arduino_cents_text(double cents)
{
    char text[32];
    // snprintf() is given the size of the buffer, so a very large number would be cut short and
    // not written past the end.
    std::snprintf(text, sizeof text, "%.2f", std::ceil(cents * 100) / 100);
    return text;
}

// Spells a float as a C++ literal for the sketch's constants. The value has to be finite, since an
// infinity or a NaN has no such spelling.
std::string arduino_float_literal(float value)
{
    std::string literal = shortest_float(value);
    // A suffix needs a point or an exponent before it: "2f" does not compile, so "2" becomes
    // "2.0f". "0.07" and "1e-05" only get the f.
    if (literal.find_first_of(".e") == std::string::npos)
        literal += ".0";
    return literal + "f";
}

// Joins the parts in an order the compiler depends on. The pin's macro comes before the player,
// which tests it; the helpers and the effect come after it, because they use its functions and the
// headers it includes; loop() comes last, as it calls the effect. The constants can stand before
// the headers so long as their types are built-in ones. Empty parts are left out together with
// their blank lines.
std::string arduino_sketch_text(const ArduinoSketch& sketch)
{
    std::string text;
    // An empty heading line becomes a bare comment sign, so the block stays unbroken and has no
    // space at the end of the line.
    for (const std::string& line : sketch.heading)
        text += line.empty() ? "//\n" : "// " + line + "\n";
    // The bare comment sign joins this paragraph to the heading. Its figure covers all the
    // frequencies the player accepts, unlike the one print_arduino() puts in the heading, which
    // covers only the pitches of the run.
    text += "//\n"
            "// Pitches: Timer1 toggles the pin at the PC speaker's 1193180 / divisor Hz to within\n"
            "// " +
            arduino_cents_text(arduino_worst_cents()) +
            " cents (the worst of all frequencies 37 to 32767 Hz at 16 MHz); a new pitch takes\n"
            "// over the running half cycle, as the PC's speaker does. Lengths: every note ends on\n"
            "// the 2 us count nearest below its exact moment, counted by Timer2 with the remainder\n"
            "// carried, so a long sweep does not drift. Timer0, millis() and delay() are yours.\n";
    text += "\n// The buzzer's pin. Timer1 toggles 9 and 10 itself; any other pin is toggled by its\n"
            "// interrupt, which Timer0's (millis()) may hold up by a few microseconds.\n";
    // This has to be a macro and not a const int, because the player selects its port and timer
    // output with #if, and the preprocessor cannot see the value of a variable.
    text += "#define BUZZER_PIN " + std::to_string(sketch.pin) + "\n";
    if (!sketch.constants.empty()) {
        text += "\n";
        for (const SketchConstant& constant : sketch.constants) {
            // Copied because the loop below edits the text, while the sketch is const.
            std::string note = constant.note;
            // Each further line of a note needs its own comment signs, or the compiler would read
            // it as code. The search resumes just behind the line break it has handled, so none is
            // found twice: two lines "a" and "b" become "a" and "// b", and the first gets its
            // signs below.
            for (std::size_t at = note.find('\n'); at != std::string::npos; at = note.find('\n', at + 1))
                note.insert(at + 1, "// ");
            // The parentheses matter: + binds tighter than ?:, so without them a constant that has
            // no note would lose its declaration too.
            text += (note.empty() ? "" : "// " + note + "\n") + constant.type + " " + constant.name + " = " +
                    constant.value + ";\n";
        }
    }
    // These lengths reach Timer2 in whole counts. For 0.07 tick, 22 * 0.07 = 1.54 rounds to 2, and
    // half of that added makes 3 fast ticks, or 6144 timer clocks. From idle the remainder starts
    // at 12578, so the first such note gets 2574 counts and leaves 50312 over; the next gets 2575
    // and leaves 28387. Setting the remainder back for each note would drop that extra count and
    // let a long sweep run fast.
    text += "\n// ---- The player: the same in every sketch; copy it with the effect. ----\n"
            "// pc_begin()                   in setup(): takes Timer1 and Timer2 (so analogWrite() on\n"
            "//                              pins 3, 9, 10 and 11 and tone() are out).\n"
            "// pc_sound(freq_hz, ticks)     Sound: queues a note of freq_hz (37 to 32767; 0 a rest)\n"
            "//                              for ticks clock ticks after the queued ones, and returns\n"
            "//                              while it sounds (waiting while two notes wait, or the\n"
            "//                              sounding one has more than 1.7 ms left); 0 ticks cuts\n"
            "//                              off what sounds and drops the queue.\n"
            "// pc_sleep_clocks(clocks)      Sleep: waits clocks timer clocks (1193180 a second)\n"
            "//                              from the call while the notes sound on.\n"
            "// pc_drain()                   waits until every queued note has sounded.";
    // The player's text begins with a line break, and that break ends the last comment line above;
    // without it the first #include would be part of the comment. Inside the player, pc_head and
    // pc_tail run on freely as 8-bit numbers and are reduced modulo the queue size only when used
    // as an index. The size must therefore divide 256, as 4 does, or the index would jump when
    // they wrap from 255 to 0. Their difference is the number of notes waiting, across the wrap as
    // well.
    text += kPlayer;
    // Helpers go in as they are, so their text has to bring its own line breaks at both ends.
    if (!sketch.helpers.empty())
        text += sketch.helpers;
    // The effect comes after the helpers it may call. The Arduino IDE writes prototypes by itself,
    // but with avr-gcc alone a function has to be declared before its first use.
    if (!sketch.effect.empty())
        text += "\n" + sketch.effect;
    // pc_begin() enables the Timer2 interrupt that takes notes off the queue and sets the player
    // idle at the end. A sketch that skipped it would hang in the first wait, since pc_sound(),
    // pc_sleep_clocks() and pc_drain() spin until that interrupt has moved things on.
    text += "\nvoid setup()\n{\n  pc_begin();\n}\n\n";
    // With no note given, loop() simply follows the blank line after setup().
    for (const std::string& line : sketch.loop_note)
        text += "// " + line + "\n";
    text += "void loop()\n{\n";
    // The two spaces for the body of loop() are added here, so callers pass lines indented only
    // relative to one another, as print_arduino() does for the lines within its "if". Empty lines
    // stay empty.
    for (const std::string& line : sketch.loop_body)
        text += line.empty() ? "\n" : "  " + line + "\n";
    text += "}\n";
    return text;
}

} // namespace brimtone
