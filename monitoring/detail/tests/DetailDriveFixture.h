// Drives of the RK4 sample model served by drivesim and connected as a user
// connects them, for the detail view: a throw-away program folder with the
// staged data files, a Series folder and an application folder, the driver
// libraries with short settings (200 ms time-out, one try), a TCP station on
// its own 127.0.0.N and an RTU slave on a pseudo-terminal (COM7 through
// CORVANE_COM7), the registry polled by the monitoring thread, and a test
// host for the view.
#pragma once

#include "corvane/detail/NodeDetailForm.h"
#include "corvane/parmeditor/ParmEditor.h"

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
#include <QPair>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvane::detail::testing {

// The one slave number behind the simulated slave, the RTU configuration record, the registry key
// and the deletion; these find each other only while it is the same everywhere.
inline constexpr int kRtuSlave = 4;

// The array size is deduced from the argument, so this accepts real char arrays such as the record
// fields, not char pointers.
template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    text::setField(field, value, text::FieldPolicy::Terminated);
}

// Waits up to `limit` for `done`, keeping the GUI thread's events going.
using testkit::eventually;

// Without the variable the result is the working directory, so the relative model path then
// resolves only when the test starts in the source root.
inline std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

// Answers the view from public fields a test may change at any moment, and logs the view's calls
// in stationTextKinds and pageFills in the order they arrive. Config() dereferences its pointer,
// so config must be set before a view asks for it.
class DetailTestHost : public INodeDetailHost
{
public:
    Station CurrentStation() const override { return current; }
    QString CurrentLanguage() const override { return language; }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        // An unknown section and key pair yields a null QString, not an error.
        return texts.value(qMakePair(section, key));
    }
    connections::CParmOnlineMap *Registry() const override { return registry; }
    connections::CCommConfig &Config() const override { return *config; }
    bool CommunicationPaused() const override { return paused; }
    bool Closing() const override { return closing; }
    QStringList Applications(const QString &model, const QString &codeVersion) const override
    {
        // The sum is compared first, then the list chosen: "RK4" and "1.03" give "RK4_1.03" and so
        // App1, while another version gives an empty list.
        return model + "_" + codeVersion == applicationKey ? applications : QStringList();
    }
    void UpdateStationText(int kind) override { stationTextKinds.push_back(kind); }
    void FillPageNodes(const QString &model, const QString &codeVersion, const QString &application) override
    {
        pageFills << model + "|" + codeVersion + "|" + application;
    }
    QString PictureFolder() const override { return pictureFolder; }
    parmeditor::IParmRequestDriver &Driver() const override
    {
        // A test that sets driver intercepts the parameter requests; with null they go to the
        // dispatcher.
        return driver ? *driver : parmeditor::dispatcherDriver();
    }

    void setText(const char *section, const char *key, const QString &value)
    {
        texts.insert(qMakePair(QString::fromLatin1(section), QString::fromLatin1(key)), value);
    }

    Station current;
    QString language = QStringLiteral("English");
    QMap<QPair<QString, QString>, QString> texts;
    // Not owned; DetailDrives points both at its own members, so the host must not be used beyond
    // them.
    connections::CParmOnlineMap *registry = nullptr;
    connections::CCommConfig *config = nullptr;
    bool paused = false;
    bool closing = false;
    QString applicationKey = QStringLiteral("RK4_1.03");
    QStringList applications{QStringLiteral("App1")};
    std::vector<int> stationTextKinds;
    QStringList pageFills;
    QString pictureFolder;
    parmeditor::IParmRequestDriver *driver = nullptr;
};

// Bus 0 means the TCP station throughout, any other value the RTU slave. Construction serves both
// stations but configures neither: a test calls connect() for the bus it needs, and makeCurrent()
// separately to have the host report it.
class DetailDrives
{
public:
    explicit DetailDrives(const std::string &tcpHost, std::filesystem::path modelJson = {})
        : m_tcpHost(tcpHost)
    {
        m_home.link("DataFile");
        m_home.link("Series");
        // Matches the host's default applicationKey and application list, so the application
        // offered to the view has a folder.
        std::filesystem::create_directories(m_home.path() / "App/RK4/1.03/App1");
        m_services.SetModelName(11, "RK4");
        m_services.SetRegistry(&registry);
        registry.SetQuiet(true);
        config.Modify([](connections::CCommConfig::Data &d) {
            d.commMode = connections::CommModeTcp | connections::CommModeRtu;
            d.tcpPollPeriodMs = 50;
            d.tcpResponseTimeoutMs = 200;
            d.tcpRetryCount = 1;
            setText(d.tcpServerIp, "127.0.0.1");
            d.rtuSettings.pollPeriodMs = 50;
            d.rtuSettings.responseTimeoutMs = 200;
            d.rtuSettings.retryCount = 1;
            d.rtuSettings.baudRate = 19200;
            d.rtuSettings.dataBits = 8;
            setText(d.rtuSettings.comPort, "COM7");
        });
        if (modelJson.empty())
            modelJson = sourceDir() / "tools/models/RK4.json";
        m_image = drivesim::loadStationImage(modelJson);
        ::setenv("CORVANE_COM7", (m_home.path() / "COM7").c_str(), 1);
        // Port 0 leaves the choice of a free port to the system; connect() reads the real one back
        // through tcp->port().
        tcp = &sim.addTcp(m_tcpHost, 0, m_image);
        rtu = &sim.addRtuSlave(sim.addRtuLink(m_home.path() / "COM7"), kRtuSlave, m_image);
        config.InitDrivers();
        host.registry = &registry;
        host.config = &config;
        host.pictureFolder = QString::fromStdString((m_home.path() / "Series").string());
    }

    // The order matters: the monitoring thread stops before the drivers it polls through exit. The
    // services then drop their registry pointer, because registry is declared after m_services and
    // is destroyed first.
    ~DetailDrives()
    {
        m_monitor.Stop();
        config.ExitDrivers();
        m_services.SetRegistry(nullptr);
    }

    std::string key(int bus) const
    {
        return bus == 0 ? "TCP_" + m_tcpHost : "RTU_" + std::to_string(kRtuSlave);
    }
    drivesim::Station &station(int bus) { return bus == 0 ? *tcp : *rtu; }

    // Connects the station of the bus (with the record fields `edit` sets)
    // and waits until the registry has polled it.
    template <class Edit>
    bool connect(int bus, Edit edit)
    {
        int r = 1;
        if (bus == 0) {
            auto rec = std::make_unique<connections::_S_TCP_STN>();
            setText(rec->stationName, "Drive");
            setText(rec->stationIp, m_tcpHost);
            rec->sockPort = tcp->port();
            // Runs after the defaults, so it can override them. The bus is a run-time value and
            // both branches are compiled, so the callable must accept either record type, as a
            // generic lambda does.
            edit(*rec);
            r = config.AddStation(0, rec);
        } else {
            auto rec = std::make_unique<connections::_S_SRL_STN>();
            rec->busType = 1;
            setText(rec->stationName, "Drive");
            rec->stationNo = kRtuSlave;
            edit(*rec);
            r = config.AddStation(1, rec);
        }
        if (r != 0)
            return false;
        // The first connect starts the thread; a second one, for the other bus, finds it running.
        if (!m_monitor.IsRunning())
            m_monitor.Start();
        const std::string k = key(bus);
        // Error 0 is the sign of a successful poll; the result is false if that does not come
        // within the time limit.
        return eventually([&] { return registry.GetCommError(k, nullptr) == 0; });
    }
    bool connect(int bus)
    {
        return connect(bus, [](auto &) {});
    }

    bool disconnect(int bus)
    {
        // Finds the station by the default address or number, so one whose edit changed these is
        // not matched.
        return bus == 0 ? config.DeleteTcpStation(0, m_tcpHost) == 0
                        : config.DeleteSerialStation(1, kRtuSlave) == 0;
    }

    // Makes the bus's station the current one of the host.
    void makeCurrent(int bus)
    {
        host.current.busType = bus;
        host.current.key = QString::fromStdString(key(bus));
        host.current.ip = bus == 0 ? QString::fromStdString(m_tcpHost) : QString();
        host.current.number = bus == 0 ? 0 : kRtuSlave;
    }

    // The shared pointer keeps the record alive for the caller even after the registry lets go of
    // it.
    std::shared_ptr<connections::CParmOnlineInfo> record(int bus) const { return registry.Lookup(key(bus)); }

    // A copy of the station's configuration record (TCP: by IP; RTU: by number).
    template <class F>
    auto withRecord(int bus, F f)
    {
        // The callable gets references to the live record and the whole configuration, so its
        // changes stick. Its result must have the same type for TCP and RTU records, since one
        // lambda returns both. With no matching station this throws.
        return config.Modify([&](connections::CCommConfig::Data &d) {
            if (bus == 0) {
                for (auto &r : d.tcpStations)
                    if (text::field(r->stationIp) == m_tcpHost)
                        return f(*r, d);
            } else {
                for (auto &r : d.rtuStations)
                    if (r->stationNo == kRtuSlave)
                        return f(*r, d);
            }
            throw std::runtime_error("no record");
        });
    }

    // Reads of `address` the station received since the last clear.
    int readsOf(int bus, int address)
    {
        int n = 0;
        // Counts requests whose range covers the address, value being the length of a read: one at
        // 100 with value 10 covers 100 to 109, not 110.
        for (const drivesim::Request &q : station(bus).requests())
            if (q.isRead() && q.address <= address && address < q.address + q.value)
                ++n;
        return n;
    }

    const std::filesystem::path &home() const { return m_home.path(); }

    // Declared first and so destroyed last: the folder outlasts the simulator and configuration
    // that use paths in it.
    testkit::TempProgramFolder m_home;
    connections::testing::FakeServices m_services;
    connections::CParmOnlineMap registry;
    connections::CCommConfig config;
    drivesim::StationImage m_image;
    drivesim::Simulator sim;
    // Both point to stations held by sim and are valid only as long as it is.
    drivesim::Station *tcp = nullptr;
    drivesim::Station *rtu = nullptr;
    DetailTestHost host;

private:
    std::string m_tcpHost;
    // Bound to registry, which is declared earlier and therefore outlives it.
    connections::CThreadUpdateMonitoring m_monitor{registry};
};

} // namespace corvane::detail::testing
