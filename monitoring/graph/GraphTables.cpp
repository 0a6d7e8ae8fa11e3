/*
 * Turns table indexes, channel values and durations into display text. The functions keep no
 * state; the two whole-second tables share one formatter, which picks the unit by size.
 */
#include "corvane/graph/GraphTables.h"

#include "corvane/parm/ParmServices.h"

#include <cstdio>

namespace corvane::graph {

namespace {
// Integer division drops the remainder: 90 gives "1 min" and 7200 gives "2 hour".
std::string secondsText(long long s)
{
    char buffer[32];
    if (s < 60)
        std::snprintf(buffer, sizeof buffer, "%lld sec", s);
    else if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%lld min", s / 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld hour", s / 3600);
    return buffer;
}
} // namespace

std::string scanTimeText(int index)
{
    // Written out by hand because secondsText takes whole seconds and could not show 0.1.
    static constexpr const char* texts[] = {"0.1 sec", "0.2 sec", "0.5 sec", "1 sec",
                                            "2 sec",   "3 sec",   "4 sec",   "5 sec"};
    return texts[index];
}

std::string recordTimeText(int index)
{
    return secondsText(kRecordTimeSeconds.at(index));
}

std::string timeSpanText(int index)
{
    return secondsText(static_cast<long long>(kTimeSpanSeconds.at(index)));
}

std::string FormatChannelValue(int kind, int value, int decimals)
{
    // For this kind, decimals is a bit number from 0 to 15: value 5 gives "1" for bit 2 and "0"
    // for bit 1.
    if (kind == 2) {
        if (decimals < 0 || decimals > 15)
            return {};
        return ((static_cast<unsigned>(value) >> decimals) & 1u) ? "1" : "0";
    }
    const int v = kind == 0 ? parm::ToSigned16(value) : value;
    return parm::FormatDecimal(v, decimals);
}

// Hours wrap after a day: 3661 gives "01:01:01" and 90000 gives "01:00:00".
std::string FormatElapsed(long long seconds)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", (seconds / 3600) % 24,
                  (seconds / 60) % 60, seconds % 60);
    return buffer;
}

} // namespace corvane::graph
