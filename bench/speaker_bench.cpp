// How late the PC speaker output writes each divisor change after its moment: the real tone queue
// on the real clock plays sweeps as the effect screens do into a stand-in device (a regular file),
// whose events carry the moment each was written. Prints the median, p99 and worst lateness, and
// the lateness at the start and the end of a long sweep (drift).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/sound.h"
#include "platform/speaker/speaker_tone_output.h"
#include "platform/time/monotonic_clock.h"
#include "support/speaker_events.h"

namespace {

using namespace brimtone;
using namespace brimtone::testing;

struct Run {
    const char* name;
    int lowest_hz;
    int highest_hz;
    float note_ticks;
};

double at_fraction(const std::vector<std::int64_t>& sorted, double fraction)
{
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return static_cast<double>(sorted[index]) / 1000.0;
}

bool measure(const Run& run)
{
    char name[] = "/tmp/brimtone-speaker-bench-XXXXXX";
    close(mkstemp(name));
    MonotonicClock clock;
    std::vector<SpeakerChange> timeline;
    {
        std::string why;
        auto output = open_speaker_output(name, why);
        if (!output) {
            std::printf("%s: %s\n", run.name, why.c_str());
            return false;
        }
        RecordingToneOutput recording(*output);
        Speaker speaker(clock, recording);
        for (int freq_hz = run.lowest_hz; freq_hz <= run.highest_hz; ++freq_hz)
            speaker.sound(static_cast<std::int16_t>(freq_hz), run.note_ticks, [] {});
        clock.sleep_until(speaker.idle_at() + kFastTickClocks);
        timeline = recording.timeline();
    }
    std::string why;
    const std::vector<ChangeLateness> lined = line_up(timeline, read_speaker_events(name), why);
    unlink(name);
    if (lined.empty()) {
        std::printf("%s: %s\n", run.name, why.c_str());
        return false;
    }
    std::vector<std::int64_t> late;
    for (const ChangeLateness& change : lined)
        late.push_back(change.late_ns);
    const std::size_t tenth = late.size() / 10;
    std::vector<std::int64_t> first(late.begin(), late.begin() + static_cast<std::ptrdiff_t>(tenth));
    std::vector<std::int64_t> last(late.end() - static_cast<std::ptrdiff_t>(tenth), late.end());
    std::sort(late.begin(), late.end());
    std::sort(first.begin(), first.end());
    std::sort(last.begin(), last.end());
    const double seconds =
        static_cast<double>(lined.back().change.at - lined.front().change.at) / static_cast<double>(kTimerHz);
    std::printf("%-28s %6zu changes over %5.1f s: late median %7.1f us, p99 %7.1f us, worst %8.1f us; "
                "median of first tenth %6.1f us, of last tenth %6.1f us\n",
                run.name, late.size(), seconds, at_fraction(late, 0.5), at_fraction(late, 0.99),
                at_fraction(late, 1.0), at_fraction(first, 0.5), at_fraction(last, 0.5));
    return true;
}

} // namespace

int main()
{
    const Run runs[] = {
        {"sweep, 3 fast ticks a note", 500, 2441, 0.07f},
        {"sweep, 1 fast tick a note", 500, 6327, 0.03f},
        {"sweep, 16 fast ticks a note", 500, 863, 0.5f},
    };
    bool all = true;
    for (const Run& run : runs)
        all = measure(run) && all;
    return all ? EXIT_SUCCESS : EXIT_FAILURE;
}
