// Two TEV drives served by drivesim (127.0.0.81 and .82 unless told), connected as a
// user connects them and polled by the monitoring thread, and a host for the
// time-event view that records its command handlers.
#pragma once

#include "corvane/timeevent/TimeEventFView.h"

#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <QCoreApplication>
#include <QMap>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvane::timeevent::testing {

constexpr int kTevCode = 15;
constexpr int kBase = 0x1000;
// A parameter's address is kBase + group * 256 + code. Group 11 starts at 0x1B00, so its code 14
// sits at 0x1B0E.
constexpr int kGroupBase = kBase + 11 * 256;

template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    text::setField(field, value, text::FieldPolicy::Terminated);
}

using testkit::eventually;

class TestHost final : public ITimeEventHost
{
public:
    QString LanguageText(const QString &section, const QString &key) const override
    {
        // A text that is not in the map comes back as its own key, which is why the tests expect
        // prompts such as "TimeEventMsg02".
        return texts.value(section + "/" + key, key);
    }
    QString CurrentStationKey() const override { return currentKey; }
    connections::CParmOnlineMap *Registry() const override { return registry; }
    int HzRpmMode() const override { return 0; }
    void SetCommandHandler(int id, std::function<void()> handler) override
    {
        // An empty handler removes the entry, so commands.count(id) tells whether a view still
        // answers the command.
        if (handler)
            commands[id] = std::move(handler);
        else
            commands.erase(id);
    }
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}

    QMap<QString, QString> texts{{"TimeEvent/TEXT_PERIOD", "Period %d"},
                                 {"TimeEvent/TEXT_EXCEPTION", "Exception %d"},
                                 {"TimeEvent/GroupLoad", "GroupLoad"}};
    // "TCP_" and the station's ip, the same key that Drives::connect builds. A view takes it over
    // in RefreshView, so set it before that call.
    QString currentKey;
    // Null unless Drives sets it; a host without a registry serves tests that need no drive.
    connections::CParmOnlineMap *registry = nullptr;
    std::map<int, std::function<void()>> commands;
};

// Two TEV drives on 127.0.0.81 and .82, connected and polled.
struct Drives {
    testkit::TempProgramFolder home;
    connections::testing::FakeServices services;
    connections::CParmOnlineMap registry;
    connections::CCommConfig config;
    drivesim::StationImage image;
    drivesim::Simulator sim;
    // Both stations belong to sim and live no longer than it does.
    drivesim::Station *a = nullptr;
    drivesim::Station *b = nullptr;
    // Holds on to registry, so it must stay declared after it: members are built in this order and
    // destroyed in reverse.
    connections::CThreadUpdateMonitoring monitor{registry};
    TestHost host;

    // Without the staged data files the test writes its own into DataFile/
    // before it connects.
    explicit Drives(const std::string &hostA = "127.0.0.81", const std::string &hostB = "127.0.0.82",
                    int timeoutMs = 200, bool stagedDataFiles = true)
    {
        if (stagedDataFiles)
            home.link("DataFile");
        services.SetModelName(kTevCode, "TEV");
        services.SetRegistry(&registry);
        registry.SetQuiet(true);
        config.Modify([timeoutMs](connections::CCommConfig::Data &d) {
            d.commMode = connections::CommModeTcp;
            d.tcpPollPeriodMs = 50;
            // Fault delays must stay below this for a reply to count: a delay of 150 still passes
            // at 200.
            d.tcpResponseTimeoutMs = timeoutMs;
            d.tcpRetryCount = 1;
            setText(d.tcpServerIp, "127.0.0.1");
        });
        const char *src = std::getenv("CORVANE_SOURCE_DIR");
        // Without CORVANE_SOURCE_DIR the test has to run from the top of the source tree.
        image = drivesim::loadStationImage(std::filesystem::path(src ? src : ".") / "tools/models/TEV.json");
        // Port 0 lets the system choose a free port; connect asks the station for the real one.
        a = &sim.addTcp(hostA, 0, image);
        b = &sim.addTcp(hostB, 0, image);
        config.InitDrivers();
        host.registry = &registry;
    }
    ~Drives()
    {
        // The polling thread stops before the drivers it uses are shut down, and services lets go
        // of registry before that member is destroyed.
        monitor.Stop();
        config.ExitDrivers();
        services.SetRegistry(nullptr);
    }

    bool connect(drivesim::Station &s) { return connect(s.host(), s.port()); }
    // A drive served elsewhere (another Modbus TCP server) on ip:port.
    bool connect(const std::string &ip, int port)
    {
        auto rec = std::make_unique<connections::_S_TCP_STN>();
        setText(rec->stationName, "Drive");
        setText(rec->stationIp, ip);
        rec->sockPort = port;
        if (config.AddStation(0, rec) != 0)
            return false;
        // The first connect starts the thread; a second drive joins the running one.
        if (!monitor.IsRunning())
            monitor.Start();
        const std::string key = "TCP_" + ip;
        // Connected once polled, with the status word among the monitored values.
        return eventually([&] {
            int w = 0;
            // A clear error state alone is not enough: Apply is refused when the status word
            // cannot be read, so a test going on too early could meet that refusal. The word's
            // value does not matter here.
            return registry.GetCommError(key, nullptr) == 0 && registry.GetMonitorValue(key, 0x305, &w) == 0;
        });
    }

    // Writes in the order the drive received them, as code and value: 450 written to 0x1B0E gives
    // {14, 450}. The log runs on until clearRequests, so clear it before the step under test.
    static std::vector<std::pair<int, int>> writes(drivesim::Station &s)
    {
        std::vector<std::pair<int, int>> out;
        for (const drivesim::Request &q : s.requests())
            if (q.isWrite() && q.address >= kGroupBase && q.address < kGroupBase + 100)
                out.push_back({q.address - kGroupBase, q.value});
        return out;
    }
    // Counts requests, not registers: a read of several registers gives one entry, its first code.
    // Polls and terminal reads fall outside the group's range and are left out.
    static std::vector<int> reads(drivesim::Station &s)
    {
        std::vector<int> out;
        for (const drivesim::Request &q : s.requests())
            if (q.isRead() && q.address >= kGroupBase && q.address < kGroupBase + 100)
                out.push_back(q.address - kGroupBase);
        return out;
    }
};


} // namespace corvane::timeevent::testing
