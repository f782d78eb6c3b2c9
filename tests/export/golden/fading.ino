// Fading effect: start 4000, ending 100, fall rate .03, 1 cycle.
// Printed by: brimtone-render --effect F --values '4000,100,.03' --cycles 1 --as arduino
// For an Arduino Uno (ATmega328P, 16 MHz) with a piezo buzzer from BUZZER_PIN to GND.
// In the Arduino IDE: save it as fading/fading.ino, choose the Uno, upload.
// It plays its cycles once from reset, then falls silent and sleeps. A sound that Sound
// refuses (after a constant is changed) is reported on the serial port at 9600 baud and
// stops it. This run's pitches sound within 3.23 cents of the PC's.
//
// Pitches: Timer1 toggles the pin at the PC speaker's 1193180 / divisor Hz to within
// 3.23 cents (the worst of all frequencies 37 to 32767 Hz at 16 MHz). Lengths: every
// note ends on the 2 us count nearest below its exact moment, counted from the first
// note's start by Timer2 with the remainder carried, so a long sweep does not drift.

// The buzzer's pin; 9 and 10 toggle in hardware.
#define BUZZER_PIN 8

const int kStartHz = 4000;
const int kEndingHz = 100;
const int kFallStepHz = -150;
// 0.03 clock ticks as entered, as Sound plays it: 1 fast tick, 1.716 ms
const float kFallTicks = 0.03f;
const int kClickBelowHz = 200;
const int kClickHz = 30000;
// 0.1 clock tick, as Sound plays it: 3 fast ticks, 5.149 ms
const float kClickTicks = 0.1f;
// Sleep 1 as the screen pauses (18 clock ticks from the last note queued): 981.793 ms of silence;
// in timer clocks, 1193180 a second
const unsigned long kPauseClocks = 1171456UL;
const int kCycles = 1;

// ---- The player: the same in every sketch. ----
// ---- The effect. ----

void setup()
{
  pc_begin();
}

void loop()
{
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    for (long f = kStartHz; f >= kEndingHz; f += kFallStepHz) {
      pc_sound(f, kFallTicks);
      pc_sound(lrintf((float)f / 2 + 37), kFallTicks);
      pc_sound(lrintf((float)f / 3 + 37), kFallTicks);
      if (f < kClickBelowHz)
        pc_sound(kClickHz, kClickTicks);
    }
    pc_pause_clocks(kPauseClocks);
  }
  pc_end();
}
