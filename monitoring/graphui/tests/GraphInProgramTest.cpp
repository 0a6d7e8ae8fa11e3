// The graph monitor inside the running program, against drivesim: a Modbus
// TCP drive and a Modbus RTU slave (on a pseudo-terminal named through
// CORVANE_COM1) whose graph registers are tagged motions, so every sample
// names its station and address. Four channels at 100 ms through the
// frame's graph command: samples from the right registers with counters
// that never go back; a rising trigger on the counter's ramp ends the
// capture and leaves a JPEG snapshot; a silent drive gives gaps and "Comm.
// Error" without firing a falling trigger; the communication pause leaves
// only the graph registers on the wire; a saved capture reloads point for
// point; a program ended by SIGTERM while monitoring restarts it at the
// next graph command, into a new record file.
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/graphui/GraphDialog.h"
#include "corvane/graphui/GraphPages.h"
#include "corvane/graphui/GraphRegistration.h"
#include "corvane/ini.h"
#include "corvane/instruments/PlotWidget.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <QPointer>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

using namespace corvane;

namespace {

constexpr char kHost[] = "127.0.0.143";
constexpr int kSlave = 2;

std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void spin(std::chrono::milliseconds time)
{
    eventually([] { return false; }, time);
}

std::string configuration(int port)
{
    return "[COMMON_CONFIG]\nCOMM_MODE=17\nHZ_RPM_MODE=0\nLANGUAGE=\n"
           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=30\nCOMM_TIME_OUT=200\nRETRY_COUNT=1\n"
           "[COMM_CONFIG_RTU]\nCOM_PORT=COM1\nCOMM_PERIOD=30\nCOMM_TIME_OUT=200\nRETRY_COUNT=1\n"
           "BAUD_RATE=115200\nDATA_BIT=8\n"
           "[TCP_STATIONS]\nTOT_COUNT=1\n[TCP_Station_0]\nStatin_Name=Drive\nStatin_IP="
           + std::string(kHost) + "\nSockPort=" + std::to_string(port)
           + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n"
             "[RTU_STATIONS]\nTOT_COUNT=1\n[RTU_Station_0]\nStatin_Name=Drive\nStatin_No="
           + std::to_string(kSlave)
           + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n";
}

const std::string kTcpKey = std::string("TCP_") + kHost;
const std::string kRtuKey = "RTU_" + std::to_string(kSlave);

// The four channels: drive key, address, its item index (1-based in the
// parameter list), decimals of the item.
struct ChannelUse {
    std::string key;
    int address;
    int index;
    int decimals;
};
const ChannelUse kChannels[] = {
    {kTcpKey, 0x310, 1, 2}, {kTcpKey, 0x311, 2, 1}, {kRtuKey, 0x310, 1, 2}, {kRtuKey, 0x312, 3, 0}};

void writeGraphSetup(const std::filesystem::path &folder)
{
    const std::string file = (folder / "hxGraphMonConfig.ini").string();
    ini::writeString(file, "GENERAL_INFO", "Monitor Run", "0");
    ini::writeString(file, "GENERAL_INFO", "Scan Time", "0"); // 100 ms
    ini::writeString(file, "GENERAL_INFO", "Record Path", folder.string());
    ini::writeString(file, "GENERAL_INFO", "SnapShot Path", folder.string());
    for (int n = 0; n < 4; ++n) {
        const std::string c = "Ch<" + std::to_string(n) + ">-";
        ini::writeString(file, "CHANNEL_INFO", c + "On", "1");
        ini::writeString(file, "CHANNEL_INFO", c + "ID", "1");
        ini::writeString(file, "CHANNEL_INFO", c + "Addr", std::to_string(kChannels[n].address));
        ini::writeString(file, "CHANNEL_INFO", c + "AddrIndex", std::to_string(kChannels[n].index));
        ini::writeString(file, "CHANNEL_INFO", c + "IDName", kChannels[n].key);
        ini::writeString(file, "CHANNEL_INFO", c + "AddrName", kChannels[n].key.substr(0, 3) + "_CH");
    }
}

drivesim::StationImage taggedImage()
{
    drivesim::StationImage image = drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json");
    for (std::uint16_t a : {0x310, 0x311, 0x312})
        image.motions.push_back({a, drivesim::MotionKind::Tagged, 0, 0, 0});
    return image;
}

// The raw register values of a trace: the points' values back in counts.
std::vector<std::optional<int>> rawPoints(instruments::CPlotWidget &plot, int trace, int decimals)
{
    std::vector<std::optional<int>> out;
    plot.ForEachPoint(trace, [&](double, double y, bool valid) {
        out.push_back(valid ? std::optional<int>(static_cast<int>(std::lround(y * std::pow(10, decimals))))
                            : std::nullopt);
    });
    return out;
}

QStringList files(const std::filesystem::path &folder, const char *pattern)
{
    return QDir(QString::fromStdString(folder.string())).entryList({QString::fromLatin1(pattern)});
}

} // namespace

class GraphInProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void monitorAgainstDrivesim()
    {
        auto home = std::make_unique<testkit::TempProgramFolder>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home->path().string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home->path().string()));
        home->link("libRespak.so");
        home->link("Lang/English.ini");
        home->link("DataFile");
        home->link("Series");
        drivesim::Simulator sim;
        const auto image = taggedImage();
        drivesim::Station &tcp = sim.addTcp(kHost, 0, image);
        const auto comPath = home->path() / "COM1";
        ::setenv("CORVANE_COM1", comPath.c_str(), 1);
        drivesim::RtuLink &link = sim.addRtuLink(comPath);
        drivesim::Station &rtu = sim.addRtuSlave(link, kSlave, image);
        home->write("hxConfig.ini", configuration(tcp.port()));
        writeGraphSetup(home->path());
        testkit::ScriptedPrompt prompts;

        // Without the graph monitor registered, its commands stay disabled.
        {
            shell::CHalvexApp app;
            shell::registerStationCommands();
            QVERIFY(app.InitInstance({"Corvane"}));
            for (int id : {32959, 715, 32993})
                QVERIFY(!app.MainFrame()->IsCommandEnabled(id));
            app.MainFrame()->close();
            app.ExitInstance();
        }

        {
            shell::CHalvexApp app;
            shell::registerStationCommands();
            monitoring::registerGraphMonitor(app);
            QVERIFY(app.InitInstance({"Corvane"}));
            shell::CMainFrame *frame = app.MainFrame();
            QVERIFY(frame);
            for (const std::string &key : {kTcpKey, kRtuKey})
                QVERIFY2(eventually([&] { return app.Registry()->GetCommError(key, nullptr) == 0; }), key.c_str());

            // The graph command makes and shows the window, stopped.
            QVERIFY(frame->IsCommandEnabled(32959));
            frame->DispatchCommand(32993);
            auto *dialog = dynamic_cast<graphui::CDlgGraphMonitoring *>(frame->GraphDialog(false));
            QVERIFY(dialog);
            QVERIFY(dialog->isVisible());
            QVERIFY(!dialog->Engine().isMonitorRun());
            instruments::CPlotWidget &plot = dialog->Plot();

            // Four channels on two drives: every sample from its own
            // station and register, the counters never back.
            dialog->RunCommand(32964);
            QVERIFY(dialog->Engine().isMonitorRun());
            QVERIFY(eventually([&] { return plot.PointCount(3) >= 25; }));
            for (int n = 0; n < 4; ++n) {
                const ChannelUse &c = kChannels[n];
                const int tag = c.key == kTcpKey ? tcp.tag() : rtu.tag();
                int valid = 0, previous = -1;
                for (const auto &raw : rawPoints(plot, n, c.decimals)) {
                    if (!raw)
                        continue;
                    ++valid;
                    const auto parts = drivesim::splitTagged(static_cast<std::uint16_t>(*raw));
                    QCOMPARE(parts.stationTag, tag & 0x1F);
                    QCOMPARE(parts.addressBits, c.address & 7);
                    if (previous >= 0)
                        QVERIFY2(((parts.counter - previous) & 0xFF) < 128, "a counter went back");
                    previous = parts.counter;
                }
                QVERIFY2(valid >= 20, qPrintable(QStringLiteral("channel %1: %2 valid").arg(n).arg(valid)));
            }

            // The communication pause: only the graph registers on the wire.
            prompts.expectMessage("Start Graph Monitoring Mode?", PromptAnswer::Yes);
            dialog->RunCommand(32878);
            QVERIFY(app.Flags().communicationPaused);
            spin(std::chrono::milliseconds(400));
            sim.clearRequests();
            spin(std::chrono::milliseconds(1500));
            std::set<int> seen;
            for (const drivesim::Request &r : sim.requests())
                seen.insert(r.address);
            QVERIFY(!seen.empty());
            for (int address : seen)
                QVERIFY2(address >= 0x310 && address <= 0x312, qPrintable(QString::number(address, 16)));
            dialog->RunCommand(32878);
            QVERIFY(!app.Flags().communicationPaused);
            // Resumed: the other polls come back.
            sim.clearRequests();
            QVERIFY(eventually([&] {
                for (const drivesim::Request &r : sim.requests())
                    if (r.address < 0x310 || r.address > 0x312)
                        return true;
                return false;
            }));

            // A rising trigger on channel 0's ramp: the capture ends ten
            // samples on, with a JPEG snapshot and the message.
            graphui::CDlgGraphPropEvent &event = dialog->EventPage();
            const auto last = rawPoints(plot, 0, 2).back();
            QVERIFY(last);
            const double level = (*last + 6) / 100.0;
            event.triggerLevel->setText(QString::number(level, 'f', 2));
            emit event.triggerEdge->activated(0);
            event.snapShot->setChecked(false);
            event.snapShot->click();
            emit event.snapFormat->activated(1);
            prompts.expectMessage("Trigger Occurred", PromptAnswer::Ok);
            dialog->RunCommand(32967);
            QVERIFY(dialog->Engine().isTriggerRun());
            QVERIFY(eventually([&] { return !dialog->Engine().isMonitorRun(); }));
            QVERIFY(eventually([&] { return prompts.pending() == 0; }));
            QCOMPARE(files(home->path(), "Snapshot_*.jpg").size(), 1);
            {
                const auto points = rawPoints(plot, 0, 2);
                std::size_t fired = 0;
                for (std::size_t i = points.size(); i-- > 0;)
                    if (points[i] && *points[i] / 100.0 >= level - 1e-9
                        && (i == 0 || !points[i - 1] || *points[i - 1] / 100.0 < level - 1e-9)) {
                        fired = i;
                        break;
                    }
                QVERIFY(fired > 0);
                QCOMPARE(points.size() - 1 - fired, std::size_t(10));
            }

            // A saved capture reloads point for point.
            const std::string scope = (home->path() / "capture.sco").string();
            prompts.expectMessage("It saves the Scope File", PromptAnswer::Ok)
                .expectMessage("It opens the Scope File", PromptAnswer::Ok);
            QVERIFY(dialog->SaveScopeFile(scope));
            std::vector<std::vector<std::optional<int>>> saved;
            for (int n = 0; n < 4; ++n)
                saved.push_back(rawPoints(plot, n, kChannels[n].decimals));
            for (int n = 0; n < 4; ++n)
                plot.ClearTrace(n);
            QVERIFY(dialog->LoadScopeFile(scope));
            for (int n = 0; n < 4; ++n)
                QCOMPARE(rawPoints(plot, n, kChannels[n].decimals), saved[n]);

            // Silence on the TCP drive: gaps and "Comm. Error", and a falling
            // trigger above 0 does not fire.
            dialog->RunCommand(32964);
            QVERIFY(eventually([&] { return plot.PointCount(0) >= 5; }));
            event.triggerLevel->setText("1.00");
            emit event.triggerEdge->activated(1);
            dialog->RunCommand(32967);
            tcp.addFault("silence");
            QVERIFY(eventually([&] { return dialog->Engine().runtime(0).valueText == "Comm. Error"; }));
            spin(std::chrono::milliseconds(800));
            QVERIFY(dialog->Engine().isMonitorRun());
            QVERIFY(dialog->Engine().isTriggerRun());
            bool gap = false;
            for (const auto &raw : rawPoints(plot, 0, 2))
                gap = gap || !raw;
            QVERIFY(gap);
            tcp.clearFaults();
            dialog->RunCommand(32911);

            // Recording, then the program closes while monitoring runs.
            dialog->RunCommand(32908);
            QVERIFY(eventually([&] { return files(home->path(), "Snapshot_*.csv").size() == 1; }));
            // SIGTERM: the program closes through its ordered shut-down.
            QPointer<shell::CMainFrame> watched(frame);
            ::kill(::getpid(), SIGTERM);
            QVERIFY(eventually([&] { return !watched || !watched->isVisible(); }));
            app.ExitInstance();
        }
        // The run state is kept for the next start.
        const std::string settings = (home->path() / "hxGraphMonConfig.ini").string();
        QCOMPARE(ini::getInt(settings, "GENERAL_INFO", "Monitor Run", 0), 1);
        QCOMPARE(ini::getInt(settings, "GENERAL_INFO", "Record Run", 0), 1);

        // Started again: the graph command restores monitoring into a new
        // record file.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // a new stamp
        {
            shell::CHalvexApp app;
            shell::registerStationCommands();
            monitoring::registerGraphMonitor(app);
            QVERIFY(app.InitInstance({"Corvane"}));
            shell::CMainFrame *frame = app.MainFrame();
            QVERIFY(eventually([&] { return app.Registry()->GetCommError(kTcpKey, nullptr) == 0; }));
            frame->DispatchCommand(32959);
            auto *dialog = dynamic_cast<graphui::CDlgGraphMonitoring *>(frame->GraphDialog(false));
            QVERIFY(dialog);
            QVERIFY(dialog->Engine().isMonitorRun());
            QVERIFY(dialog->Engine().isRecordRun());
            QVERIFY(eventually([&] { return files(home->path(), "Snapshot_*.csv").size() == 2; }));
            QVERIFY(eventually([&] { return dialog->Plot().PointCount(0) >= 3; }));
            // The command again hides the window; monitoring goes on. Shown
            // again, it starts over at x = 0, its points registered once.
            frame->DispatchCommand(32959);
            QVERIFY(!dialog->isVisible());
            QVERIFY(dialog->Engine().isMonitorRun());
            const int before = dialog->Plot().PointCount(0);
            QVERIFY(eventually([&] { return dialog->Plot().PointCount(0) > before; }));
            frame->DispatchCommand(715);
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->Engine().isMonitorRun());
            QVERIFY(eventually([&] { return dialog->Plot().PointCount(0) >= 2; }));
            QVERIFY(dialog->Plot().XMax() < 1.0 / 86400 * 5);
            QVERIFY(dialog->Engine().runtime(0).registered.has_value());
            frame->close();
            app.ExitInstance();
        }
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(GraphInProgramTest)
#include "GraphInProgramTest.moc"
