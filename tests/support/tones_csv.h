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

// A row of the CSV: its tone, and its pitch as the CSV prints it.
struct TonesCsvRow {
    ScheduledTone tone;
    std::string pitch;
};

// The rows of `csv`, its header checked; a row that does not read fails the test.
inline std::vector<TonesCsvRow> read_tones_csv_rows(const std::string& csv)
{
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "start_clocks,length_clocks,divisor,pitch_hz");
    std::vector<TonesCsvRow> rows;
    while (std::getline(lines, line)) {
        long long start = 0;
        long long length = 0;
        unsigned divisor = 0;
        char pitch[32] = {};
        EXPECT_EQ(std::sscanf(line.c_str(), "%lld,%lld,%u,%31s", &start, &length, &divisor, pitch), 4)
            << line;
        rows.push_back({{start, length, static_cast<std::uint16_t>(divisor)}, pitch});
    }
    return rows;
}

inline std::vector<ScheduledTone> read_tones_csv(const std::string& csv)
{
    std::vector<ScheduledTone> tones;
    for (const TonesCsvRow& row : read_tones_csv_rows(csv))
        tones.push_back(row.tone);
    return tones;
}

} // namespace brimtone::testing
