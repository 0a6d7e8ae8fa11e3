// A program folder with the staged sample data files, fake services that
// know the sample models, a registry, a configuration with short driver
// settings, and (in the fake fixture) a recording fake driver table.
#pragma once

#include "FakeDriver.h"
#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane::connections::testing {

// The sample model the tests connect: RK4, model code 11, whose data files
// 1.00 ... 1.03 the build stages.
constexpr int kRk4Code = 11;
constexpr int kRk4CodeVersion = 103;     // 0xE0B, decimal-coded "1.03"
constexpr int kRk4DataFileVersion = 0x0102; // 0x303, hexadecimal digits "1.02"

template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    text::setField(field, value, text::FieldPolicy::Terminated);
}

inline std::unique_ptr<_S_TCP_STN> tcpRecord(std::string_view ip, int port = 502)
{
    auto r = std::make_unique<_S_TCP_STN>();
    setText(r->stationName, "Drive");
    setText(r->stationIp, ip);
    r->sockPort = port;
    return r;
}

inline std::unique_ptr<_S_SRL_STN> serialRecord(int bus, int number)
{
    auto r = std::make_unique<_S_SRL_STN>();
    r->busType = bus;
    setText(r->stationName, "Drive");
    r->stationNo = number;
    return r;
}

// Gives a record the identity a drive of the sample model reports.
template <class Record>
void configured(Record& r, std::string_view model = "RK4", std::string_view codeVer = "1.03",
                std::string_view fileVer = "1.02")
{
    setText(r.modelName, model);
    setText(r.codeVer, codeVer);
    setText(r.dataFileVer, fileVer);
}

class ProgramFixture : public ::testing::Test {
protected:
    // Without the staged data files the test writes its own into the folder.
    explicit ProgramFixture(bool stagedDataFiles = true)
    {
        if (stagedDataFiles)
            home_.link("DataFile");
        services.SetModelName(kRk4Code, "RK4");
        services.SetRegistry(&registry);
        config.Modify([](CCommConfig::Data& d) {
            d.commMode = CommModeTcp | CommModeRtu | CommModeZp485;
            d.tcpPollPeriodMs = 50;
            d.tcpResponseTimeoutMs = 200;
            d.tcpRetryCount = 2;
            setText(d.tcpServerIp, "127.0.0.1");
            for (S_SERIAL_SETTINGS* s : {&d.rtuSettings, &d.zp485Settings}) {
                s->pollPeriodMs = 50;
                s->responseTimeoutMs = 200;
                s->retryCount = 2;
                s->baudRate = 19200;
                s->dataBits = 8;
                s->rtsDelayAfterMs = 0;
            }
            setText(d.rtuSettings.comPort, "COM5");
            setText(d.zp485Settings.comPort, "COM6");
        });
    }

    ~ProgramFixture() override { services.SetRegistry(nullptr); }

    void setComPort(int bus, std::string_view port)
    {
        config.Modify([&](CCommConfig::Data& d) {
            setText(bus == BusRtu ? d.rtuSettings.comPort : d.zp485Settings.comPort, port);
        });
    }

    bool listChanged(int bus) const
    {
        const auto flag = bus == BusTcp   ? CCommConfig::TcpListChanged
                          : bus == BusRtu ? CCommConfig::RtuListChanged
                                          : CCommConfig::Zp485ListChanged;
        return config.Read([flag](const CCommConfig::Data& d) { return d.isChanged(flag); });
    }

    void clearChangeFlags()
    {
        config.Modify([](CCommConfig::Data& d) {
            for (auto& c : d.changed)
                c = 0;
        });
    }

    std::size_t listSize(int bus) const
    {
        return config.Read([bus](const CCommConfig::Data& d) {
            return bus == BusTcp   ? d.tcpStations.size()
                   : bus == BusRtu ? d.rtuStations.size()
                                   : d.zp485Stations.size();
        });
    }

    testkit::TempProgramFolder home_;
    FakeServices services;
    CParmOnlineMap registry;
    CCommConfig config;
};

// The program fixture on the recording fake driver table.
class FakeFixture : public ProgramFixture {
protected:
    // A drive of the sample model answering at the station key.
    void answeringDrive(const std::string& key, int modelCode = kRk4Code,
                        int codeVersion = kRk4CodeVersion, int fileVersion = kRk4DataFileVersion)
    {
        driver.setRegister(key, 0x300, modelCode);
        driver.setRegister(key, 0xE0B, codeVersion);
        driver.setRegister(key, 0x303, fileVersion);
        driver.setRegister(key, 0x305, 0);
        driver.setRegister(key, 0x383, 0);
        driver.setRegister(key, 0x384, 0);
    }

    FakeDriver driver;
};

} // namespace corvane::connections::testing
