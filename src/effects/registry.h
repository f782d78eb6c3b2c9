// The effect screens as the menu and the offline tool know them: one entry per screen, in menu
// order, with its key, its menu text, its procedure and what it asks for and plays.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "console/text.h"
#include "effects/cycle.h"
#include "effects/frame.h"

namespace brimtone {

class Console;
using ScreenProcedure = void (*)(Console&);

enum class ScreenLoop {
    // Plays its cycle again and again until a key: every effect screen but the plain tone.
    play_loop,
    // Sounds one tone per pair of answers, then a key leads to new answers and Q back to the menu.
    tone_per_pass,
};

struct EffectEntry {
    char letter = 0;
    TextView menu_text{};
    // The effect's name in a sentence: "Rising effect".
    std::string_view title{};
    ScreenProcedure procedure = nullptr;
    ScreenLoop loop = ScreenLoop::play_loop;
    // What the prompts ask for, in order: "start", "ending", ...
    std::span<const std::string_view> value_names{};
    // The screen up to the point where it plays: set-up, prompts and clamps.
    EnteredValues (*enter)(Console&) = nullptr;
    // One cycle of the play loop, or the tone of one pass.
    Cycle cycle{};
    // What the screen shows before it plays, for the screens built on the frame; the plain tone's
    // screen asks again on every pass and has none.
    const EffectLayout* layout = nullptr;
};

extern const EffectEntry kNormalSoundEntry;
extern const EffectEntry kRisingEntry;
extern const EffectEntry kFadingEntry;
extern const EffectEntry kPulseEntry;
extern const EffectEntry kSirenEntry;
extern const EffectEntry kBurstEntry;
extern const EffectEntry kGradualRiseEntry;
extern const EffectEntry kTimedWaitEntry;
extern const EffectEntry kWarblePauseEntry;

// The nine effect screens in menu order.
std::span<const EffectEntry* const> effect_screens();
// The screen behind a menu key, in either case; null for a key that names none.
const EffectEntry* find_effect(char letter);
// The title in lower case, words joined by underscores: "rising_effect", "normal_sound".
std::string snake_case_title(const EffectEntry& effect);
// A file name for what keeps the effect: "rising", "gradual_rise".
std::string file_stem(const EffectEntry& effect);

} // namespace brimtone
