// What the run tried, kept so that the end of the run can say how to keep it: each effect with its
// answers as typed, and the offline tool's command that writes it as a program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console/text.h"
#include "effects/registry.h"

namespace brimtone {

struct TriedEffect {
    const EffectEntry* effect = nullptr;
    // One answer per prompt, as typed.
    std::vector<Text> typed;

    friend bool operator==(const TriedEffect&, const TriedEffect&) = default;
};

class TriedEffects {
public:
    static constexpr std::size_t kKept = 5;

    // A screen that returned, with the lines typed at its prompts: one try for each set of its
    // answers (the plain tone asks again on every pass). A try made before moves to the end.
    void add_screen(const EffectEntry& effect, const std::vector<Text>& lines);
    // The last different tries, the oldest first.
    const std::vector<TriedEffect>& tries() const { return tries_; }

private:
    std::vector<TriedEffect> tries_;
};

// "brimtone-render --effect R --values 1000,1010 --as c --out rising.c", the answers quoted for the
// shell where they need it; nothing when an answer holds what the command line cannot carry (a
// comma, a character that cannot be typed there).
std::optional<std::string> keep_command(const TriedEffect& tried);

} // namespace brimtone
