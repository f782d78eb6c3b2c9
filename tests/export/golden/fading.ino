// Fading effect: start 4000, ending 100, fall rate .03, 1 cycle.
// Printed by: brimtone-render --effect F --values '4000,100,.03' --cycles 1 --as arduino
// For an Arduino Uno (ATmega328P, 16 MHz) with a piezo buzzer from BUZZER_PIN to GND.
// In the Arduino IDE: save it as fading/fading.ino, choose the Uno, upload.
// The effect is fading_effect(), one cycle, which loop() calls; in a sketch of your own
// call it as loop() does, with the constants and the player above it. A sound that Sound
// refuses (after a constant is changed) is reported on the serial port at 9600 baud and
// stops it. This run's pitches sound within 3.23 cents of the PC's.
//
// Pitches: Timer1 toggles the pin at the PC speaker's 1193180 / divisor Hz to within
// 3.23 cents (the worst of all frequencies 37 to 32767 Hz at 16 MHz); a new pitch takes
// over the running half cycle, as the PC's speaker does. Lengths: every note ends on
// the 2 us count nearest below its exact moment, counted by Timer2 with the remainder
// carried, so a long sweep does not drift. Timer0, millis() and delay() are yours.

// The buzzer's pin. Timer1 toggles 9 and 10 itself; any other pin is toggled by its
// interrupt, which Timer0's (millis()) may hold up by a few microseconds.
#define BUZZER_PIN 9

const int kStartHz = 4000;
const int kEndingHz = 100;
const int kFallStepHz = -150;
// 0.03 clock ticks as entered, as Sound plays it: 1 fast tick, 1.716 ms
const float kFallTicks = 0.03f;
const int kClickBelowHz = 200;
const int kClickHz = 30000;
// 0.1 clock tick, as Sound plays it: 3 fast ticks, 5.149 ms
const float kClickTicks = 0.1f;
// Sleep 1 as the screen pauses: 18 clock ticks from the call,
// in timer clocks, 1193180 a second
const unsigned long kPauseClocks = 1179648UL;
const int kCycles = 1;

// ---- The player: the same in every sketch; copy it with the effect. ----
// pc_begin()                   in setup(): takes Timer1 and Timer2 (so analogWrite() on
//                              pins 3, 9, 10 and 11 and tone() are out).
// pc_sound(freq_hz, ticks)     Sound: queues a note of freq_hz (37 to 32767; 0 a rest)
//                              for ticks clock ticks after the queued ones, and returns
//                              while it sounds (waiting while two notes wait, or the
//                              sounding one has more than 1.7 ms left); 0 ticks cuts
//                              off what sounds and drops the queue.
// pc_sleep_clocks(clocks)      Sleep: waits clocks timer clocks (1193180 a second)
//                              from the call while the notes sound on.
// pc_drain()                   waits until every queued note has sounded.
// ---- The effect: one cycle of it. ----
void fading_effect()
{
  for (long f = kStartHz; f >= kEndingHz; f += kFallStepHz) {
    pc_sound(f, kFallTicks);
    pc_sound(lrintf((float)f / 2 + 37), kFallTicks);
    pc_sound(lrintf((float)f / 3 + 37), kFallTicks);
    if (f < kClickBelowHz)
      pc_sound(kClickHz, kClickTicks);
  }
  pc_sleep_clocks(kPauseClocks);
}

void setup()
{
  pc_begin();
}

// The effect's cycles once after reset; then loop() returns at once, the last notes
// sounding on.
void loop()
{
  static int cycles_played = 0;
  if (cycles_played < kCycles) {
    fading_effect();
    ++cycles_played;
  }
}
