/*
 * Turns a sketch into ATmega328P firmware: it writes the sketch text and a fixed shim into one
 * folder, then compiles and links both with a single compiler command. The shim supplies main()
 * and the timer setup, and the sketch supplies the setup() and loop() that main() calls. The
 * result carries the ELF's path on success or the command's output on failure, with the other
 * field left empty.
 */
#include "avr/sketch_build.h"

#include <fstream>
#include <iterator>

#include "support/command_run.h"

namespace brimtone {
namespace {

// What the Arduino core's init() leaves behind for setup(): Timer1 and Timer2 in its PWM modes and
// Timer0 interrupting every 1024 cycles for millis(), which go on as the core's do.
constexpr const char* kCoreShim = R"shim(
#include <avr/interrupt.h>
#include <avr/io.h>
void setup();
void loop();
static volatile unsigned long shim_millis;
static volatile unsigned char shim_fraction;
// 1.024 ms an overflow: a millisecond and 3/125 of one.
ISR(TIMER0_OVF_vect)
{
  unsigned long m = shim_millis + 1;
  unsigned char f = shim_fraction + 3;
  if (f >= 125) {
    f -= 125;
    ++m;
  }
  shim_fraction = f;
  shim_millis = m;
}
unsigned long millis()
{
  unsigned char s = SREG;
  cli();
  unsigned long m = shim_millis;
  SREG = s;
  return m;
}
void delay(unsigned long ms)
{
  unsigned long start = millis();
  while (millis() - start < ms) {
  }
}
int main()
{
  sei();
  TCCR0A = (1 << WGM01) | (1 << WGM00);
  TCCR0B = (1 << CS01) | (1 << CS00);
  TIMSK0 = 1 << TOIE0;
  TCCR1B = (1 << CS11) | (1 << CS10);
  TCCR1A = 1 << WGM10;
  TCCR2B = 1 << CS22;
  TCCR2A = 1 << WGM20;
  setup();
  for (;;)
    loop();
}
)shim";

} // namespace

bool have_avr_compiler() { return !std::string(BRIMTONE_AVR_GXX).empty(); }

SketchBuild build_sketch(const std::string& text, const std::filesystem::path& folder,
                         const std::string& name)
{
    const std::filesystem::path sketch = folder / (name + ".ino");
    const std::filesystem::path shim = folder / "shim.cpp";
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the compiler reads them.
    std::ofstream(sketch) << text;
    std::ofstream(shim) << kCoreShim;
    const std::string elf = (folder / (name + ".elf")).string();
    // The .ino suffix does not tell the compiler the language, so -x c++ names it, and -x none
    // lets shim.cpp go by its suffix again.
    testing::CommandResult run = testing::run_command(
        {BRIMTONE_AVR_GXX, "-mmcu=atmega328p", "-DF_CPU=16000000UL", "-Os", "-std=gnu++11", "-Wall",
         "-Wextra", "-Werror", "-x", "c++", sketch.string(), "-x", "none", shim.string(), "-o", elf});
    if (run.status != 0)
        return {{}, run.out + run.errors};
    return {elf, {}};
}

} // namespace brimtone
