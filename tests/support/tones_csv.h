// The renderer's `tones` CSV read back into the schedule's tones: for tests that hold what a format
// plays against the rows.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "headless/tone_recorder.h"

namespace brimtone::testing {

// The rows of `csv`, its header checked; a row that does not read fails the test.
inline std::vector<ScheduledTone> read_tones_csv(const std::string& csv)
{
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "start_clocks,length_clocks,divisor,pitch_hz");
    std::vector<ScheduledTone> tones;
    while (std::getline(lines, line)) {
        long long start = 0;
        long long length = 0;
        unsigned divisor = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%lld,%lld,%u,", &start, &length, &divisor), 3) << line;
        tones.push_back({start, length, static_cast<std::uint16_t>(divisor)});
    }
    return tones;
}

} // namespace brimtone::testing
