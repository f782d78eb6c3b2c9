// The cycle played through a Speaker as the screen plays it through the console, so the queue's
// waiting rule, lengths rounded to fast ticks and cut-offs come out the same.
#include "export/schedule.h"

#include <cmath>
#include <limits>

#include "console/error_message.h"
#include "console/runtime.h"
#include "console/sound.h"
#include "console/virtual_clock.h"
#include "headless/offline_run.h"

namespace brimtone {
namespace {

struct Stopped {
    ErrorMessage message;
};
struct TooLong {};

class Timeline final : public ToneOutput {
public:
    void schedule(SpeakerChange change) override
    {
        while (!changes.empty() && changes.back().at >= change.at)
            changes.pop_back();
        changes.push_back(change);
    }
    bool silent() const override { return false; }

    std::vector<SpeakerChange> changes;
};

class SpeakerPlayer final : public CyclePlayer {
public:
    void Sound(std::int16_t freq_hz, float duration_ticks, const Place&) override
    {
        if (clock.now() > kLongestOfflineRunClocks)
            throw TooLong{};
        switch (speaker.sound(freq_hz, duration_ticks, [] {})) {
        case SoundOutcome::done:
            return;
        case SoundOutcome::illegal_function_call:
            throw Stopped{ErrorMessage::illegal_function_call};
        case SoundOutcome::overflow:
            throw Stopped{ErrorMessage::overflow};
        }
    }
    void Sleep(std::int32_t seconds) override
    {
        clock.advance(SleepTicks(seconds) * kClockTickClocks);
        pauses = true;
    }
    std::int16_t round(double value, const Place&) override
    {
        double rounded = std::nearbyint(value);
        if (!(rounded >= std::numeric_limits<std::int16_t>::min() &&
              rounded <= std::numeric_limits<std::int16_t>::max()))
            throw Stopped{ErrorMessage::overflow};
        return static_cast<std::int16_t>(rounded);
    }

    VirtualClock clock{0};
    Timeline output;
    Speaker speaker{clock, output};
    bool pauses = false;
};

// Tones and the rests between them, from the speaker's changes; `end` closes the last rest.
std::vector<ScheduledTone> tones_of(const std::vector<SpeakerChange>& changes, TimerClocks origin,
                                    TimerClocks end)
{
    std::vector<ScheduledTone> tones;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        TimerClocks until = i + 1 < changes.size() ? changes[i + 1].at : end;
        if (until > changes[i].at)
            tones.push_back({changes[i].at - origin, until - changes[i].at, changes[i].divisor});
    }
    return tones;
}

} // namespace

Schedule plan_schedule(const EffectEntry& effect, const EnteredValues& values, int cycles)
{
    Schedule schedule;
    SpeakerPlayer player;
    // Where each cycle's tones begin among the changes, and where the one after the last would.
    std::vector<std::size_t> cycle_starts;
    try {
        for (int cycle = 0; cycle <= cycles; ++cycle) {
            cycle_starts.push_back(player.output.changes.size());
            if (cycle == cycles)
                break;
            play_cycle(effect.cycle, values, false, player);
            // The plain tone's next pass is typed once its tone has ended.
            if (effect.loop == ScreenLoop::tone_per_pass)
                player.clock.sleep_until(player.speaker.idle_at());
        }
    } catch (const Stopped& stopped) {
        schedule.error = "the screen stopped with \"" + std::string(error_text(stopped.message)) + "\"";
        return schedule;
    } catch (const TooLong&) {
        schedule.error = "the screen would play for more than an hour";
        return schedule;
    }

    std::vector<SpeakerChange>& changes = player.output.changes;
    const bool ends_in_silence = player.pauses || effect.loop == ScreenLoop::tone_per_pass;
    // An idle speaker starts its next tone one fast tick after the call.
    const TimerClocks end = ends_in_silence ? player.clock.now() + kFastTickClocks : player.speaker.idle_at();
    const TimerClocks origin = changes.empty() ? 0 : changes.front().at;
    schedule.tones = tones_of(changes, origin, std::max(end, changes.empty() ? end : changes.back().at));

    // Every cycle is the same, so the first one's ending tells the gap.
    if (!changes.empty() && ends_in_silence) {
        std::size_t first_of_second = cycle_starts.size() > 2 ? cycle_starts[1] : changes.size();
        TimerClocks next = first_of_second < changes.size() ? changes[first_of_second].at : end;
        TimerClocks last_end = changes[first_of_second - 1].at;
        schedule.cycle_gap = next - last_end;
    }
    return schedule;
}

} // namespace brimtone
