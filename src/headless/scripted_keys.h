// A keyboard that types a script on the virtual clock: each key waits for its moment, for a number
// of tones to have been queued, or for the speaker to fall silent. A program that waits for a key
// the script will never give ends with ScriptExhausted instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "console/key_input.h"
#include "console/text.h"
#include "console/virtual_clock.h"
#include "headless/tone_recorder.h"

namespace brimtone {

struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the program waits for a key the script does not give") {}
};

// When a scripted key arrives.
struct Release {
    enum class Kind { at, after_tones, when_quiet };

    static constexpr Release at(TimerClocks moment) { return {Kind::at, moment, 0}; }
    // Once this many tones have been queued.
    static constexpr Release after_tones(std::uint64_t tones) { return {Kind::after_tones, 0, tones}; }
    // Once the speaker's timeline, as it stands, has fallen silent for good.
    static constexpr Release when_quiet() { return {Kind::when_quiet, 0, 0}; }

    Kind kind = Kind::at;
    TimerClocks moment = 0;
    std::uint64_t tones = 0;
};

class ScriptedKeys : public KeyInput {
public:
    // Keys that wait for tones need `heard`; with it, every tone queued also renews the patience,
    // since the program is plainly going on.
    explicit ScriptedKeys(VirtualClock& clock, const ToneRecorder* heard = nullptr);

    // Keys must be added in the order they are to arrive.
    void add(Key key, TimerClocks at) { add(key, Release::at(at)); }
    void add(Key key, Release release);
    // A key pressed at `pressed_at` that the input could settle only at `delivered_at`, as a
    // terminal's lone Esc.
    void add_delivered_late(Key key, TimerClocks pressed_at, TimerClocks delivered_at);
    void add_text(TextView text, TimerClocks at);
    bool done() const { return script_.empty(); }

    // Input waited for, with no scripted key in sight, before the script counts as exhausted.
    TimerClocks patience = 600 * kTimerHz;
    // What termination_signal reports.
    int signal = 0;

    void read_keys(std::vector<KeyPress>& out, std::size_t most) override;
    bool wait_for_input(TimerClocks deadline) override;
    int termination_signal() const override { return signal; }

private:
    struct Scripted {
        Key key;
        Release release;
        // When not the moment it arrives.
        std::optional<TimerClocks> pressed_at;
    };
    // From when the key arrives as things stand; nothing while only the program going on can
    // bring it.
    std::optional<TimerClocks> due_at(const Release& release) const;

    VirtualClock& clock_;
    const ToneRecorder* heard_;
    std::deque<Scripted> script_;
    std::uint64_t tones_seen_ = 0;
    TimerClocks waited_clocks_ = 0;
};

} // namespace brimtone
