// Sound as a timeline: each tone is given its exact start and end in timer clocks when it is
// queued, the output is told the divisor changes ahead of time, and the caller sleeps only until
// the moment the two-deep rule lets it go on.
#include "console/sound.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "console/number_format.h"

namespace brimtone {
namespace {

// The longest the waiting step sleeps before it looks at the keyboard and signals again.
constexpr TimerClocks kWaitCheckClocks = kTimerHz / 20;
// A rest sounds the timer's divisor 18, far above hearing.
constexpr std::uint16_t kRestDivisor = 18;
constexpr double kLongestDuration = 65535.0;
constexpr double kOverflowDuration = 2147483648.0;

double round_half_even(double x)
{
    double below = std::floor(x);
    double fraction = x - below;
    if (fraction > 0.5)
        return below + 1.0;
    if (fraction < 0.5)
        return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

} // namespace

std::uint16_t tone_length_fast_ticks(float duration_ticks)
{
    double u = round_half_even(22.0 * static_cast<double>(duration_ticks));
    if (!(u > 0.0))
        return 0;
    auto whole = static_cast<std::uint32_t>(std::min(u, 65535.0));
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(whole + whole / 2, 65535));
}

std::int64_t SleepTicks(std::int32_t seconds)
{
    std::int64_t fifths = seconds % 5;
    return 18 * std::int64_t{seconds} + seconds / 5 + (fifths >= 3 ? 1 : 0);
}

Speaker::Speaker(Clock& clock, ToneOutput& output) : clock_(clock), output_(output), idle_at_(clock.now()) {}

namespace {

// The refusal of a duration, before anything is queued or waited for.
std::optional<ErrorMessage> duration_refusal(float duration_ticks)
{
    if (duration_ticks < 0.0f)
        return ErrorMessage::illegal_function_call;
    double whole_ticks = round_half_even(static_cast<double>(duration_ticks));
    // A NaN has no whole number at all; it is refused like one too large for any.
    if (std::isnan(whole_ticks) || whole_ticks >= kOverflowDuration)
        return ErrorMessage::overflow;
    if (whole_ticks > kLongestDuration)
        return ErrorMessage::illegal_function_call;
    return std::nullopt;
}

bool frequency_refused(std::int16_t freq_hz) { return freq_hz != 0 && freq_hz < MinFrequency; }

} // namespace

std::string sound_refusal_reason(std::int16_t freq_hz, float duration_ticks)
{
    if (duration_refusal(duration_ticks))
        return "the duration " + format_number_in_text(duration_ticks) + " is outside 0 to " +
               format_number_in_text(kLongestDuration) + " clock ticks";
    if (frequency_refused(freq_hz))
        return "the frequency " + std::to_string(freq_hz) + " is outside " + std::to_string(MinFrequency) +
               " to " + std::to_string(MaxFrequency) + " Hz (0 is a rest)";
    return {};
}

std::optional<ErrorMessage> Speaker::sound(std::int16_t freq_hz, float duration_ticks,
                                           const std::function<void()>& on_wait)
{
    if (std::optional<ErrorMessage> refused = duration_refusal(duration_ticks))
        return refused;
    if (duration_ticks == 0.0f) {
        stop();
        return std::nullopt;
    }
    std::uint16_t length_fast_ticks = tone_length_fast_ticks(duration_ticks);
    if (length_fast_ticks == 0)
        return std::nullopt;

    on_wait();
    TimerClocks now = clock_.now();
    // The last call's wait ended late by the host's doing and went on at its release: this call
    // comes as long after that one as the program took, while the output is still behind it.
    if (behind_ > 0 && output_.still_ahead(next_start(now - behind_)))
        now -= behind_;
    behind_ = 0;
    forget_ended(now);
    if (must_wait(now)) {
        // The call goes on at the moment the rule releases it, also when the sleep wakes late:
        // judged again at the late moment, the rule would hold the call for one more tone and let
        // the queue run dry, which a player that reacts within a fast tick never does.
        const TimerClocks release = release_at(now);
        while (now < release) {
            clock_.sleep_until(std::min(release, now + kWaitCheckClocks));
            // Woken before the release: by the check interval or by a signal, both of which the
            // caller answers.
            if (clock_.now() < release)
                on_wait();
            now = clock_.now();
        }
        // Woken after the release by the host's doing, not the program's: while the output has
        // yet to make the sound of the next tone's start, the call goes on as if it had woken on
        // time, and the delay leaves no gap in the queue.
        if (now > release && output_.still_ahead(next_start(release))) {
            behind_ = now - release;
            now = release;
        }
        forget_ended(now);
    }

    if (frequency_refused(freq_hz))
        return ErrorMessage::illegal_function_call;
    const std::uint16_t divisor =
        freq_hz == 0 ? kRestDivisor : static_cast<std::uint16_t>(kTimerHz / freq_hz);

    TimerClocks start = next_start(now);
    TimerClocks end = start + TimerClocks{length_fast_ticks} * kFastTickClocks;
    output_.schedule({start, divisor});
    output_.schedule({end, 0});
    queue_[queued_++] = {start, end};
    idle_at_ = end;
    return std::nullopt;
}

void Speaker::stop()
{
    behind_ = 0;
    TimerClocks now = clock_.now();
    output_.schedule({now, 0});
    queued_ = 0;
    idle_at_ = now;
}

TimerClocks Speaker::idle_at() const { return idle_at_; }

bool Speaker::playing() const { return clock_.now() < idle_at_; }

TimerClocks Speaker::next_start(TimerClocks now) const
{
    // An idle player first starts the note clock, whose first tick comes one fast tick later.
    return now >= idle_at_ ? now + kFastTickClocks : idle_at_;
}

void Speaker::forget_ended(TimerClocks now)
{
    auto first_live = std::find_if(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queued_),
                                   [now](const QueuedTone& tone) { return tone.end > now; });
    auto ended = static_cast<std::size_t>(first_live - queue_.begin());
    std::copy(first_live, queue_.begin() + static_cast<std::ptrdiff_t>(queued_), queue_.begin());
    queued_ -= ended;
}

bool Speaker::must_wait(TimerClocks now) const
{
    int unstarted = 0;
    for (std::size_t i = 0; i < queued_; ++i) {
        const QueuedTone& tone = queue_[i];
        if (tone.start > now)
            ++unstarted;
        else if (tone.end > now && tone.end - now > kFastTickClocks)
            return true;
    }
    return unstarted >= 2;
}

TimerClocks Speaker::release_at(TimerClocks now) const
{
    // The answer of must_wait changes only where a tone starts, enters its last fast tick or
    // ends, so the release is the first of those moments at which it says no.
    TimerClocks release = idle_at_;
    for (std::size_t i = 0; i < queued_; ++i) {
        const QueuedTone& tone = queue_[i];
        for (TimerClocks moment : {tone.start, tone.end - kFastTickClocks, tone.end})
            if (moment > now && moment < release && !must_wait(moment))
                release = moment;
    }
    return release;
}

} // namespace brimtone
