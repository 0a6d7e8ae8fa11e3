// Drives of the SEQ sample model (model code 6, address base 0x1000) served
// by drivesim on their own 127.0.0.N (port 0), connected as a user connects
// them and polled by the monitoring thread, with a user-sequence view on a
// test host. Driver settings: a 200 ms time-out unless the test needs more,
// one try per request.
#pragma once

#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"
#include "corvane/userseq/UserSeqView.h"

#include <QCoreApplication>
#include <QMap>
#include <QPair>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::userseq::testing {

inline constexpr int kSeqCode = 6;
inline constexpr int kSeqBase = 0x1000;

inline int address(int group, int code) { return kSeqBase + group * 256 + code; }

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

// The view's host in tests: the current key and display mode set by the
// test, texts from a small table, the progress calls recorded.
class UserSeqTestHost : public IUserSeqHost
{
public:
    QString CurrentStationKey() const override { return currentKey; }
    connections::CParmOnlineMap *Registry() const override { return registry; }
    int HzRpmMode() const override { return rpmMode; }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return texts.value(qMakePair(section, key));
    }
    void ProgressRange(int lower, int upper) override
    {
        record("range " + std::to_string(lower) + " " + std::to_string(upper));
    }
    void ProgressPos(int pos) override { record("pos " + std::to_string(pos)); }
    void ProgressShow(bool visible) override { record(visible ? "show" : "hide"); }

    std::vector<std::string> progress() const
    {
        std::lock_guard lock(mutex);
        return progressCalls;
    }

    QString currentKey;
    connections::CParmOnlineMap *registry = nullptr;
    int rpmMode = 0;
    QMap<QPair<QString, QString>, QString> texts{
        {{QStringLiteral("Dialog Common"), QStringLiteral("Loading")}, QStringLiteral("Loading")},
        {{QStringLiteral("TimeEvent"), QStringLiteral("GroupLoad")}, QStringLiteral("GroupLoad")},
        {{QStringLiteral("Context Menu"), QStringLiteral("ZoomIn")}, QStringLiteral("Zoom In")},
        {{QStringLiteral("Context Menu"), QStringLiteral("ZoomOut")}, QStringLiteral("Zoom Out")},
        {{QStringLiteral("Context Menu"), QStringLiteral("Reset")}, QStringLiteral("Reset")},
        {{QStringLiteral("Context Menu"), QStringLiteral("Toggle")}, QStringLiteral("Toggle")},
    };

private:
    void record(std::string call)
    {
        std::lock_guard lock(mutex);
        progressCalls.push_back(std::move(call));
    }
    mutable std::mutex mutex;
    std::vector<std::string> progressCalls;
};

class SeqDrives
{
public:
    // `hosts`: the 127.0.0.N of this test's drives.
    explicit SeqDrives(std::vector<std::string> hosts, int timeoutMs = 200)
        : m_hosts(std::move(hosts))
    {
        m_home.link("DataFile");
        m_services.SetModelName(kSeqCode, "SEQ");
        m_services.SetRegistry(&registry);
        registry.SetQuiet(true);
        config.Modify([timeoutMs](connections::CCommConfig::Data &d) {
            d.commMode = connections::CommModeTcp;
            d.tcpPollPeriodMs = 50;
            d.tcpResponseTimeoutMs = timeoutMs;
            d.tcpRetryCount = 1;
            setText(d.tcpServerIp, "127.0.0.1");
        });
        m_image = drivesim::loadStationImage(sourceDir() / "tools/models/SEQ.json");
        for (const std::string &h : m_hosts)
            m_stations.push_back(&sim.addTcp(h, 0, m_image));
        config.InitDrivers();
        host.registry = &registry;
    }

    ~SeqDrives()
    {
        m_monitor.Stop();
        config.ExitDrivers();
        m_services.SetRegistry(nullptr);
    }

    std::string key(int i = 0) const { return "TCP_" + m_hosts.at(static_cast<std::size_t>(i)); }
    drivesim::Station &station(int i = 0) { return *m_stations.at(static_cast<std::size_t>(i)); }

    // Connects drive i and waits until the registry has polled it.
    bool connect(int i = 0)
    {
        auto rec = std::make_unique<connections::_S_TCP_STN>();
        setText(rec->stationName, "Drive");
        setText(rec->stationIp, m_hosts.at(static_cast<std::size_t>(i)));
        rec->sockPort = station(i).port();
        if (config.AddStation(0, rec) != 0)
            return false;
        if (!m_monitor.IsRunning())
            m_monitor.Start();
        const std::string k = key(i);
        return eventually([&] { return registry.GetCommError(k, nullptr) == 0; });
    }

    // Connects a drive served by another server at host:port; its key.
    std::string connectTo(const std::string &ip, int port)
    {
        auto rec = std::make_unique<connections::_S_TCP_STN>();
        setText(rec->stationName, "Drive");
        setText(rec->stationIp, ip);
        rec->sockPort = port;
        if (config.AddStation(0, rec) != 0)
            return {};
        if (!m_monitor.IsRunning())
            m_monitor.Start();
        const std::string k = "TCP_" + ip;
        return eventually([&] { return registry.GetCommError(k, nullptr) == 0; }) ? k : std::string();
    }

    std::shared_ptr<connections::CParmOnlineInfo> record(int i = 0) const { return registry.Lookup(key(i)); }

    // The entry of (group, code) in drive i's value table.
    S_PARM_VALUE entry(int group, int code, int i = 0) const
    {
        const auto r = record(i);
        S_PARM_VALUE *table = r ? r->GetValueTable() : nullptr;
        return table ? table[group * 100 + code] : S_PARM_VALUE{};
    }

    // The parameter reads of groups 12 and 13 drive i received, oldest first.
    std::vector<int> blockReads(int i = 0)
    {
        std::vector<int> out;
        for (const drivesim::Request &q : station(i).requests())
            if (q.function == 3 && q.address >= address(12, 0) && q.address < address(14, 0))
                out.push_back(q.address);
        return out;
    }

    // A view bound to drive i, refreshed from its table.
    std::unique_ptr<CUserSeqView> openView(int i = 0)
    {
        host.currentKey = QString::fromStdString(key(i));
        auto view = std::make_unique<CUserSeqView>(host);
        view->resize(1300, 900);
        view->show();
        view->BindCurrentStation();
        view->RefreshDiagram();
        return view;
    }

    // Runs the kind-6 read through the wait dialog; the status lines seen.
    static QStringList readGroups(std::function<void(transfer::CDlgReadParm &, const QString &)> onStatus = {})
    {
        QStringList lines;
        transfer::CDlgReadParm dialog;
        dialog.SetViewKind(transfer::ViewJobUserSeq);
        QObject::connect(&dialog, &transfer::CDlgReadParm::statusChanged, &dialog, [&](const QString &text) {
            lines << text;
            if (onStatus)
                onStatus(dialog, text);
        });
        dialog.exec();
        return lines;
    }

    testkit::TempProgramFolder m_home;
    connections::testing::FakeServices m_services;
    connections::CParmOnlineMap registry;
    connections::CCommConfig config;
    drivesim::StationImage m_image;
    drivesim::Simulator sim;
    UserSeqTestHost host;

private:
    std::vector<std::string> m_hosts;
    std::vector<drivesim::Station *> m_stations;
    connections::CThreadUpdateMonitoring m_monitor{registry};
};

} // namespace corvane::userseq::testing
