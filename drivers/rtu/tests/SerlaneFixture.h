// Records and a fixture for tests of the MR_ exports (see SerialBusFixture.h).
#pragma once

#include "SerialBusFixture.h"
#include "Serlane.h"

namespace corvane::rtu::test {

// Has to be constexpr because it is the template argument of SerialBusTest below. The initialisers
// go by position, so their order must match what SerialBus expects.
inline constexpr drivers::test::SerialBus serlaneBus{
    "RTU_CH",       "RTU_",        DRIVER_PROTOCOL_MODBUS_RTU, 3,
    &MR_DLLInit,    &MR_DLLExit,   &MR_SaveChannel,            &MR_SaveStation,
    &MR_GetMonitorValue};

inline constexpr const char* channelName = serlaneBus.channelName;

using drivers::test::put;
using drivers::test::waitFor;
using SerlaneTest = drivers::test::SerialBusTest<serlaneBus>;

inline std::string stationKey(int slave)
{
    return drivers::test::stationKey(serlaneBus, slave);
}

// A test that needs longer transactions passes its own timeout, as the stress test does with 400
// ms.
inline S_CHANNEL makeChannel(const std::string& com, int timeoutMs = 150, int retries = 3)
{
    return drivers::test::busChannel(serlaneBus, com, timeoutMs, retries, channelName);
}

inline S_STATION makeStation(int slave)
{
    return drivers::test::busStation(serlaneBus, slave);
}

inline S_POINT_VAL makeItem(int slave, int address, int value = -1)
{
    return drivers::test::busItem(serlaneBus, slave, address, value, channelName);
}

inline S_POINT makePoint(int slave, int address, int dataType = DRIVER_TYPE_WORD)
{
    return drivers::test::busPoint(serlaneBus, slave, address, dataType, channelName);
}

// Takes a register address alone: unlike makeItem and makePoint, it is given neither a slave
// number nor the channel name.
inline S_SEARCH makeProbe(int address)
{
    return drivers::test::busProbe(serlaneBus, address);
}

inline S_POINT_VAL monitored(int slave, int address)
{
    return drivers::test::busMonitored(serlaneBus, slave, address, channelName);
}

} // namespace corvane::rtu::test
