// The offline renderer's logic apart from its command line: a screen run headless on the virtual
// clock with answers typed as a user types them and the ending key pressed so that a chosen number
// of cycles play, and the speaker's timeline it leaves rendered to a WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/sdl_tone_output.h"
#include "platform/timer_clock.h"
#include "platform/tone_output.h"

namespace brimtone {

class Console;
using ScreenProcedure = void (*)(Console&);

enum class ScreenLoop {
    // Plays its cycle again and again until a key: every effect screen but the plain tone.
    play_loop,
    // Sounds one tone per pair of answers, then a key leads to new answers and Q back to the menu.
    tone_per_pass,
};

struct OfflineRequest {
    ScreenProcedure screen = nullptr;
    ScreenLoop loop = ScreenLoop::play_loop;
    // Typed at the prompts in order, each followed by Enter.
    std::vector<std::string> answers;
    // Whole cycles of the play loop, or passes of the plain tone's screen.
    int cycles = 1;
};

struct OfflineSound {
    // The speaker's timeline as the screen left it, in time order.
    std::vector<SpeakerChange> changes;
    // Why the run failed; empty when it did not.
    std::string error;
};

// The longest a run may play (in virtual time) before it is given up as too long to render.
inline constexpr TimerClocks kLongestOfflineRunClocks = 3600 * kTimerHz;

// Runs the screen to its end. A key pressed while a cycle plays lets the next cycle play before the
// screen returns, and the two screens that look at that key after every note stop their next cycle
// after its first note; so those play the given number of whole cycles and one note more.
OfflineSound RunOffline(const OfflineRequest& request);

// Renders `sample_count` stream samples from `first_sample` on, the stream anchored at
// `anchor_clocks`, block by block; each change reaches the synth with the block it falls in.
void RenderTimeline(ToneSynth& synth, std::span<const SpeakerChange> changes, TimerClocks anchor_clocks,
                    std::int64_t first_sample, std::int64_t sample_count,
                    const std::function<void(std::span<const float>)>& sink);

// The WAV file's sample 0 stands this long before the first tone starts, so that the band-limited
// start is whole, and it goes on this long after the last change, so that the stop is heard out.
inline constexpr std::int64_t kLeadInSamples = 48;
inline constexpr std::int64_t kTailSamples = kSampleRateHz / 10;

// Renders the timeline through the band-limited synth to a 48 kHz mono WAV file: sample n is the
// wave at the first tone's start plus (n - kLeadInSamples) samples. A timeline without any tone
// gives a file without samples. `sample_count` is set to the samples written. False with the
// reason in `error` when the file cannot be written.
bool RenderWav(std::span<const SpeakerChange> changes, const std::string& path, std::string& error,
               std::int64_t& sample_count);

} // namespace brimtone
