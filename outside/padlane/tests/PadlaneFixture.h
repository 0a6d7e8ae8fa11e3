// Records and a fixture for tests of the MRK_ exports: the keypad channel
// record as the keypad view builds it, requests with empty names, and a
// simulated keypad (the RK4 1.02 image) at the keypad's slave on a
// pseudo-terminal named through CORVANE_COM2.
#pragma once

#include "Padlane.h"
#include "SerialBusFixture.h"
#include "corvane/drivesim/Simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::padlane::test {

using drivers::test::put;
using drivers::test::waitFor;
namespace fs = std::filesystem;

inline std::string tempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

inline S_CHANNEL keypadChannel(const std::string& com, int timeoutMs = 200, int retries = 2)
{
    S_CHANNEL c{};
    put(c.channelName, "CHA001");
    c.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
    c.pollPeriodMs = 1000;
    c.responseTimeoutMs = timeoutMs;
    c.retryCount = retries;
    put(c.comPort, com);
    c.baudRate = 19200;
    c.dataBits = 8;
    c.rtsDelayAfterMs = 15;
    return c;
}

// As the view presets its requests: zero-filled, names empty, value -1,
// error 1 and status 9.
inline S_POINT_VAL request(int address, int value = -1)
{
    S_POINT_VAL v{};
    v.registerAddress = address;
    v.dataType = DRIVER_TYPE_WORD;
    v.value = value;
    v.error = 1;
    v.status = DRIVER_STATUS_TIMEOUT;
    return v;
}

// The parameter's address on the keypad: group * 256 + code + 4096.
inline int keypadAddress(int group, int code)
{
    return group * 256 + code + 4096;
}

inline drivesim::StationImage keypadImage()
{
    const char* src = std::getenv("CORVANE_SOURCE_DIR");
    return drivesim::loadStationImage(fs::path(src ? src : ".") / "tools/models/RK4.json", "1.02");
}

inline int openLink(const S_CHANNEL& channel)
{
    std::int32_t result = -1;
    EXPECT_EQ(MRK_OpenChannel(channel, &result), 0);
    return result;
}

inline void closeLink()
{
    std::int32_t result = -1;
    EXPECT_EQ(MRK_CloseChannel(&result), 0);
    EXPECT_EQ(result, 0);
}

// The keypad on COM2 (and a second link on COM1 for a neighbour). Every test
// ends with the link closed, so the library's one state is fresh each time.
class KeypadOnSimulator : public testing::Test {
protected:
    void SetUp() override
    {
        keypadLink = &sim.addRtuLink(fs::path(tempDir()) / "cv-keypad");
        otherLink = &sim.addRtuLink(fs::path(tempDir()) / "cv-rtu");
        exportCom("COM2", keypadLink->path().string());
        exportCom("COM1", otherLink->path().string());
        keypad = &sim.addRtuSlave(*keypadLink, PADLANE_KEYPAD_SLAVE, keypadImage());
        sim.setFrozen(true);
    }
    void TearDown() override
    {
        closeLink();
        sim.stop();
        for (const auto& var : exported_)
            ::unsetenv(var.c_str());
    }

    void exportCom(const std::string& com, const std::string& device)
    {
        const std::string var = "CORVANE_" + com;
        ::setenv(var.c_str(), device.c_str(), 1);
        exported_.push_back(var);
    }

    std::vector<drivesim::Request> since(std::size_t from) const
    {
        const auto log = keypad->requests();
        return {log.begin() + static_cast<long>(std::min(from, log.size())), log.end()};
    }

    drivesim::Simulator sim;
    drivesim::RtuLink* keypadLink = nullptr;
    drivesim::RtuLink* otherLink = nullptr;
    drivesim::Station* keypad = nullptr;

private:
    std::vector<std::string> exported_;
};

} // namespace corvane::padlane::test
