// Records and a fixture for tests of the MT_ exports: every test starts with
// MT_DLLInit and ends with MT_DLLExit (checked to be quick), so the library's
// one state object is fresh each time. A station on 127.0.0.N is named
// "TCP_127.0.0.N".
#pragma once

#include "Netlane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace corvane::tcp::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline void text(char* field, std::size_t size, const std::string& s)
{
    std::memset(field, 0, size);
    std::memcpy(field, s.data(), std::min(size, s.size()));
}

inline std::string stationName(const std::string& ip)
{
    return "TCP_" + ip;
}

inline std::string host(int n)
{
    return "127.0.0." + std::to_string(n);
}

inline S_CHANNEL channelInfo(int retries, int timeoutMs)
{
    S_CHANNEL c{};
    text(c.channelName, sizeof c.channelName, "TCP_CH");
    c.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
    c.retryCount = retries;
    c.responseTimeoutMs = timeoutMs;
    return c;
}

inline S_STATION station(const std::string& ip, int port)
{
    S_STATION s{};
    text(s.channelName, sizeof s.channelName, "TCP_CH");
    text(s.stationName, sizeof s.stationName, stationName(ip));
    s.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
    text(s.address, sizeof s.address, ip);
    s.tcpPort = port;
    s.slaveAddress = 1;
    return s;
}

inline S_POINT_VAL item(const std::string& ip, int address, int value = -1)
{
    S_POINT_VAL v{};
    text(v.stationName, sizeof v.stationName, stationName(ip));
    v.registerAddress = address;
    v.dataType = DRIVER_TYPE_WORD;
    v.value = value;
    return v;
}

inline S_POINT point(const std::string& ip, int address)
{
    S_POINT p{};
    text(p.stationName, sizeof p.stationName, stationName(ip));
    p.registerAddress = address;
    p.dataType = DRIVER_TYPE_WORD;
    return p;
}

// The copy-out of one monitored point.
inline S_POINT_VAL monitored(const std::string& ip, int address)
{
    S_POINT_VAL v = item(ip, address);
    EXPECT_EQ(MT_GetMonitorValue(1, &v), 0);
    return v;
}

// The station error flag as MT_GetStaStatus gives it.
inline int stationFlag(const std::string& ip)
{
    S_POINT s = point(ip, -7);
    EXPECT_EQ(MT_GetStaStatus(1, &s), 0);
    return s.registerAddress;
}

// Polls `done` every 10 ms for at most `limit`.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class NetlaneTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MT_DLLInit(), 0); }
    void TearDown() override
    {
        const auto start = Clock::now();
        EXPECT_EQ(MT_DLLExit(), 0);
        EXPECT_LT(Clock::now() - start, 1s);
    }
    void configure(int retries, int timeoutMs)
    {
        ASSERT_EQ(MT_SaveChannelInfo("TCP_CH", channelInfo(retries, timeoutMs)), 0);
    }
};

} // namespace corvane::tcp::test
