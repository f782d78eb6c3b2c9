// brimtone-render: plays one effect screen headless, with the answers given on the command line
// typed at its prompts, and writes what it sounded to a WAV file, the same bytes on every run.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/version.h"
#include "effects/registry.h"
#include "headless/offline_run.h"
#include "platform/audio/wav_render.h"

namespace {

using namespace brimtone;

// The screens' entry line holds at most this many characters.
constexpr std::size_t kLongestAnswer = 255;
constexpr int kMostCycles = 1000;

constexpr const char* kUsage =
    "usage: brimtone-render --effect LETTER --values V1,V2[,V3] [--cycles COUNT] --out FILE.wav\n"
    "  Plays an effect screen headless with the values typed at its prompts, presses a key so that\n"
    "  COUNT whole cycles play (default 1; P and B then sound one note more, as they do when a key\n"
    "  ends them), and writes a 48 kHz mono 16-bit WAV file. The plain tone (N) is played COUNT\n"
    "  times, the values typed again once the tone before has ended.\n"
    "  Effects and their values:\n"
    "    N frequency,duration           R start,ending            F start,ending,fall rate\n"
    "    P start,ending,duration rate   S start,ending,peak pause B start,ending\n"
    "    G start,ending                 T start,ending            W first,second\n"
    "  A value may be empty (an empty answer), e.g. --values 440,\n"
    "  --help and --version print this text or the version. Read more in brimtone-render(1).\n";

struct Arguments {
    const EffectEntry* effect = nullptr;
    std::vector<std::string> values;
    int cycles = 1;
    std::string out;
};

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "brimtone-render: %s (see 'brimtone-render --help')\n", message.c_str());
    return 2;
}

std::vector<std::string> split_values(std::string_view text)
{
    std::vector<std::string> values;
    for (;;) {
        std::size_t comma = text.find(',');
        values.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return values;
        text.remove_prefix(comma + 1);
    }
}

std::optional<int> parse_cycles(const std::string& text)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int cycles = std::atoi(text.c_str());
    if (cycles < 1 || cycles > kMostCycles)
        return std::nullopt;
    return cycles;
}

// Fills `arguments` or returns the message of a usage error.
std::optional<std::string> parse(int argc, char** argv, Arguments& arguments)
{
    std::optional<std::string> effect;
    std::optional<std::string> values;
    std::optional<std::string> cycles;
    std::optional<std::string> out;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::optional<std::string> value;
        if (std::size_t equals = option.find('='); option.starts_with("--") && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        std::optional<std::string>* slot = option == "--effect"   ? &effect
                                           : option == "--values" ? &values
                                           : option == "--cycles" ? &cycles
                                           : option == "--out"    ? &out
                                                                  : nullptr;
        if (slot == nullptr)
            return "unknown argument '" + option + "'";
        if (!value) {
            if (i + 1 >= argc)
                return option + " needs a value";
            value = argv[++i];
        }
        if (slot->has_value())
            return option + " is given twice";
        *slot = *value;
    }
    if (!effect)
        return std::string("--effect is missing");
    if (!values)
        return std::string("--values is missing");
    if (!out || out->empty())
        return std::string("--out is missing");

    if (effect->size() == 1)
        arguments.effect = FindEffect((*effect)[0]);
    if (arguments.effect == nullptr)
        return "no effect '" + *effect + "' (one of N, R, F, P, S, B, G, T, W)";

    arguments.values = split_values(*values);
    const std::span<const std::string_view> names = arguments.effect->value_names;
    if (arguments.values.size() != names.size()) {
        std::string asked;
        for (std::string_view name : names)
            asked += (asked.empty() ? "" : ",") + std::string(name);
        return std::string("effect ") + arguments.effect->letter + " takes " + std::to_string(names.size()) +
               " values (" + asked + "), not " + std::to_string(arguments.values.size());
    }
    for (const std::string& value : arguments.values) {
        if (value.size() > kLongestAnswer)
            return "a value is longer than the " + std::to_string(kLongestAnswer) +
                   " characters a prompt takes";
        for (char c : value)
            if (c < ' ' || c > '~')
                return "a value holds a character that cannot be typed at a prompt";
    }

    if (cycles) {
        std::optional<int> count = parse_cycles(*cycles);
        if (!count)
            return "--cycles must be a whole number from 1 to " + std::to_string(kMostCycles);
        arguments.cycles = *count;
    }
    arguments.out = *out;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::string_view(argv[i]) == "--version") {
            std::printf("brimtone-render %s\n", kVersion);
            return 0;
        }
    Arguments arguments;
    if (std::optional<std::string> problem = parse(argc, argv, arguments))
        return usage_error(*problem);

    OfflineSound sound =
        run_offline({arguments.effect->procedure, arguments.effect->loop, arguments.values, arguments.cycles});
    if (!sound.error.empty()) {
        std::fprintf(stderr, "brimtone-render: effect %c: %s\n", arguments.effect->letter,
                     sound.error.c_str());
        return 1;
    }
    std::string error;
    std::int64_t samples = 0;
    if (!render_wav(sound.changes, arguments.out, error, samples)) {
        std::fprintf(stderr, "brimtone-render: %s\n", error.c_str());
        return 1;
    }
    if (samples == 0)
        std::printf("%s: nothing sounds with these values; the file holds no samples\n",
                    arguments.out.c_str());
    else
        std::printf("%s: %lld samples, %.3f s at 48 kHz\n", arguments.out.c_str(),
                    static_cast<long long>(samples), static_cast<double>(samples) / kSampleRateHz);
    return 0;
}
