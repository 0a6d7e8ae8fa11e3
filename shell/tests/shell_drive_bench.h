// Main-frame tests against drives that drivesim serves in the test process:
// a frame with the shipped English texts, short driver settings, TCP drives
// of given models at 127.0.0.2, .3, ... and RTU slaves 5, 6, ... on a
// pseudo-terminal named COM1.
#pragma once

#include "shell_frame_host.h"

#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace drivebench {

using corvane::connections::CCommConfig;
using corvane::shell::CMainFrame;
namespace connections = corvane::connections;
namespace drivesim = corvane::drivesim;
namespace testkit = corvane::testkit;

// Joins a main frame to simulated drives so that a test can work both ends. Bench starts the
// stations, enters each in the host's configuration, and opens the drivers last. A test then picks
// a drive with makeCurrent, lets poll or pollUntil run the monitoring until the registry shows the
// wanted state, and reads with writes what reached the drive. The configuration in DriveHost is
// shared: the frame gets it from StationConfig, and DriversUp opens and closes the drivers on it.
template <std::size_t N>
inline void setText(char (&field)[N], std::string_view value)
{
    corvane::text::setField(field, value, corvane::text::FieldPolicy::Terminated);
}

// The frame gets pointers to the members of this host, so the host must live longer than the
// frame.
class DriveHost : public FrameTestHost
{
public:
    DriveHost()
    {
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        texts.Load();
        config.Modify([](CCommConfig::Data &d) {
            d.commMode = connections::CommModeTcp | connections::CommModeRtu;
            // Short times keep the tests quick: at 50 ms, up to 100 poll periods fit into the 5 s
            // that pollUntil allows.
            d.tcpPollPeriodMs = 50;
            d.tcpResponseTimeoutMs = 300;
            d.tcpRetryCount = 1;
            setText(d.tcpServerIp, "127.0.0.1");
        });
    }
    connections::CCommConfig *StationConfig() override { return &config; }
    corvane::shell::TripList *TripRecords() override { return &trips; }
    CCommConfig config;
    corvane::shell::TripList trips;
};

// Loads tools/models/<name>.json from the source tree. CORVANE_SOURCE_DIR must be set, since
// getenv gives null otherwise and no path can be made from that.
inline drivesim::StationImage model(const char *name)
{
    return drivesim::loadStationImage(std::filesystem::path(std::getenv("CORVANE_SOURCE_DIR"))
                                      / "tools/models" / (std::string(name) + ".json"));
}

// Ties the drivers to a scope: up in the constructor, down in the destructor. It holds a
// reference, so the configuration must outlive it.
struct DriversUp {
    explicit DriversUp(CCommConfig &c) : config(c) { config.InitDrivers(); }
    ~DriversUp() { config.ExitDrivers(); }
    CCommConfig &config;
};

// The writes a station received, as (address, value).
inline QList<QPair<int, int>> writes(const drivesim::Station &drive)
{
    QList<QPair<int, int>> out;
    for (const auto &r : drive.requests()) {
        // Polling fills the request list with reads; leaving them out lets a test compare the
        // exact writes in their order.
        if (r.isWrite())
            out << qMakePair(int(r.address), int(r.value));
    }
    return out;
}

inline QStringList shown(const testkit::ScriptedPrompt &prompts)
{
    QStringList texts;
    for (const auto &p : prompts.prompts())
        texts << QString::fromStdString(p.text);
    return texts;
}

// Used both to number the slaves and to find them again in makeCurrent, so the two cannot get out
// of step.
inline constexpr int kFirstRtuSlave = 5;

// A frame with TCP drives of the given models at 127.0.0.2, .3, ... and RTU
// slaves of `rtuModels` from 5 on.
struct Bench {
    // The order of the members matters, because they are destroyed from the last to the first. The
    // frame and the drivers stand at the end as they use the host, the services and the simulated
    // drives above them.
    testkit::TempProgramFolder home;
    drivesim::Simulator sim;
    // Borrowed from the simulator and not to be deleted. The index is the model's place in the
    // constructor's list.
    std::vector<drivesim::Station *> drives;
    std::vector<drivesim::Station *> rtuDrives;
    DriveHost host;
    connections::testing::FakeServices services;
    testkit::ScriptedPrompt prompts;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<DriversUp> up;

    explicit Bench(std::initializer_list<const char *> models,
                   std::initializer_list<const char *> rtuModels = {})
    {
        home.link("DataFile");
        services.SetModelName(11, "RK4");
        services.SetModelName(9, "TM6");
        services.SetModelName(8, "TZ8");
        services.UseLanguage(&host.texts);
        // The host is complete by now, with its texts loaded and its settings made, so the frame
        // can ask it for both.
        frame = std::make_unique<CMainFrame>(testResources(), host);
        frame->Create();
        frame->RegisterStationCommands();
        services.SetRegistry(&frame->Registry());
        frame->Registry().SetQuiet(true);
        int n = 2;
        for (const char *name : models) {
            const std::string ip = "127.0.0." + std::to_string(n++);
            // Port 0 asks for a free port, so tests running side by side don't collide. The real
            // number is read back with drive.port() and entered in the station's record.
            drivesim::Station &drive = sim.addTcp(ip, 0, model(name));
            drives.push_back(&drive);
            host.config.Modify([&](CCommConfig::Data &d) {
                auto tcp = std::make_unique<connections::_S_TCP_STN>();
                setText(tcp->stationIp, ip);
                setText(tcp->stationName, name);
                tcp->sockPort = drive.port();
                d.tcpStations.push_back(std::move(tcp));
            });
        }
        // Without RTU models there is no serial link and no CORVANE_COM1.
        if (rtuModels.size() > 0) {
            ::setenv("CORVANE_COM1", (home.path() / "COM1").c_str(), 1);
            // The link is made at the same path that the variable names, which is how the port
            // name COM1 leads to the simulated slaves.
            drivesim::RtuLink &link = sim.addRtuLink(home.path() / "COM1");
            host.config.Modify([](CCommConfig::Data &d) {
                d.rtuSettings.pollPeriodMs = 50;
                d.rtuSettings.responseTimeoutMs = 200;
                d.rtuSettings.retryCount = 1;
                d.rtuSettings.baudRate = 19200;
                d.rtuSettings.dataBits = 8;
                d.rtuSettings.rtsDelayAfterMs = 0;
                setText(d.rtuSettings.comPort, "COM1");
            });
            int slave = kFirstRtuSlave;
            for (const char *name : rtuModels) {
                rtuDrives.push_back(&sim.addRtuSlave(link, slave, model(name)));
                host.config.Modify([&](CCommConfig::Data &d) {
                    auto rtu = std::make_unique<connections::_S_SRL_STN>();
                    rtu->busType = 1;
                    setText(rtu->stationName, name);
                    rtu->stationNo = slave;
                    d.rtuStations.push_back(std::move(rtu));
                });
                // Raised after the record is stored, since the lambda refers to slave and does not
                // copy it.
                ++slave;
            }
        }
        // Comes last, so the drivers start with the full list of stations and with the simulator
        // already listening.
        up = std::make_unique<DriversUp>(host.config);
    }
    ~Bench()
    {
        // The drivers stop first, then the frame goes, then the simulator, so no driver polls a
        // station that has gone. The variable is removed at the end so that a later Bench does not
        // inherit this one's port.
        up.reset();
        frame.reset();
        sim.stop();
        ::unsetenv("CORVANE_COM1");
    }

    // The drive of the bus (0 TCP, 1 RTU) at that index, made current.
    drivesim::Station &makeCurrent(int bus, int index)
    {
        if (bus == 0) {
            makeCurrent(index);
            return *drives[index];
        }
        frame->SetCurrentStation(QString::fromStdString(host.texts.GetString("Tree Title", "3")),
                                 QString::number(kFirstRtuSlave + index));
        return *rtuDrives[index];
    }

    void makeCurrent(int index)
    {
        // A station is named by the title of its branch in the tree and its own label. The title
        // is taken from the language file, so it matches what the frame shows.
        frame->SetCurrentStation(QString::fromStdString(host.texts.GetString("Tree Title", "2")),
                                 QStringLiteral("127.0.0.%1").arg(index + 2));
    }
    // Polls the drives until each answers and its status word reads `status`.
    bool poll(int status = -1)
    {
        // With the default -1 an answer from each drive is enough; poll(3) also waits until each
        // status word reads 3. One drive that lags behind keeps the whole condition false.
        return pollUntil([&] {
            for (const std::string &key : frame->Registry().Keys()) {
                int value = -1;
                // A nonzero result means that this station has an error or has not answered yet,
                // so its values are not looked at.
                if (frame->Registry().GetCommError(key, nullptr) != 0)
                    return false;
                if (status >= 0
                    && (frame->Registry().GetMonitorValue(key, 0x305, &value) != 0 || value != status))
                    return false;
            }
            return true;
        });
    }
    // Polls the drives until `done` holds (at most 5 s).
    template <class F>
    bool pollUntil(F done)
    {
        // The monitor exists for this call alone, so no polling goes on between two waits and a
        // test can look at the drives in peace.
        connections::CThreadUpdateMonitoring monitor(frame->Registry());
        monitor.HandleMessage(connections::CThreadUpdateMonitoring::StartMonitoringMessage);
        // Runs the event loop while it waits and gives false when the time is up.
        const bool ok = QTest::qWaitFor(done, 5000);
        // Also sent after a timeout, so monitoring is stopped before the monitor is destroyed;
        // that is why the result is kept in ok.
        monitor.HandleMessage(connections::CThreadUpdateMonitoring::StopMonitoringMessage);
        return ok;
    }
};

} // namespace drivebench
