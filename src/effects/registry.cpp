// The menu order of the effect screens.
#include "effects/registry.h"

#include <array>
#include <cctype>

namespace brimtone {
namespace {

const std::array<const EffectEntry*, 9> kScreens = {
    &kNormalSoundEntry, &kRisingEntry,      &kFadingEntry,    &kPulseEntry,       &kSirenEntry,
    &kBurstEntry,       &kGradualRiseEntry, &kTimedWaitEntry, &kWarblePauseEntry,
};

} // namespace

std::span<const EffectEntry* const> effect_screens() { return kScreens; }

const EffectEntry* find_effect(char letter)
{
    const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const EffectEntry* entry : kScreens)
        if (entry->letter == upper)
            return entry;
    return nullptr;
}

} // namespace brimtone
