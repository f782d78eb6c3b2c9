// The menu order of the effect screens.
#include "effects/registry.h"

#include <array>
#include <cctype>

namespace brimtone {
namespace {

// Keeps the screens in one array, in which find_effect() looks up a key's entry, while the two
// naming functions build identifiers from an entry's title.
const std::array<const EffectEntry*, 9> kScreens = {
    &kNormalSoundEntry, &kRisingEntry,      &kFadingEntry,    &kPulseEntry,       &kSirenEntry,
    &kBurstEntry,       &kGradualRiseEntry, &kTimedWaitEntry, &kWarblePauseEntry,
};

} // namespace

std::span<const EffectEntry* const> effect_screens() { return kScreens; }

const EffectEntry* find_effect(char letter)
{
    // The cast to unsigned char comes first because toupper() is undefined for a negative char.
    // Only the key is folded, so an entry is found only if its own letter is a capital.
    const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const EffectEntry* entry : kScreens)
        if (entry->letter == upper)
            return entry;
    return nullptr;
}

std::string snake_case_title(const EffectEntry& effect)
{
    std::string name;
    for (char c : effect.title)
        name += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::string file_stem(const EffectEntry& effect)
{
    std::string stem = snake_case_title(effect);
    // The 7 is the length of "_effect": "siren_effect" becomes "siren", while "normal_sound" stays
    // whole.
    if (stem.ends_with("_effect"))
        stem.resize(stem.size() - 7);
    return stem;
}

} // namespace brimtone
