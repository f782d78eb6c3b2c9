// The speaker when no sound device could be opened: the program runs and times its tones all the
// same, and only the sound itself is missing.
#pragma once

#include "console/tone_output.h"

namespace brimtone {

class SilentToneOutput final : public ToneOutput {
public:
    void schedule(SpeakerChange change) override;
    bool silent() const override;
    std::string end_note() const override;
};

} // namespace brimtone
