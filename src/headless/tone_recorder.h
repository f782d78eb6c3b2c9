// A tone output that keeps the speaker's timeline instead of sounding it, for runs without a
// sound card: what was scheduled, how many tones, and when it falls silent.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "console/tone_output.h"

namespace brimtone {

// One tone as it was heard: `divisor` from `start` for `length` timer clocks.
struct HeardTone {
    std::uint16_t divisor = 0;
    TimerClocks start = 0;
    TimerClocks length = 0;

    friend bool operator==(const HeardTone&, const HeardTone&) = default;
};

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
    // Each change to a divisor is one tone, lasting until the next change; back-to-back equal
    // tones stay separate. A tone with no change after it is left out.
    std::vector<HeardTone> tones() const
    {
        std::vector<HeardTone> heard;
        for (std::size_t i = 0; i + 1 < changes_.size(); ++i)
            if (changes_[i].divisor != 0)
                heard.push_back({changes_[i].divisor, changes_[i].at, changes_[i + 1].at - changes_[i].at});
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
