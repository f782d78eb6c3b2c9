// A screen run headless on the virtual clock, with answers typed as a user types them and the
// ending key pressed so that a chosen number of cycles play: the speaker's timeline it leaves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/error_message.h"
#include "console/timer_clock.h"
#include "console/tone_output.h"
#include "effects/registry.h"

namespace brimtone {

struct OfflineRequest {
    std::function<void(Console&)> screen;
    ScreenLoop loop = ScreenLoop::play_loop;
    // Typed at the prompts in order, each followed by Enter.
    std::vector<std::string> answers;
    // Whole cycles of the play loop, or passes of the plain tone's screen.
    int cycles = 1;
    // What a cycle of the play loop queues, and the cycle that finds the ending key, as the
    // schedule has them: the key is timed by them. 0 for a screen that sounds nothing.
    std::uint64_t cycle_tones = 0;
    std::uint64_t ending_cycle_tones = 0;
};

struct OfflineSound {
    // The speaker's timeline as the screen left it, in time order.
    std::vector<SpeakerChange> changes;
    // Why the run failed; empty when it did not.
    std::string error;
};

// The longest a run may play (in virtual time) before it is given up as too long to render.
inline constexpr TimerClocks kLongestOfflineRunClocks = 3600 * kTimerHz;

// Why a run failed, in the words every headless tool reports: the screen's error stop, or a run
// longer than kLongestOfflineRunClocks.
std::string stopped_with(ErrorMessage message);
inline constexpr std::string_view kPlaysTooLong = "the screen would play for more than an hour";

// Runs the screen to its end. A key pressed while a cycle plays lets the next cycle play before the
// screen returns; where that cycle is cut short (the two screens that look at the key after every
// note), the key comes a cycle later, so that the given number of whole cycles play and then the
// cut one.
OfflineSound run_offline(const OfflineRequest& request);

} // namespace brimtone
