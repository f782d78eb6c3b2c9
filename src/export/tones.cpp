// The neutral form: one line per tone or rest, in timer clocks, with the divisor and its pitch.
#include <cstdio>

#include "export/formats.h"

namespace brimtone {

std::string print_tones(const ExportedEffect& exported)
{
    std::string text = "start_clocks,length_clocks,divisor,pitch_hz\n";
    char line[96];
    for (const ScheduledTone& tone : exported.schedule.tones) {
        const double pitch_hz = tone.divisor == 0 ? 0.0 : static_cast<double>(kTimerHz) / tone.divisor;
        std::snprintf(line, sizeof line, "%lld,%lld,%u,%.3f\n", static_cast<long long>(tone.start),
                      static_cast<long long>(tone.length), unsigned{tone.divisor}, pitch_hz);
        text += line;
    }
    return text;
}

} // namespace brimtone
