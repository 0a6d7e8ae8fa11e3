// Records and a fixture for tests of the ZP_ exports: every test starts with
// ZP_DLLInit and ends with ZP_DLLExit, so the library's one state object is
// fresh each time.
#pragma once

#include "ZP485.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::zp485::test {

inline constexpr const char* channelName = "485_CH";

inline std::string stationKey(int number)
{
    return "485_" + std::to_string(number);
}

template <std::size_t N>
void put(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline S_CHANNEL makeChannel(const std::string& com, int timeoutMs = 150, int retries = 2,
                             const std::string& name = channelName)
{
    S_CHANNEL c{};
    put(c.channelName, name);
    c.protocol = DRIVER_PROTOCOL_ZP485;
    c.pollPeriodMs = 100;
    c.responseTimeoutMs = timeoutMs;
    c.retryCount = retries;
    put(c.comPort, com);
    c.baudRate = 19200;
    c.dataBits = 8;
    return c;
}

inline S_STATION makeStation(int number)
{
    S_STATION s{};
    put(s.channelName, channelName);
    put(s.stationName, stationKey(number));
    s.protocol = DRIVER_PROTOCOL_ZP485;
    s.slaveAddress = number;
    return s;
}

inline S_POINT_VAL makeItem(int number, int address, int value = -1,
                            const std::string& channel = channelName)
{
    S_POINT_VAL v{};
    put(v.channelName, channel);
    put(v.stationName, stationKey(number));
    v.registerAddress = address;
    v.dataType = DRIVER_TYPE_WORD;
    v.value = value;
    return v;
}

inline S_POINT makePoint(int number, int address, const std::string& channel = channelName)
{
    S_POINT p{};
    put(p.channelName, channel);
    put(p.stationName, stationKey(number));
    p.registerAddress = address;
    p.dataType = DRIVER_TYPE_WORD;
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
inline S_POINT_VAL monitored(int number, int address, const std::string& channel = channelName)
{
    S_POINT_VAL v = makeItem(number, address, -1, channel);
    ZP_GetMonitorValue(1, &v);
    return v;
}

inline std::string tempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

class Zp485Test : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZP_DLLInit(), 0); }
    void TearDown() override { EXPECT_EQ(ZP_DLLExit(), 0); }

    // Points CORVANE_<com> at `device` (before the test's threads start);
    // removed at the end of the test.
    void exportCom(const std::string& com, const std::string& device)
    {
        const std::string var = "CORVANE_" + com;
        ::setenv(var.c_str(), device.c_str(), 1);
        exported_.push_back(var);
    }

    ~Zp485Test() override
    {
        for (const auto& var : exported_)
            ::unsetenv(var.c_str());
    }

private:
    std::vector<std::string> exported_;
};

} // namespace corvane::zp485::test
