// The scripted keyboard: keys released when due, and the patience that ends a wait for a key that
// will never come.
#include "headless/scripted_keys.h"

#include <algorithm>
#include <limits>

namespace brimtone {

ScriptedKeys::ScriptedKeys(VirtualClock& clock, const ToneRecorder* heard) : clock_(clock), heard_(heard) {}

void ScriptedKeys::add(Key key, Release release)
{
    if (release.kind != Release::Kind::at && heard_ == nullptr)
        throw std::logic_error("a key that waits for tones needs a tone recorder to watch");
    script_.push_back({key, release, std::nullopt});
}

void ScriptedKeys::add_delivered_late(Key key, TimerClocks pressed_at, TimerClocks delivered_at)
{
    script_.push_back({key, Release::at(delivered_at), pressed_at});
}

void ScriptedKeys::add_text(TextView text, TimerClocks at)
{
    for (char c : text)
        add({KeyKind::character, static_cast<std::uint8_t>(c)}, at);
}

std::optional<TimerClocks> ScriptedKeys::due_at(const Release& release) const
{
    switch (release.kind) {
    case Release::Kind::at:
        return release.moment;
    case Release::Kind::after_tones:
        if (heard_->tones_queued() >= release.tones)
            return std::numeric_limits<TimerClocks>::min();
        return std::nullopt;
    case Release::Kind::when_quiet:
        // A tone that sounds on without an end in sight is still the program going on.
        return heard_->quiet_from();
    }
    return std::nullopt;
}

void ScriptedKeys::read_keys(std::vector<KeyPress>& out, std::size_t most)
{
    for (std::size_t given = 0; given < most && !script_.empty(); ++given) {
        const Scripted& next = script_.front();
        const std::optional<TimerClocks> due = due_at(next.release);
        if (!due || *due > clock_.now())
            break;
        // A key released by the tones went down when the program got there.
        const TimerClocks arrived_at =
            next.release.kind == Release::Kind::at ? next.release.moment : clock_.now();
        out.push_back({next.key, next.pressed_at.value_or(arrived_at)});
        script_.pop_front();
    }
}

bool ScriptedKeys::wait_for_input(TimerClocks deadline)
{
    if (!script_.empty()) {
        if (const std::optional<TimerClocks> due = due_at(script_.front().release)) {
            clock_.sleep_until(std::min(*due, deadline));
            return *due <= deadline;
        }
    }
    // Nothing will arrive of itself; only the program going on can change that.
    if (heard_ != nullptr && heard_->tones_queued() != tones_seen_) {
        tones_seen_ = heard_->tones_queued();
        waited_clocks_ = 0;
    }
    // A wait with no deadline of its own asks for a long one: the patience cuts it short.
    const TimerClocks until =
        std::min(deadline, clock_.now() + std::max<TimerClocks>(0, patience - waited_clocks_) + 1);
    waited_clocks_ += std::max<TimerClocks>(0, until - clock_.now());
    clock_.sleep_until(until);
    if (waited_clocks_ > patience)
        throw ScriptExhausted{};
    return false;
}

} // namespace brimtone
