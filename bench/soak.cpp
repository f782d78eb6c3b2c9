// soak [seconds] [effect letter]: an effect screen left playing on the real clock with the silent
// speaker (default an hour of the rising effect), printing its figures once a minute and at the
// end. Ctrl+C or SIGTERM ends the run early and still prints the last figures.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/soak_run.h"

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void record_signal(int signal) { g_signal = signal; }

void print_line(const char* label, const brimtone::testing::SoakFigures& figures)
{
    std::printf("%s %s\n", label, brimtone::testing::format_soak_figures(figures).c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace brimtone;
    using namespace brimtone::testing;

    long seconds = 3600;
    char letter = 'R';
    if (argc > 1) {
        char* end = nullptr;
        seconds = std::strtol(argv[1], &end, 10);
        // The bound keeps the run's length in timer clocks far from overflowing.
        if (*end != '\0' || seconds <= 0 || seconds > 1'000'000'000) {
            std::fprintf(stderr, "usage: soak [seconds] [effect letter]\n");
            return 2;
        }
    }
    if (argc > 2) {
        std::string given = argv[2];
        letter = given.size() == 1 ? given[0] : '\0';
        if (find_soak_effect(letter) == nullptr) {
            std::fprintf(stderr, "soak: no effect screen behind '%s' (one of NRFPSBGTW)\n", given.c_str());
            return 2;
        }
    }
    const SoakEffect* effect = find_soak_effect(letter);

    std::signal(SIGINT, record_signal);
    std::signal(SIGTERM, record_signal);

    std::printf("soak: effect %c for %ld s, typed \"%s\", reports every 60 s\n", effect->effect->letter,
                seconds, std::string(effect->typed).c_str());
    std::fflush(stdout);
    SoakOptions options;
    options.run_clocks = seconds * kTimerHz;
    options.report_every_clocks = 60 * kTimerHz;
    options.report = [](const SoakFigures& figures) { print_line("minute", figures); };
    options.signal_source = [] { return static_cast<int>(g_signal); };

    SoakOutcome outcome = run_soak(*effect, options);
    print_line("end", outcome.figures);
    switch (outcome.end) {
    case SoakEnd::key:
        std::printf("soak: the screen returned after its closing key\n");
        return 0;
    case SoakEnd::program_end:
        std::printf("soak: the run ended as the program ends, status %d\n", outcome.status);
        return 1;
    case SoakEnd::stalled:
        std::printf("soak: the screen did not return after its closing key\n");
        return 1;
    }
    return 1;
}
