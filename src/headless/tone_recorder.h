// A tone output that keeps the speaker's timeline instead of sounding it, for runs without a
// sound card: what was scheduled, how many tones, and when it falls silent.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "console/tone_output.h"

namespace brimtone {

// A tone of 1193180 / divisor Hz from `start` for `length` timer clocks, as it was heard or is
// planned; a rest where the divisor is 0.
struct ScheduledTone {
    TimerClocks start = 0;
    TimerClocks length = 0;
    std::uint16_t divisor = 0;

    friend bool operator==(const ScheduledTone&, const ScheduledTone&) = default;
};

// The tones and rests of a timeline in time order, each lasting until the change after it and the
// last until `end`, with `origin` as moment 0. Back-to-back equal tones stay separate.
inline std::vector<ScheduledTone> tones_of(std::span<const SpeakerChange> changes, TimerClocks origin,
                                           TimerClocks end)
{
    std::vector<ScheduledTone> tones;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const TimerClocks until = i + 1 < changes.size() ? changes[i + 1].at : end;
        if (until > changes[i].at)
            tones.push_back({changes[i].at - origin, until - changes[i].at, changes[i].divisor});
    }
    return tones;
}

class ToneRecorder final : public ToneOutput {
public:
    void schedule(SpeakerChange change) override
    {
        while (!changes_.empty() && changes_.back().at >= change.at)
            changes_.pop_back();
        changes_.push_back(change);
        // The speaker schedules one change to a divisor for every tone it queues.
        if (change.divisor != 0)
            ++tones_queued_;
    }
    bool silent() const override { return false; }

    // The timeline as it stands, in time order.
    const std::vector<SpeakerChange>& changes() const { return changes_; }
    // The tones without the rests; a tone with no change after it is left out.
    std::vector<ScheduledTone> tones() const
    {
        std::vector<ScheduledTone> heard;
        if (changes_.empty())
            return heard;
        for (const ScheduledTone& tone : tones_of(changes_, 0, changes_.back().at))
            if (tone.divisor != 0)
                heard.push_back(tone);
        return heard;
    }
    // Every tone ever queued, those a later change replaced included.
    std::uint64_t tones_queued() const { return tones_queued_; }
    // The moment from which the timeline, as it stands, is silent for good.
    TimerClocks quiet_from() const
    {
        if (changes_.empty())
            return std::numeric_limits<TimerClocks>::min();
        return changes_.back().divisor == 0 ? changes_.back().at : std::numeric_limits<TimerClocks>::max();
    }
    void clear()
    {
        changes_.clear();
        tones_queued_ = 0;
    }

private:
    std::vector<SpeakerChange> changes_;
    std::uint64_t tones_queued_ = 0;
};

} // namespace brimtone
