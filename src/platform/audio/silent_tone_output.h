// The speaker when no sound device could be opened: the program runs and times its tones all the
// same, and only the sound itself is missing.
#pragma once

#include "console/tone_output.h"

namespace brimtone {

class SilentToneOutput final : public ToneOutput {
public:
    enum class Why {
        no_device,
        // A sound server took the connection and never answered: nothing more is asked of it.
        server_unanswered,
    };
    explicit SilentToneOutput(Why why = Why::no_device) : why_(why) {}

    void schedule(SpeakerChange change) override;
    bool silent() const override;
    std::string end_note() const override;

private:
    Why why_ = Why::no_device;
};

} // namespace brimtone
