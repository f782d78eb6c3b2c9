// The Hz the kernel is given for each divisor, against the kernel's own integer division by its
// timer constant 1193182 and its range of 21 to 32766 Hz.
#include "console/kernel_tone.h"

#include <gtest/gtest.h>

#include <set>

#include "console/timer_clock.h"

namespace brimtone {
namespace {

// The program's frequencies whose divisor lies in a gap of the kernel's division: 1193181 or
// 1193182 is a multiple of each, so the two constants' quotients part there.
const std::set<int> kGapFrequencies = {41, 57, 82, 121, 173, 209, 363, 519, 627};

std::uint16_t divisor_of(int freq_hz) { return static_cast<std::uint16_t>(kTimerHz / freq_hz); }

TEST(EventTone, GivesBackEveryDivisorOfTheProgramButNineThatItMissesByOne)
{
    for (int freq_hz = 37; freq_hz <= 32767; ++freq_hz) {
        const std::uint16_t divisor = divisor_of(freq_hz);
        const KernelTone tone = event_tone(divisor);
        ASSERT_EQ(divisor_of_event_hz(static_cast<std::int32_t>(tone.value)), tone.sounding_divisor)
            << freq_hz;
        if (kGapFrequencies.contains(freq_hz))
            EXPECT_EQ(tone.sounding_divisor, divisor + 1) << freq_hz << " Hz";
        else
            ASSERT_EQ(tone.sounding_divisor, divisor) << freq_hz << " Hz";
    }
}

TEST(ConsoleTone, GivesBackTheSameDivisorsAndThirtySevenWhereTheKernelCannotPassThirtySix)
{
    for (int freq_hz = 37; freq_hz <= 32767; ++freq_hz) {
        const std::uint16_t divisor = divisor_of(freq_hz);
        const KernelTone tone = console_tone(divisor);
        ASSERT_EQ(divisor_of_console_count(tone.value), tone.sounding_divisor) << freq_hz;
        if (kGapFrequencies.contains(freq_hz))
            EXPECT_EQ(tone.sounding_divisor, divisor + 1) << freq_hz << " Hz";
        else if (divisor == 36)
            ASSERT_EQ(tone.sounding_divisor, 37) << freq_hz << " Hz";
        else
            ASSERT_EQ(tone.sounding_divisor, divisor) << freq_hz << " Hz";
    }
}

TEST(KernelTone, KnownValuesSilenceAndTheRest)
{
    struct Case {
        std::uint16_t divisor;
        std::uint32_t event_hz;
        std::uint32_t console_count;
    };
    const Case cases[] = {
        {0, 0, 0},
        // The rest's divisor 18 would be 66 kHz, beyond what the kernel sounds: silence.
        {18, 0, 0},
        // 32767 Hz: the kernel's highest Hz still gives 36; KIOCSOUND's 36 would be 33143 Hz.
        {36, 32766, 37},
        // 37 Hz and 2000 Hz come back exactly.
        {32248, 37, 32248},
        {596, 2001, 596},
        // 41 Hz's divisor 29101 lies in a gap: 41 Hz gives 29102, 42 Hz 28409; KIOCSOUND's
        // 29101 becomes 41 Hz on its way.
        {29101, 41, 29101},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(event_tone(c.divisor).value, c.event_hz) << c.divisor;
        EXPECT_EQ(console_tone(c.divisor).value, c.console_count) << c.divisor;
    }
}

} // namespace
} // namespace brimtone
