#include "effect_player.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/tone_output.h"
#include "platform/audio/tone_output_factory.h"
#include "platform/process/signals.h"
#include "platform/time/monotonic_clock.h"

namespace brimtone {
namespace {

// The first tone is set this far ahead, so that a resting stream is awake for its start.
constexpr TimerClocks kLeadClocks = kTimerHz * 20 / 1000;
// Changes are handed to the output this far ahead of their moment: far enough that a late wake
// leaves no gap, near enough that the output's ring never fills.
constexpr TimerClocks kAheadClocks = kTimerHz * 50 / 1000;
// The longest the player sleeps at a time. A signal may be taken by one of the sound library's
// threads and then wakes no sleep here, so this bounds how late a Ctrl+C cuts the sound off.
constexpr TimerClocks kLongestSleepClocks = kTimerHz * 5 / 1000;
constexpr TimerClocks kProgressEveryClocks = kTimerHz / 10;

class ProgressLine {
public:
    ProgressLine(std::FILE* out, TimerClocks total, int cycles) : out_(out), total_(total), cycles_(cycles) {}

    void show(TimerClocks played)
    {
        if (out_ == nullptr)
            return;
        played = std::clamp<TimerClocks>(played, 0, total_);
        const TimerClocks cycle_length = std::max<TimerClocks>(total_ / cycles_, 1);
        const int cycle = static_cast<int>(std::min<TimerClocks>(played / cycle_length, cycles_ - 1)) + 1;
        char line[96];
        const int length = std::snprintf(line, sizeof line, "\rcycle %d of %d, %.1f s of %.1f s", cycle,
                                         cycles_, seconds(played), seconds(total_));
        // Blanks over what a longer line before left.
        std::fprintf(out_, "%s%*s", line, std::max(shown_ - length, 0), "");
        std::fflush(out_);
        shown_ = length;
    }
    void finish()
    {
        if (out_ != nullptr && shown_ > 0)
            std::fputc('\n', out_);
    }

private:
    static double seconds(TimerClocks clocks) { return static_cast<double>(clocks) / kTimerHz; }

    std::FILE* out_;
    TimerClocks total_;
    int cycles_;
    int shown_ = 0;
};

} // namespace

int play_effect(const ExportedEffect& exported, std::FILE* progress)
{
    Signals signals;
    signals.install();
    MonotonicClock clock;
    std::unique_ptr<ToneOutput> output = open_tone_output(clock, signals.output_suspended());
    if (output->silent()) {
        std::fputs("brimtone-render: no sound output could be opened: no PulseAudio server answered and SDL "
                   "found no audio device\n",
                   stderr);
        return 1;
    }

    const std::vector<SpeakerChange> changes = speaker_changes(exported.schedule);
    const TimerClocks total = schedule_end(exported.schedule);
    ProgressLine line(progress, total, exported.cycles);
    const TimerClocks origin = clock.now() + kLeadClocks;
    std::size_t next = 0;
    TimerClocks next_progress = origin;
    for (;;) {
        const TimerClocks now = clock.now();
        if (signals.termination_signal() != 0) {
            output->schedule({now, 0});
            break;
        }
        for (; next < changes.size() && origin + changes[next].at <= now + kAheadClocks; ++next)
            output->schedule({std::max(origin + changes[next].at, now), changes[next].divisor});
        if (now >= next_progress) {
            line.show(now - origin);
            next_progress = now + kProgressEveryClocks;
        }
        if (next == changes.size() && now >= origin + total)
            break;
        TimerClocks wake = std::min(now + kLongestSleepClocks, next_progress);
        if (next < changes.size())
            wake = std::min(wake, origin + changes[next].at - kAheadClocks);
        clock.sleep_until(std::max(wake, now));
    }
    if (signals.termination_signal() == 0)
        line.show(total);
    line.finish();
    // The output's end waits until the last change, the silence, has reached the device.
    output.reset();
    signals.remove();
    const int signal = signals.termination_signal();
    return signal != 0 ? 128 + signal : 0;
}

} // namespace brimtone
