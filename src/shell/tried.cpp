/*
 * Cuts the lines typed at an effect's prompts into sets of answers, keeps the latest different
 * sets, and turns a set into a command for a POSIX shell. MainMenu feeds add_screen after each
 * effect; keep_command works on one kept try and joins its answers with commas before quoting them
 * as a single word.
 */
#include "shell/tried.h"

#include <algorithm>
#include <string_view>

namespace brimtone {
namespace {

// Characters that mean nothing to a POSIX shell, so an argument of them alone needs no quotes.
bool plain_for_shell(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("+-.,_/:=@%").find(c) != std::string_view::npos;
}

std::string shell_word(const std::string& text)
{
    // Empty text has to be quoted, or the word would vanish from the command.
    if (!text.empty() && std::all_of(text.begin(), text.end(), plain_for_shell))
        return text;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped one
    // added, and the quoting reopened.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

void TriedEffects::add_screen(const EffectEntry& effect, const std::vector<Text>& lines)
{
    const std::size_t answers = effect.value_names.size();
    // Without the test for zero answers the loop would never advance. Seven lines at three prompts
    // give two tries; the seventh is dropped.
    for (std::size_t first = 0; answers > 0 && first + answers <= lines.size(); first += answers) {
        TriedEffect tried{&effect, {lines.begin() + first, lines.begin() + first + answers}};
        std::erase(tries_, tried);
        tries_.push_back(std::move(tried));
        if (tries_.size() > kKept)
            tries_.erase(tries_.begin());
    }
}

std::optional<std::string> keep_command(const TriedEffect& tried)
{
    std::string values;
    for (std::size_t i = 0; i < tried.typed.size(); ++i) {
        const Text& answer = tried.typed[i];
        // The tool splits its values at commas and takes printable ASCII alone.
        if (std::any_of(answer.begin(), answer.end(), [](char c) { return c == ',' || c < ' ' || c > '~'; }))
            return std::nullopt;
        values += (i == 0 ? "" : ",") + answer;
    }
    return "brimtone-render --effect " + std::string(1, tried.effect->letter) + " --values " +
           shell_word(values) + " --as c --out " + file_stem(*tried.effect) + ".c";
}

} // namespace brimtone
