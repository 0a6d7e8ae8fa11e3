// Drives of the RK4 sample model served by drivesim and connected as a user
// connects them: a throw-away program folder with the staged data files,
// the driver libraries started with short settings (a 200 ms time-out
// unless the test needs more, one try per request), a TCP station on its own 127.0.0.N or an RTU slave on a
// pseudo-terminal named COM5 through CORVANE_COM5, the registry polled by
// the monitoring thread, and an online view on a test host.
#pragma once

#include "OnlineTestHost.h"

#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvane::parmviews::testing {

inline constexpr int kRk4Code = 11;
inline constexpr int kRk4Base = 0x2000; // the model's address base
inline constexpr int kRtuSlave = 3;

template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    text::setField(field, value, text::FieldPolicy::Terminated);
}

// Waits up to `limit` for `done`, keeping the GUI thread's events going.
using testkit::eventually;

inline std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

class OnlineDrives
{
public:
    // `tcpHost`: the 127.0.0.N of this test. Without the staged data files
    // the test writes its own into DataFile/ before it connects.
    explicit OnlineDrives(const std::string &tcpHost, bool stagedDataFiles = true, int timeoutMs = 200)
        : m_tcpHost(tcpHost)
    {
        if (stagedDataFiles)
            m_home.link("DataFile");
        m_services.SetModelName(kRk4Code, "RK4");
        m_services.SetRegistry(&registry);
        registry.SetQuiet(true);
        config.Modify([timeoutMs](connections::CCommConfig::Data &d) {
            d.commMode = connections::CommModeTcp | connections::CommModeRtu;
            d.tcpPollPeriodMs = 50;
            d.tcpResponseTimeoutMs = timeoutMs;
            d.tcpRetryCount = 1;
            setText(d.tcpServerIp, "127.0.0.1");
            d.rtuSettings.pollPeriodMs = 50;
            d.rtuSettings.responseTimeoutMs = timeoutMs;
            d.rtuSettings.retryCount = 1;
            d.rtuSettings.baudRate = 19200;
            d.rtuSettings.dataBits = 8;
            d.rtuSettings.rtsDelayAfterMs = 0;
            setText(d.rtuSettings.comPort, "COM5");
        });
        m_image = drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json");
        ::setenv("CORVANE_COM5", (m_home.path() / "COM5").c_str(), 1);
        tcp = &sim.addTcp(m_tcpHost, 0, m_image);
        rtuLink = &sim.addRtuLink(m_home.path() / "COM5");
        rtu = &sim.addRtuSlave(*rtuLink, kRtuSlave, m_image);
        config.InitDrivers();
        host.registry = &registry;
    }

    ~OnlineDrives()
    {
        m_monitor.Stop();
        config.ExitDrivers();
        m_services.SetRegistry(nullptr);
    }

    std::string tcpKey() const { return "TCP_" + m_tcpHost; }
    std::string key(int bus) const { return bus == 0 ? tcpKey() : "RTU_" + std::to_string(kRtuSlave); }
    drivesim::Station &station(int bus) { return bus == 0 ? *tcp : *rtu; }

    // Connects the station of the bus and waits until the registry has
    // polled it (communication error 0). False when it did not connect.
    bool connect(int bus)
    {
        int r = 1;
        if (bus == 0) {
            auto rec = std::make_unique<connections::_S_TCP_STN>();
            setText(rec->stationName, "Drive");
            setText(rec->stationIp, m_tcpHost);
            rec->sockPort = tcp->port();
            r = config.AddStation(0, rec);
        } else {
            auto rec = std::make_unique<connections::_S_SRL_STN>();
            rec->busType = 1;
            setText(rec->stationName, "Drive");
            rec->stationNo = kRtuSlave;
            r = config.AddStation(1, rec);
        }
        if (r != 0)
            return false;
        if (!m_monitor.IsRunning())
            m_monitor.Start();
        const std::string k = key(bus);
        return eventually([&] { return registry.GetCommError(k, nullptr) == 0; });
    }

    bool disconnect(int bus)
    {
        return bus == 0 ? config.DeleteTcpStation(0, m_tcpHost) == 0
                        : config.DeleteSerialStation(1, kRtuSlave) == 0;
    }

    std::shared_ptr<connections::CParmOnlineInfo> record(int bus) const
    {
        return registry.Lookup(key(bus));
    }

    // The parameter reads (addresses from the address base on) a station
    // received, oldest first; the monitoring poll's reads are left out.
    std::vector<int> parameterReads(int bus)
    {
        std::vector<int> out;
        for (const drivesim::Request &q : station(bus).requests())
            if (q.function == 3 && q.address >= kRk4Base)
                out.push_back(q.address);
        return out;
    }

    // The grid row showing (group name, code); -1 when none.
    static int rowOf(const controls::CHxGrid &g, const QString &group, int code)
    {
        for (int r = 1; r < g.Rows(); ++r)
            if (g.TextMatrix(r, 0) == group && g.TextMatrix(r, 1) == QString::number(code))
                return r;
        return -1;
    }

    static int address(int group, int code) { return kRk4Base + group * 256 + code; }

    testkit::TempProgramFolder m_home;
    connections::testing::FakeServices m_services;
    connections::CParmOnlineMap registry;
    connections::CCommConfig config;
    drivesim::StationImage m_image;
    drivesim::Simulator sim;
    drivesim::Station *tcp = nullptr;
    drivesim::Station *rtu = nullptr;
    drivesim::RtuLink *rtuLink = nullptr; // COM5, for a test that hangs it up
    OnlineTestHost host;

private:
    std::string m_tcpHost;
    connections::CThreadUpdateMonitoring m_monitor{registry};
};

} // namespace corvane::parmviews::testing
