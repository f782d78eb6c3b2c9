// Hands the divisor changes to the page script.
#include "platform/web/page_tone_output.h"

#include <emscripten.h>

#include "platform/web/page_clock.h"

namespace brimtone {
namespace {

// The moment in whole timer clocks, which a double holds exactly for longer than any run.
EM_JS(void, page_schedule_change, (double at_clocks, int divisor),
      { Module.page.scheduleChange(at_clocks, divisor); });

// How long after the program's clock the worklet renders a moment, in milliseconds; 0 while the
// page's audio is not running.
EM_JS(double, page_audio_headroom_ms, (), { return Module.page.audioHeadroomMs(); });

} // namespace

PageToneOutput::PageToneOutput(Clock& clock) : clock_(clock) {}

void PageToneOutput::schedule(SpeakerChange change)
{
    page_schedule_change(static_cast<double>(change.at), change.divisor);
}

bool PageToneOutput::still_ahead(TimerClocks at) const
{
    const double headroom_ms = page_audio_headroom_ms();
    return headroom_ms > 0 && page_ms_of_clocks(at) > page_ms_of_clocks(clock_.now()) - headroom_ms;
}

bool PageToneOutput::silent() const { return page_audio_headroom_ms() <= 0; }

} // namespace brimtone
