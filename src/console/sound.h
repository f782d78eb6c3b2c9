// The tone queue and its player as a timeline of exact fast ticks. Sound only queues: the tone
// output renders the timeline behind real time, and the program waits only where the two-deep
// rule says so, sleeping until that exact moment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/clock.h"
#include "console/error_message.h"
#include "console/tone_output.h"

namespace brimtone {

inline constexpr std::int16_t MinFrequency = 37;
inline constexpr std::int16_t MaxFrequency = 32767;

// Length in fast ticks of a tone of `duration_ticks` clock ticks (0 for none); no range checks.
std::uint16_t tone_length_fast_ticks(float duration_ticks);

// The system clock ticks that Sleep counts for a pause of `seconds` (1 to 131071), at 18.2 a second.
std::int64_t SleepTicks(std::int32_t seconds);

// Why Sound refuses these arguments, as the user can mend it: the value and the range it left;
// empty when it takes them.
std::string sound_refusal_reason(std::int16_t freq_hz, float duration_ticks);

class Speaker {
public:
    Speaker(Clock& clock, ToneOutput& output);

    // The whole of Sound but the error stop: a refusal is returned before anything is queued, and
    // nothing when the call went through. `on_wait` runs once at the waiting step, even when there
    // is nothing to wait for (the pause key is answered there).
    std::optional<ErrorMessage> sound(std::int16_t freq_hz, float duration_ticks,
                                      const std::function<void()>& on_wait);
    // Cuts off the sounding tone and empties the queue at once.
    void stop();
    // The moment the last queued tone ends; at or before now when nothing plays.
    TimerClocks idle_at() const;
    bool playing() const;

private:
    struct QueuedTone {
        TimerClocks start = 0;
        TimerClocks end = 0;
    };
    // The sounding tone and the two that the waiting rule lets wait behind it.
    static constexpr std::size_t kQueueDepth = 3;

    // Where a tone queued at `now` starts.
    TimerClocks next_start(TimerClocks now) const;
    void forget_ended(TimerClocks now);
    bool must_wait(TimerClocks now) const;
    TimerClocks release_at(TimerClocks now) const;

    Clock& clock_;
    ToneOutput& output_;
    std::array<QueuedTone, kQueueDepth> queue_{};
    std::size_t queued_ = 0;
    TimerClocks idle_at_ = 0;
    // How far behind the clock the last call went on, its wait having ended late by the host's
    // doing; 0 when it went on at its moment.
    TimerClocks behind_ = 0;
};

} // namespace brimtone
