#pragma once
// The graph monitor's fixed tables (sample period, record period, visible
// span, value per division, offset, line width), their list texts, and the
// value and clock texts of the monitor window.
#include <array>
#include <cstdint>
#include <string>

namespace corvane::graph {

inline constexpr int kChannelCount = 4;

inline constexpr std::array<std::int64_t, 8> kScanTimeNs = {
    100'000'000, 200'000'000, 500'000'000, 1'000'000'000,
    2'000'000'000, 3'000'000'000, 4'000'000'000, 5'000'000'000};

inline constexpr std::array<int, 19> kRecordTimeSeconds = {
    1, 2, 5, 10, 20, 30, 40, 50, 60, 120, 180, 240, 300, 600, 1200, 1800, 2400, 3000, 3600};

inline constexpr std::array<double, 25> kTimeSpanSeconds = {
    10, 20, 30, 40, 50, 60, 120, 180, 240, 300, 600, 1200, 1800,
    2400, 3000, 3600, 7200, 10800, 14400, 18000, 21600, 25200, 28800, 36000, 43200};

inline constexpr std::array<double, 15> kDivision = {
    0.01, 0.02, 0.05, 0.1, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};

inline constexpr std::array<double, 17> kOffset = {
    100, 50, 40, 30, 20, 10, 5, 1, 0, -1, -5, -10, -20, -30, -40, -50, -100};

inline constexpr std::array<int, 4> kLineWidth = {1, 2, 3, 4};

inline std::int64_t recordTimeNs(int index)
{
    return static_cast<std::int64_t>(kRecordTimeSeconds.at(index)) * 1'000'000'000;
}

// List texts: "0.1 sec" ... "5 sec"; "1 sec" ... "1 hour"; "10 sec" ... "12 hour".
std::string scanTimeText(int index);
std::string recordTimeText(int index);
std::string timeSpanText(int index);

// The value text of a monitored register. Kind 2 is a bit: decimals names
// bit 0..15 of the low 16 bits, "1" or "0" (another number gives "").
// Kind 0 reads the low 16 bits as signed, any other kind the whole int;
// then `decimals` implied decimals.
std::string FormatChannelValue(int kind, int value, int decimals);

// "hh:mm:ss" of elapsed seconds, the hours taken modulo 24.
std::string FormatElapsed(long long seconds);

// The x axis unit is the day: seconds / 86400.
inline constexpr double kSecondsPerDay = 86400.0;

} // namespace corvane::graph
