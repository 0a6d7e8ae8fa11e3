// Records and a fixture for tests of the ZP_ exports (see SerialBusFixture.h
// beside the Serlane tests).
#pragma once

#include "SerialBusFixture.h"
#include "ZP485.h"

namespace corvane::zp485::test {

// Members are filled by position, so their order must match SerialBus. The object is also the
// template argument of Zp485Test, which needs a constant.
inline constexpr drivers::test::SerialBus zp485Bus{
    "485_CH",       "485_",        DRIVER_PROTOCOL_ZP485, 2,
    &ZP_DLLInit,    &ZP_DLLExit,   &ZP_SaveChannel,       &ZP_SaveStation,
    &ZP_GetMonitorValue};

inline constexpr const char* channelName = zp485Bus.channelName;

using drivers::test::put;
using drivers::test::waitFor;
using Zp485Test = drivers::test::SerialBusTest<zp485Bus>;

inline std::string stationKey(int number)
{
    return drivers::test::stationKey(zp485Bus, number);
}

// The name goes into the record only; ZP_SaveChannel takes its own, so a second channel is named
// twice, as with "485_B".
inline S_CHANNEL makeChannel(const std::string& com, int timeoutMs = 150, int retries = 2,
                             const std::string& name = channelName)
{
    return drivers::test::busChannel(zp485Bus, com, timeoutMs, retries, name);
}

inline S_STATION makeStation(int number)
{
    return drivers::test::busStation(zp485Bus, number);
}

// Reads leave value at -1, which no expected reading here equals; a write passes its number, such
// as 4660 for 0x382.
inline S_POINT_VAL makeItem(int number, int address, int value = -1,
                            const std::string& channel = channelName)
{
    return drivers::test::busItem(zp485Bus, number, address, value, channel);
}

inline S_POINT makePoint(int number, int address, const std::string& channel = channelName)
{
    return drivers::test::busPoint(zp485Bus, number, address, DRIVER_TYPE_WORD, channel);
}

inline S_SEARCH makeProbe(int address)
{
    return drivers::test::busProbe(zp485Bus, address);
}

// Each call asks anew, so waitFor can poll it; check status as well as value.
inline S_POINT_VAL monitored(int number, int address, const std::string& channel = channelName)
{
    return drivers::test::busMonitored(zp485Bus, number, address, channel);
}

inline std::string tempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    // Only an unset TMPDIR gives /tmp, as a std::string must not be built from null; an empty one
    // is returned as is.
    return tmp ? tmp : "/tmp";
}

} // namespace corvane::zp485::test
