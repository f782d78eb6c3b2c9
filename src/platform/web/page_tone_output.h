// The speaker on the page: each divisor change handed to the page script, which stamps it on the
// audio context's clock for the worklet that renders the square wave a fixed lag behind the
// program. Until the first key or click lets the page start its audio, nothing sounds.
#pragma once

#include "console/clock.h"
#include "console/tone_output.h"

namespace brimtone {

class PageToneOutput final : public ToneOutput {
public:
    explicit PageToneOutput(Clock& clock);

    void schedule(SpeakerChange change) override;
    // While the worklet has yet to render the moment: it runs the lag behind the clock, less
    // what the audio output holds.
    bool still_ahead(TimerClocks at) const override;
    // Until the page has started its audio, and when the browser refused it.
    bool silent() const override;

private:
    Clock& clock_;
};

} // namespace brimtone
