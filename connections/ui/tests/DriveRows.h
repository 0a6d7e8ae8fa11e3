// Drives of the RK4 sample model served by drivesim in the test process for
// the connection windows' tests: TCP drives on 127.0.0.N sharing the first
// one's free port, RTU slaves on pseudo-terminal links exported as COMn by
// CORVANE_COMn, connected into the main frame's registry and polled by the
// monitoring thread.
#pragma once

#include "UiTestHost.h"

#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/drivesim/StationImage.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace corvane::connectionsui::testing {

inline std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

class DriveRows
{
public:
    DriveRows()
    {
        home.link("DataFile");
        services.SetModelName(11, "RK4");
        image = drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json");
        // The RTU channel on COM1, a link of the simulator.
        link(1);
        host.config.Modify([](connections::CCommConfig::Data &d) { setText(d.rtuSettings.comPort, "COM1"); });
    }
    ~DriveRows()
    {
        if (monitor)
            monitor->Stop();
        monitor.reset();
        if (driversUp)
            host.config.ExitDrivers();
        services.SetRegistry(nullptr);
    }

    // Makes the frame and starts the drivers; false when the frame failed.
    bool start()
    {
        if (!host.MakeFrame())
            return false;
        services.SetRegistry(&host.frame->Registry());
        host.frame->Registry().SetQuiet(true);
        host.config.InitDrivers();
        driversUp = true;
        return true;
    }

    // A TCP drive on `ip`; the first one picks the port the others share.
    drivesim::Station &addTcp(const std::string &ip)
    {
        drivesim::Station &s = sim.addTcp(ip, tcpPort, image);
        tcpPort = s.port();
        return s;
    }

    // A pseudo-terminal link exported as COMn (made once per n).
    drivesim::RtuLink &link(int com)
    {
        auto it = links.find(com);
        if (it != links.end())
            return *it->second;
        const auto path = home.path() / ("COM" + std::to_string(com));
        ::setenv(("CORVANE_COM" + std::to_string(com)).c_str(), path.c_str(), 1);
        drivesim::RtuLink &l = sim.addRtuLink(path);
        links[com] = &l;
        return l;
    }

    drivesim::Station &addRtu(int com, int slave) { return sim.addRtuSlave(link(com), slave, image); }

    // Adds the station to the configuration as the add dialog does; 0 done.
    int connectTcp(const std::string &ip, const char *name = "Drive")
    {
        auto rec = std::make_unique<connections::_S_TCP_STN>();
        setText(rec->stationName, name);
        setText(rec->stationIp, ip);
        rec->sockPort = tcpPort;
        return host.config.AddStation(0, rec);
    }
    int connectRtu(int slave, const char *name = "Drive")
    {
        auto rec = std::make_unique<connections::_S_SRL_STN>();
        rec->busType = 1;
        rec->stationNo = slave;
        setText(rec->stationName, name);
        return host.config.AddStation(1, rec);
    }

    void startPolling()
    {
        if (!monitor) {
            monitor = std::make_unique<connections::CThreadUpdateMonitoring>(host.frame->Registry());
            monitor->Start();
        }
    }

    bool answering(const std::string &key)
    {
        return eventually([&] { return host.frame->Registry().GetCommError(key, nullptr) == 0; });
    }

    testkit::TempProgramFolder home;
    connections::testing::FakeServices services;
    UiTestHost host;
    drivesim::StationImage image;
    drivesim::Simulator sim;
    std::uint16_t tcpPort = 0;
    std::map<int, drivesim::RtuLink *> links;
    std::unique_ptr<connections::CThreadUpdateMonitoring> monitor;
    bool driversUp = false;
};

} // namespace corvane::connectionsui::testing
