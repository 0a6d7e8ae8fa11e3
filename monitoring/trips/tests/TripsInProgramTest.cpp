// Trips and warnings in the running program object, end to end: drivesim
// serves RK4 on Modbus TCP and as slave 1 on a pseudo-terminal (COM1), the
// program starts on a throw-away folder with the trip history, the detail
// view and the connection overview registered as main() registers them, and
// its trip scan (the real timer first, then ticks driven directly) records
// the drives' trips into the history pane, whose rows open their detail.
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connectionsui/ConnectionInfoView.h"
#include "corvane/connectionsui/ConnectionsUiRegistration.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/detail/DetailRegistration.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/trips/TripHistory.h"

#include "hxdatafile/records.h"

#include <QDockWidget>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

using namespace corvane;
using controls::CHxGrid;
using trips::CTripHistoryDlg;

namespace {

constexpr char kHost[] = "127.0.0.213";
constexpr int kSlave = 1;

std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

using testkit::eventually;

std::string configuration(int port)
{
    return "[COMMON_CONFIG]\nCOMM_MODE=17\nHZ_RPM_MODE=0\nLANGUAGE=\n"
           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\n"
           "[COMM_CONFIG_RTU]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\nCOM_PORT=COM1\n"
           "BAUD_RATE=19200\nPARITY=0\nDATA_BIT=8\nSTOP_BIT=0\nFLOW_CTRL=0\n"
           "[TCP_STATIONS]\nTOT_COUNT=1\n"
           "[TCP_Station_0]\nStatin_Name=Press TCP\nStatin_IP="
           + std::string(kHost) + "\nSockPort=" + std::to_string(port)
           + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n"
             "[RTU_STATIONS]\nTOT_COUNT=1\n"
             "[RTU_Station_0]\nStatin_Name=Press RTU\nStatin_No="
           + std::to_string(kSlave) + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\n"
                                      "ApplicationUse=0\nApplicationName=\n";
}

// What the detail dialog showed while it was "open": the trip-history pane
// runs it through this instead of a modal loop.
struct DetailSeen {
    QStringList names;
    QStringList values;
    QString title;
    std::function<void(trips::CTripDetailDlg &)> whileOpen;
};
DetailSeen *g_seen = nullptr;

QStringList column(const CHxGrid &grid, int col)
{
    QStringList out;
    for (int r = 1; r < grid.Rows(); ++r)
        out << grid.TextMatrix(r, col);
    return out;
}

int recordDetail(QDialog &dialog)
{
    auto &detail = static_cast<trips::CTripDetailDlg &>(dialog);
    dialog.show(); // as the modal loop shows it
    if (g_seen) {
        if (g_seen->whileOpen)
            g_seen->whileOpen(detail);
        g_seen->title = detail.windowTitle();
        g_seen->names = column(*detail.NameGrid(), 1);
        g_seen->values = column(*detail.ParmGrid(), 1);
    }
    dialog.hide();
    return QDialog::Rejected;
}

// The bottom pane in front: the current tab of the bar holding the three
// tabbed panes.
QString frontPane(shell::CMainFrame &frame)
{
    for (QTabBar *bar : frame.findChildren<QTabBar *>()) {
        if (bar->count() == 3)
            return bar->tabText(bar->currentIndex());
    }
    return {};
}

} // namespace

class TripsInProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void tripsAndWarningsReachTheHistory()
    {
        testkit::TempProgramFolder home;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home.path().string()));
        home.link("libRespak.so");
        home.link("Lang/English.ini");
        home.link("DataFile");
        home.link("Series");
        drivesim::Simulator sim;
        const drivesim::StationImage image = drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json");
        drivesim::Station &tcp = sim.addTcp(kHost, 0, image);
        drivesim::Station &rtu = sim.addRtuSlave(sim.addRtuLink(home.path() / "COM1"), kSlave, image);
        qputenv("CORVANE_COM1", QByteArray::fromStdString((home.path() / "COM1").string()));
        home.write("hxConfig.ini", configuration(tcp.port()));
        testkit::ScriptedPrompt prompts;
        CTripHistoryDlg::SetDialogRunner(&recordDetail);
        const std::string tcpKey = std::string("TCP_") + kHost;
        const std::string rtuKey = "RTU_" + std::to_string(kSlave);

        // The TCP drive has tripped before the program starts.
        tcp.set(0x331, 0x0005);
        tcp.set(0x332, 0x8000);
        const int data[] = {1234, 56, 1, 7};
        for (int i = 0; i < 4; ++i)
            tcp.set(0x338 + i, data[i]);
        tcp.addFault("trip 5");

        shell::CHalvexApp app;
        shell::registerStationCommands();
        monitoring::registerDetailViews(app);
        connectionsui::registerConnectionsUi(app);
        QVERIFY(app.InitInstance({"Corvane"}));
        shell::CMainFrame *frame = app.MainFrame();
        QVERIFY(frame);
        connections::CParmOnlineMap &registry = *app.Registry();
        QVERIFY(eventually([&] {
            return registry.GetCommError(tcpKey, nullptr) == 0 && registry.GetCommError(rtuKey, nullptr) == 0;
        }));
        const auto info = registry.Lookup(tcpKey);
        QVERIFY(info);
        const S_TRIP_SPEC *spec = info->GetTripSpec();
        QVERIFY(spec && spec->nTrip == 32 && spec->nWarn == 16);
        auto tripName = [spec](int row) { return QString::fromLatin1(spec->pTripName[row]).trimmed(); };
        auto warnName = [spec](int row) { return QString::fromLatin1(spec->pWarnName[row]).trimmed(); };
        frame->ShowPane(102);

        // The start-up timer's first scan, 5 s after start-up, records the trip
        // and brings the history to the front.
        auto &records = app.Trips();
        QVERIFY(eventually([&] { return records.size() == 1; }, std::chrono::seconds(20)));
        auto *pane = qobject_cast<CTripHistoryDlg *>(frame->PaneSlot(106)->Content());
        QVERIFY(pane);
        CHxGrid &grid = *pane->Grid();
        QCOMPARE(grid.Rows(), 2);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(grid.TextMatrix(1, 0))
                    .hasMatch());
        QCOMPARE(grid.TextMatrix(1, 1), QStringLiteral("Press TCP"));
        QCOMPARE(grid.TextMatrix(1, 2), QString::fromStdString(tcpKey));
        QCOMPARE(grid.TextMatrix(1, 3), QStringLiteral("RK4"));
        QCOMPARE(grid.TextMatrix(1, 4), QString::fromStdString(info->GetCapacityText()));
        QCOMPARE(grid.TextMatrix(1, 5), tripName(5));
        QCOMPARE(frontPane(*frame), frame->Pane(106)->windowTitle());
        QCOMPARE(records[0]->code, 5);
        // The overview's trip column names it.
        connectionsui::CConnectionInfoView *overview = connectionsui::CConnectionInfoView::Current();
        QVERIFY(overview);
        overview->RefreshGrid();
        QVERIFY(column(overview->Grid(), connectionsui::CConnectionInfoView::ColTrip).contains(tripName(5)));

        // From here the ticks are driven directly, the timer kept still.
        auto tick = [frame] {
            frame->OnTripTimer();
            frame->TripScanTimer()->stop();
        };
        frame->TripScanTimer()->stop();
        for (int i = 0; i < 10; ++i)
            tick();
        QCOMPARE(records.size(), std::size_t(1));

        // The detail of row 1: the names of bits 0 and 2 of the first word and
        // bit 15 of the second, and the four values. A word that changes while
        // it is open refreshes its names.
        DetailSeen seen;
        g_seen = &seen;
        QStringList namesBefore;
        seen.whileOpen = [&](trips::CTripDetailDlg &detail) {
            namesBefore = column(*detail.NameGrid(), 1);
            tcp.set(0x332, 0xC000);
            QVERIFY(eventually([&] {
                tick();
                return records[0]->words[1] == 0xC000;
            }));
        };
        pane->OnGridDblClick(1);
        g_seen = nullptr;
        QCOMPARE(namesBefore, (QStringList{tripName(0), tripName(2), tripName(31)}));
        QCOMPARE(seen.names, (QStringList{tripName(0), tripName(2), tripName(30), tripName(31)}));
        QCOMPARE(seen.values.size(), 4);
        QCOMPARE(seen.values[0], QStringLiteral("12.34"));
        QCOMPARE(seen.values[1], QStringLiteral("5.6"));
        QVERIFY(!seen.values[2].isEmpty());
        QCOMPARE(records.size(), std::size_t(1));

        // A warning after the trip adds a warning row above it.
        tcp.set(0x335, 0x0004);
        tcp.addFault("warning 3");
        QVERIFY(eventually([&] {
            tick();
            return records.size() == 2;
        }));
        QCOMPARE(records[1]->kind, 3);
        QCOMPARE(grid.Rows(), 3);
        QCOMPARE(grid.TextMatrix(1, 5), warnName(3));
        QCOMPARE(grid.TextMatrix(2, 5), tripName(5));
        seen = {};
        g_seen = &seen;
        pane->OnGridDblClick(1);
        g_seen = nullptr;
        QCOMPARE(seen.names, QStringList{warnName(2)});
        QCOMPARE(seen.values.size(), 2);

        // The same over RTU: the RTU drive trips with code 2, one word bit.
        rtu.set(0x331, 0x0002);
        rtu.set(0x332, 0x0000);
        rtu.set(0x338, 500);
        rtu.addFault("trip 2");
        QVERIFY(eventually([&] {
            tick();
            return records.size() == 3;
        }));
        QCOMPARE(grid.Rows(), 4);
        QCOMPARE(grid.TextMatrix(1, 1), QStringLiteral("Press RTU"));
        QCOMPARE(grid.TextMatrix(1, 2), QString::fromStdString(rtuKey));
        QCOMPARE(grid.TextMatrix(1, 5), tripName(2));
        QCOMPARE(frontPane(*frame), frame->Pane(106)->windowTitle());
        seen = {};
        g_seen = &seen;
        pane->OnGridDblClick(1);
        g_seen = nullptr;
        QCOMPARE(seen.names, QStringList{tripName(1)});
        QCOMPARE(seen.values.size(), 4);
        QCOMPARE(seen.values[0], QStringLiteral("5.00"));
        // The older rows still open their own records.
        seen = {};
        g_seen = &seen;
        pane->OnGridDblClick(3);
        g_seen = nullptr;
        QCOMPARE(seen.names, (QStringList{tripName(0), tripName(2), tripName(30), tripName(31)}));

        CTripHistoryDlg::SetDialogRunner(nullptr);
        frame->close();
        app.ExitInstance();
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(TripsInProgramTest)
#include "TripsInProgramTest.moc"
