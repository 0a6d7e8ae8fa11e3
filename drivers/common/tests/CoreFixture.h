// Small builders and a fixture for tests of the core on the fake transport.
#pragma once

#include "corvane/drivers/DriverCore.h"
#include "corvane/drivers/FakeTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace corvane::drivers::test {

using namespace std::chrono_literals;

// Zeroing first leaves no stale bytes, which matters where records are compared with memcmp. Text
// as long as the field or longer is cut and leaves no terminating zero.
inline void copyText(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

inline S_CHANNEL channelRecord(const std::string& name, int protocol, int retries, int timeoutMs)
{
    S_CHANNEL c{};
    copyText(c.channelName, sizeof c.channelName, name);
    c.protocol = protocol;
    c.retryCount = retries;
    c.responseTimeoutMs = timeoutMs;
    return c;
}

inline S_STATION stationRecord(const std::string& channel, const std::string& name, int protocol,
                               int slave = 1)
{
    S_STATION s{};
    copyText(s.channelName, sizeof s.channelName, channel);
    copyText(s.stationName, sizeof s.stationName, name);
    s.protocol = protocol;
    s.slaveAddress = slave;
    return s;
}

inline S_POINT point(const std::string& channel, const std::string& station, int address,
                     int type = DRIVER_TYPE_WORD)
{
    S_POINT p{};
    copyText(p.channelName, sizeof p.channelName, channel);
    copyText(p.stationName, sizeof p.stationName, station);
    p.registerAddress = address;
    p.dataType = type;
    return p;
}

// The preset of -1 marks an untouched item, since a register read from the fake gives 0 to 65535.
inline S_POINT_VAL value(const std::string& channel, const std::string& station, int address,
                         int v = -1)
{
    S_POINT_VAL p{};
    copyText(p.channelName, sizeof p.channelName, channel);
    copyText(p.stationName, sizeof p.stationName, station);
    p.registerAddress = address;
    p.dataType = DRIVER_TYPE_WORD;
    p.value = v;
    return p;
}

// The condition is tested at least once, and once more after the last sleep. The limit does not
// interrupt a condition that itself blocks.
inline bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

inline BusTraits portTraits() { return {"MR", Layout::PortChannels, 4, DRIVER_PROTOCOL_MODBUS_RTU, 60000}; }
// Tests for this layout save channels through saveChannelInfo with protocol 0; saveChannel and
// protocol 1 are refused.
inline BusTraits stationTraits() { return {"MT", Layout::StationChannels, 32, DRIVER_PROTOCOL_MODBUS_TCP, 30000}; }

// A port-layout library with channel "CH" (retry 3, 50 ms replies) and the
// given stations.
class PortLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib = std::make_unique<Library>(portTraits(), bus.factory());
        ASSERT_EQ(lib->dllInit(), 0);
        ASSERT_EQ(lib->saveChannel("CH", channelRecord("CH", 1, retries, 50)), 0);
    }
    // Destroys the library while the bus its transports refer to still exists.
    void TearDown() override { lib.reset(); }
    void addStation(const std::string& name, int slave = 1)
    {
        // A failed ASSERT leaves only this helper, so the test body goes on.
        ASSERT_EQ(lib->saveStation(stationRecord("CH", name, 1, slave)), 0);
    }
    S_POINT_VAL monitored(const std::string& station, int address)
    {
        S_POINT_VAL v = value("CH", station, address);
        // EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_EQ(lib->getMonitorValue(1, &v), 0);
        return v;
    }
    // getStaStatus puts the flag into registerAddress: 1 before the first good reply or in error,
    // 0 once the station answers. An unknown station leaves the record's address alone, so the 0
    // passed in here comes back and a misspelt name looks healthy.
    int stationFlag(const std::string& station)
    {
        S_POINT p = point("CH", station, 0);
        EXPECT_EQ(lib->getStaStatus(1, &p), 0);
        return p.registerAddress;
    }

    // Read once in SetUp; changing it in a test body does not alter the saved channel.
    int retries = 3;
    FakeBus bus;
    std::unique_ptr<Library> lib;
};

} // namespace corvane::drivers::test
