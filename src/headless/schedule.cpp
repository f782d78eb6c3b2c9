// The cycle played through a Speaker as the screen plays it through the console, so the queue's
// waiting rule, lengths rounded to fast ticks and cut-offs come out the same.
#include "headless/schedule.h"

#include <algorithm>

#include "console/sound.h"
#include "console/virtual_clock.h"
#include "headless/offline_run.h"

namespace brimtone {
namespace {

struct Stopped {
    ErrorMessage message;
    std::string why;
};
struct TooLong {};

class SpeakerPlayer final : public CyclePlayer {
public:
    void Sound(std::int16_t freq_hz, float duration_ticks, const Place& place) override
    {
        if (clock.now() > kLongestOfflineRunClocks)
            throw TooLong{};
        if (std::optional<ErrorMessage> refused = speaker.sound(freq_hz, duration_ticks, [] {}))
            stop(*refused, place, sound_refusal_reason(freq_hz, duration_ticks));
    }
    void Sleep(std::int32_t seconds) override
    {
        clock.advance(SleepTicks(seconds) * kClockTickClocks);
        pauses = true;
    }
    [[noreturn]] void stop(ErrorMessage message, const Place&, const std::string& why) override
    {
        throw Stopped{message, why};
    }

    VirtualClock clock{0};
    ToneRecorder output;
    Speaker speaker{clock, output};
    bool pauses = false;
};

} // namespace

Schedule plan_schedule(const EffectEntry& effect, const EnteredValues& values, int cycles)
{
    Schedule schedule;
    SpeakerPlayer player;
    // Where each cycle's tones begin among the changes, and where the one after the last would.
    std::vector<std::size_t> cycle_starts;
    try {
        for (int cycle = 0; cycle <= cycles; ++cycle) {
            cycle_starts.push_back(player.output.changes().size());
            if (cycle == cycles)
                break;
            play_cycle(effect.cycle, values, false, player);
            if (cycle == 0)
                schedule.cycle_tones = player.output.tones_queued();
            // The plain tone's next pass is typed once its tone has ended.
            if (effect.loop == ScreenLoop::tone_per_pass)
                player.clock.sleep_until(player.speaker.idle_at());
        }
        SpeakerPlayer ending;
        play_cycle(effect.cycle, values, true, ending);
        schedule.ending_cycle_tones = ending.output.tones_queued();
    } catch (const Stopped& stopped) {
        schedule.error = stopped_with(stopped.message) + ": " + stopped.why;
        return schedule;
    } catch (const TooLong&) {
        schedule.error = std::string(kPlaysTooLong);
        return schedule;
    }

    const std::vector<SpeakerChange>& changes = player.output.changes();
    const bool ends_in_silence = player.pauses || effect.loop == ScreenLoop::tone_per_pass;
    // An idle speaker starts its next tone one fast tick after the call.
    const TimerClocks end = ends_in_silence ? player.clock.now() + kFastTickClocks : player.speaker.idle_at();
    const TimerClocks origin = changes.empty() ? 0 : changes.front().at;
    schedule.tones = tones_of(changes, origin, std::max(end, changes.empty() ? end : changes.back().at));

    // Every cycle is the same, so the first one's ending tells the gap.
    if (!changes.empty() && ends_in_silence) {
        std::size_t first_of_second = cycle_starts.size() > 2 ? cycle_starts[1] : changes.size();
        TimerClocks next = first_of_second < changes.size() ? changes[first_of_second].at : end;
        // Where the pause is over before the cycle's last tones are, the next cycle's tones queue
        // behind them: no silence, never less.
        const SpeakerChange& before = changes[first_of_second - 1];
        schedule.cycle_gap = before.divisor == 0 ? std::max<TimerClocks>(0, next - before.at) : 0;
    }
    return schedule;
}

std::vector<SpeakerChange> speaker_changes(const Schedule& schedule)
{
    std::vector<SpeakerChange> changes;
    for (const ScheduledTone& tone : schedule.tones)
        changes.push_back({tone.start, tone.divisor});
    if (!schedule.tones.empty() && schedule.tones.back().divisor != 0)
        changes.push_back({schedule_end(schedule), 0});
    return changes;
}

TimerClocks schedule_end(const Schedule& schedule)
{
    return schedule.tones.empty() ? 0 : schedule.tones.back().start + schedule.tones.back().length;
}

} // namespace brimtone
