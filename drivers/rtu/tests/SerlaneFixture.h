// Records and a fixture for tests of the MR_ exports: every test starts with
// MR_DLLInit and ends with MR_DLLExit, so the library's one state object is
// fresh each time.
#pragma once

#include "Serlane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace corvane::rtu::test {

inline constexpr const char* channelName = "RTU_CH";

inline std::string stationKey(int slave)
{
    return "RTU_" + std::to_string(slave);
}

template <std::size_t N>
void put(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline S_CHANNEL makeChannel(const std::string& com, int timeoutMs = 150, int retries = 3)
{
    S_CHANNEL c{};
    put(c.channelName, channelName);
    c.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
    c.pollPeriodMs = 100;
    c.responseTimeoutMs = timeoutMs;
    c.retryCount = retries;
    put(c.comPort, com);
    c.baudRate = 19200;
    c.parity = 0;
    c.dataBits = 8;
    c.stopBits = 0;
    return c;
}

inline S_STATION makeStation(int slave)
{
    S_STATION s{};
    put(s.channelName, channelName);
    put(s.stationName, stationKey(slave));
    s.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
    s.slaveAddress = slave;
    return s;
}

inline S_POINT_VAL makeItem(int slave, int address, int value = -1)
{
    S_POINT_VAL v{};
    put(v.channelName, channelName);
    put(v.stationName, stationKey(slave));
    v.registerAddress = address;
    v.dataType = DRIVER_TYPE_WORD;
    v.value = value;
    return v;
}

inline S_POINT makePoint(int slave, int address, int dataType = DRIVER_TYPE_WORD)
{
    S_POINT p{};
    put(p.channelName, channelName);
    put(p.stationName, stationKey(slave));
    p.registerAddress = address;
    p.dataType = dataType;
    return p;
}

inline S_SEARCH makeProbe(int address)
{
    S_SEARCH s{};
    put(s.channelName, channelName);
    s.registerAddress = address;
    s.dataType = DRIVER_TYPE_WORD;
    s.value = -1;
    return s;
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

// The monitored value of one point, as the copy-out gives it.
inline S_POINT_VAL monitored(int slave, int address)
{
    S_POINT_VAL v = makeItem(slave, address, -1);
    MR_GetMonitorValue(1, &v);
    return v;
}

class SerlaneTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MR_DLLInit(), 0); }
    void TearDown() override { EXPECT_EQ(MR_DLLExit(), 0); }

    // Points CORVANE_<com> at `device`; restored at the end of the test.
    void exportCom(const std::string& com, const std::string& device)
    {
        const std::string var = "CORVANE_" + com;
        ::setenv(var.c_str(), device.c_str(), 1);
        exported_.push_back(var);
    }

    // Saves RTU_CH on `com` and one station per slave.
    void saveBus(const std::string& com, std::initializer_list<int> slaves, int timeoutMs = 150,
                 int retries = 3)
    {
        ASSERT_EQ(MR_SaveChannel(channelName, makeChannel(com, timeoutMs, retries)), 0);
        for (int slave : slaves)
            ASSERT_EQ(MR_SaveStation("", makeStation(slave)), 0);
    }

    ~SerlaneTest() override
    {
        for (const auto& var : exported_)
            ::unsetenv(var.c_str());
    }

private:
    std::vector<std::string> exported_;
};

} // namespace corvane::rtu::test
