// Prints how closely Sound returns to its ideal moment on the real clock, how closely Sleep ends
// on its tick or after the key that ends it, and what the audio callback's rendering costs per
// second of sound.
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/session.h"
#include "console/sound.h"
#include "headless/counting_display.h"
#include "platform/audio/band_limited_synth.h"
#include "platform/audio/sdl_tone_output.h"
#include "platform/audio/silent_tone_output.h"
#include "platform/process/signals.h"
#include "platform/terminal/tty_keyboard.h"
#include "platform/time/monotonic_clock.h"
#include "support/bench_figures.h"

namespace {

using namespace brimtone;
using brimtone::testing::percentile;

void measure_sound_returns()
{
    constexpr int kTones = 400;
    MonotonicClock clock;
    SilentToneOutput output;
    Speaker speaker(clock, output);
    // The end of each tone, known once its call has queued it.
    std::vector<TimerClocks> ends;
    std::vector<double> late_us;
    for (int n = 0; n < kTones; ++n) {
        speaker.sound(static_cast<std::int16_t>(200 + n), 0.03f, [] {});
        TimerClocks returned = clock.now();
        if (n >= 2) {
            TimerClocks ideal = ends[static_cast<std::size_t>(n - 2)] - kFastTickClocks;
            late_us.push_back(static_cast<double>(returned - ideal) * 1e6 / kTimerHz);
        }
        ends.push_back(speaker.idle_at());
    }
    const double fast_tick_us = static_cast<double>(kFastTickClocks) * 1e6 / kTimerHz;
    double median = percentile(late_us, 0.5);
    double p99 = percentile(late_us, 0.99);
    std::printf("Sound return after its ideal moment, %d tones of 1 fast tick (%.1f us):\n", kTones,
                fast_tick_us);
    std::printf(
        "  median %.1f us (%.3f fast ticks), 99th percentile %.1f us (%.3f fast ticks), worst %.1f us\n",
        median, median / fast_tick_us, p99, p99 / fast_tick_us,
        *std::max_element(late_us.begin(), late_us.end()));
}

// Sleep 1 on a pseudo-terminal's keyboard: how long after its tick it ends with no key, and how
// long after the key when one is typed halfway through.
void measure_sleep_ends()
{
    constexpr int kPauses = 12;
    int program_fd = -1;
    int typist_fd = -1;
    if (openpty(&typist_fd, &program_fd, nullptr, nullptr, nullptr) != 0) {
        std::printf("Sleep: no pseudo-terminal\n");
        return;
    }
    // Keys reach the program one by one, as in the raw mode the terminal session sets.
    termios modes{};
    tcgetattr(program_fd, &modes);
    cfmakeraw(&modes);
    tcsetattr(program_fd, TCSANOW, &modes);
    MonotonicClock clock;
    Signals signals;
    TtyKeyboard keyboard(clock, signals, program_fd);
    CountingDisplay display;
    SilentToneOutput tone;
    Session session(Platform{display, keyboard, clock, tone});
    Console console(session);
    std::minstd_rand random(3);
    std::vector<double> tick_late_us;
    std::vector<double> key_late_us;
    for (int pause = 0; pause < kPauses; ++pause) {
        const bool keyed = pause % 2 == 1;
        const TimerClocks start = clock.now();
        TimerClocks typed = 0;
        std::thread typist;
        if (keyed) {
            typed = start + kTimerHz * (400 + static_cast<TimerClocks>(random() % 300)) / 1000;
            typist = std::thread([&] {
                clock.sleep_until(typed);
                typed = clock.now();
                (void)!write(typist_fd, "k", 1);
            });
        }
        console.Sleep(1);
        const TimerClocks ended = clock.now();
        if (keyed) {
            typist.join();
            key_late_us.push_back(static_cast<double>(ended - typed) * 1e6 / kTimerHz);
            session.keyboard().pump(Keyboard::WhenFull::lose);
            while (session.keyboard().take(true)) {
            }
        } else {
            // Sleep 1 is 18 clock ticks, ending on the 18th tick boundary after the call.
            const TimerClocks tick = (start / kClockTickClocks + 18) * kClockTickClocks;
            tick_late_us.push_back(static_cast<double>(ended - tick) * 1e6 / kTimerHz);
        }
    }
    close(program_fd);
    close(typist_fd);
    std::printf("Sleep 1 on a pseudo-terminal, %d pauses each way:\n", kPauses / 2);
    std::printf(
        "  after its tick: median %.1f us, worst %.1f us; after the key that ends it: median %.1f us, "
        "worst %.1f us\n",
        percentile(tick_late_us, 0.5), *std::max_element(tick_late_us.begin(), tick_late_us.end()),
        percentile(key_late_us, 0.5), *std::max_element(key_late_us.begin(), key_late_us.end()));
}

double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void measure_render_cost()
{
    // A sweep of one-fast-tick tones over the whole range, the busiest the speaker ever gets,
    // handed over and rendered block by block as the device would ask for it.
    constexpr int kSeconds = 60;
    constexpr std::size_t kBlockFrames = DeviceToneOutput::kBlockFrames;
    ChangeRing ring;
    auto synth = make_band_limited_synth();
    ToneRenderer renderer(ring, *synth, DeviceToneOutput::kLagClocks);
    std::vector<float> block(kBlockFrames);
    TimerClocks now = 10 * kTimerHz;
    TimerClocks next_tone = now;
    int freq_hz = 37;
    double render_cpu = 0.0;
    const auto blocks =
        static_cast<std::int64_t>(kSeconds) * kSampleRateHz / static_cast<std::int64_t>(kBlockFrames);
    for (std::int64_t i = 0; i < blocks; ++i) {
        while (next_tone < now + 3 * kFastTickClocks) {
            ring.push({next_tone, static_cast<std::uint16_t>(kTimerHz / freq_hz)});
            next_tone += kFastTickClocks;
            freq_hz = freq_hz >= 32767 ? 37 : freq_hz + 7;
        }
        double before = thread_cpu_seconds();
        renderer.render(block, now);
        render_cpu += thread_cpu_seconds() - before;
        now = 10 * kTimerHz + (i + 1) * static_cast<std::int64_t>(kBlockFrames) * kTimerHz / kSampleRateHz;
    }
    double per_second_us = render_cpu * 1e6 / kSeconds;
    std::printf("Audio callback rendering a sweep of 1-fast-tick tones, %zu-frame blocks at %d Hz:\n",
                kBlockFrames, kSampleRateHz);
    std::printf("  %.1f us CPU per second of audio (%.4f%% of a core)\n", per_second_us, per_second_us / 1e4);
}

} // namespace

int main()
{
    measure_sound_returns();
    measure_sleep_ends();
    measure_render_cost();
    return 0;
}
