// A console on fakes: a virtual clock, keys scripted at given moments, a tone log and a display
// that only counts frames. For testing the screens and services without a terminal.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "console/console.h"
#include "console/virtual_clock.h"

namespace brimtone::testing {

// Thrown when the program waits for a key after the script has run out: a screen that would wait
// forever ends the test instead of hanging it.
struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the program waits for a key the script does not give") {}
};

class ScriptedKeys final : public KeyInput {
public:
    explicit ScriptedKeys(VirtualClock& clock) : clock_(clock) {}

    // The key arrives at `at` (timer clocks); keys must be added in time order.
    void add(Key key, TimerClocks at) { script_.push_back({at, key}); }
    void add_text(TextView text, TimerClocks at)
    {
        for (char c : text)
            add({KeyKind::character, static_cast<std::uint8_t>(c)}, at);
    }
    // Gives up once the clock passes the last key by this much with nothing left to give.
    TimerClocks patience = 600 * kTimerHz;
    int signal = 0;

    void read_keys(std::vector<Key>& out) override
    {
        while (!script_.empty() && script_.front().at <= clock_.now()) {
            out.push_back(script_.front().key);
            script_.pop_front();
        }
    }
    bool wait_for_input(TimerClocks deadline) override
    {
        if (!script_.empty() && script_.front().at <= deadline) {
            clock_.sleep_until(script_.front().at);
            return true;
        }
        clock_.sleep_until(deadline);
        if (script_.empty()) {
            if (!gave_up_at_)
                gave_up_at_ = clock_.now() + patience;
            if (clock_.now() >= *gave_up_at_)
                throw ScriptExhausted{};
        }
        return false;
    }
    int termination_signal() const override { return signal; }
    bool done() const { return script_.empty(); }

private:
    struct Scripted {
        TimerClocks at;
        Key key;
    };
    VirtualClock& clock_;
    std::deque<Scripted> script_;
    std::optional<TimerClocks> gave_up_at_;
};

// One tone as it was heard: `divisor` from `start` for `length` timer clocks.
struct HeardTone {
    std::uint16_t divisor = 0;
    TimerClocks start = 0;
    TimerClocks length = 0;

    friend bool operator==(const HeardTone&, const HeardTone&) = default;
};

class ToneLog final : public ToneOutput {
public:
    void schedule(SpeakerChange change) override
    {
        while (!changes_.empty() && changes_.back().at >= change.at)
            changes_.pop_back();
        changes_.push_back(change);
    }
    bool silent() const override { return false; }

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
    void clear() { changes_.clear(); }

private:
    std::vector<SpeakerChange> changes_;
};

class CountingDisplay final : public Display {
public:
    void present(const Screen&) override { ++frames; }
    int frames = 0;
};

// Everything a screen needs, on fakes.
struct Headless {
    VirtualClock clock{kTimerHz}; // starts one second in, so nothing sits at time zero
    ScriptedKeys keys{clock};
    ToneLog tone;
    CountingDisplay display;
    Console console{Platform{display, keys, clock, tone}};
};

inline std::uint16_t divisor_for(int freq_hz) { return static_cast<std::uint16_t>(kTimerHz / freq_hz); }

} // namespace brimtone::testing
