// Records and a fixture for tests of the serial-bus libraries (Serlane's MR_
// and ZP485's ZP_ exports share their shape): every test starts with DLLInit
// and ends with DLLExit, so the library's one state object is fresh each time.
// Each library's fixture header names its bus and offers the builders under
// plain names.
#pragma once

#include "corvane/drivers/DriverRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace corvane::drivers::test {

// What tells one serial-bus library apart in its tests.
struct SerialBus {
    const char* channelName;   // the one channel the program files
    const char* stationPrefix; // station keys are the prefix and the number
    std::int32_t protocol;
    int retries;               // the retry count of the tests' channels
    std::int32_t (*dllInit)();
    std::int32_t (*dllExit)();
    std::int32_t (*saveChannel)(const char*, S_CHANNEL);
    std::int32_t (*saveStation)(const char*, S_STATION);
    std::int32_t (*getMonitorValue)(std::int32_t, S_POINT_VAL*);
};

template <std::size_t N>
void put(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline std::string stationKey(const SerialBus& bus, int number)
{
    return bus.stationPrefix + std::to_string(number);
}

inline S_CHANNEL busChannel(const SerialBus& bus, const std::string& com, int timeoutMs,
                            int retries, const std::string& name)
{
    S_CHANNEL c{};
    put(c.channelName, name);
    c.protocol = bus.protocol;
    c.pollPeriodMs = 100;
    c.responseTimeoutMs = timeoutMs;
    c.retryCount = retries;
    put(c.comPort, com);
    c.baudRate = 19200;
    c.dataBits = 8;
    return c;
}

inline S_STATION busStation(const SerialBus& bus, int number)
{
    S_STATION s{};
    put(s.channelName, bus.channelName);
    put(s.stationName, stationKey(bus, number));
    s.protocol = bus.protocol;
    s.slaveAddress = number;
    return s;
}

inline S_POINT_VAL busItem(const SerialBus& bus, int number, int address, int value,
                           const std::string& channel)
{
    S_POINT_VAL v{};
    put(v.channelName, channel);
    put(v.stationName, stationKey(bus, number));
    v.registerAddress = address;
    v.dataType = DRIVER_TYPE_WORD;
    v.value = value;
    return v;
}

inline S_POINT busPoint(const SerialBus& bus, int number, int address, int dataType,
                        const std::string& channel)
{
    S_POINT p{};
    put(p.channelName, channel);
    put(p.stationName, stationKey(bus, number));
    p.registerAddress = address;
    p.dataType = dataType;
    return p;
}

inline S_SEARCH busProbe(const SerialBus& bus, int address)
{
    S_SEARCH s{};
    put(s.channelName, bus.channelName);
    s.registerAddress = address;
    s.dataType = DRIVER_TYPE_WORD;
    s.value = -1;
    return s;
}

// The monitored value of one point, as the copy-out gives it.
inline S_POINT_VAL busMonitored(const SerialBus& bus, int number, int address,
                                const std::string& channel)
{
    S_POINT_VAL v = busItem(bus, number, address, -1, channel);
    bus.getMonitorValue(1, &v);
    return v;
}

// Polls `done` every 10 ms for at most `limit`.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

template <const SerialBus& Bus>
class SerialBusTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Bus.dllInit(), 0); }
    void TearDown() override { EXPECT_EQ(Bus.dllExit(), 0); }

    // Points CORVANE_<com> at `device` (before the test's threads start);
    // removed at the end of the test.
    void exportCom(const std::string& com, const std::string& device)
    {
        const std::string var = "CORVANE_" + com;
        ::setenv(var.c_str(), device.c_str(), 1);
        exported_.push_back(var);
    }

    // Saves the bus's channel on `com` and one station per number.
    void saveBus(const std::string& com, std::initializer_list<int> numbers, int timeoutMs = 150,
                 int retries = Bus.retries)
    {
        ASSERT_EQ(Bus.saveChannel(Bus.channelName,
                                  busChannel(Bus, com, timeoutMs, retries, Bus.channelName)),
                  0);
        for (int number : numbers)
            ASSERT_EQ(Bus.saveStation("", busStation(Bus, number)), 0);
    }

    ~SerialBusTest() override
    {
        for (const auto& var : exported_)
            ::unsetenv(var.c_str());
    }

private:
    std::vector<std::string> exported_;
};

} // namespace corvane::drivers::test
