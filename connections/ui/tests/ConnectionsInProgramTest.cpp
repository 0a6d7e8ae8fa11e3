// The connection windows in the running program: the program object started
// on a throw-away program folder whose configuration holds 12 TCP drives and
// 8 RTU slaves that drivesim serves in different states. The overview opens
// at the start with every drive's texts and pictures; a run command written
// by drivesim's own client turns a Stop row to FRun; a drive that falls
// silent shows the error once its count reaches 10 and its texts come back;
// the refresh stands still while the communication is paused; and a drive
// added through the add dialogs appears in the explorer and the overview.
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connectionsui/AddStationDialogs.h"
#include "corvane/connectionsui/ConnectionInfoView.h"
#include "corvane/connectionsui/ConnectionsUiRegistration.h"
#include "corvane/connectionsui/DlgStation.h"
#include "corvane/connectionsui/IpAddressEdit.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/drivesim/StationImage.h"
#include "corvane/explorer/ExplorerInterfaces.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using connectionsui::CConnectionInfoView;
using controls::CHxGrid;

namespace {

// Follows one long scenario in which each step builds on what the earlier ones left behind. The
// table in drives() feeds everything: the simulator stations, the configuration text and the
// expected rows all come from it. Stations are made first, since the shared port is known only
// then; the configuration is written next, and the program starts on it last. The program's own
// timer refreshes the overview, so the waits go through eventually(), which keeps this thread's
// events running. Rows are found again by address and drives by registry key.
std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    // Without the variable the model path is relative to the working directory, so the test must
    // then be started from the source root.
    return dir ? dir : ".";
}

// Repeats done() until it holds or the limit has passed. The condition is tried before the clock
// is looked at, so one that already holds passes without waiting. It may be called many times and
// has to bear that; the limit does not cut short a call that is still running.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // The program's timers and queued calls run in this thread, so they get their turn here.
        // With a plain sleep the overview would not refresh and the conditions on its grid could
        // not come true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A drive's state as drivesim holds it, and what its overview row shows.
struct Drive {
    bool tcp;
    int number;       // last octet or slave
    int word;         // status word; -1: a fault gives it
    const char *fault;
    // Compared for equality at the start, so it is the whole text, such as "FRun ACC", and not
    // just its first word.
    const char *text; // column 7
    int picture;      // 0: none
};

const std::vector<Drive> &drives()
{
    static const std::vector<Drive> list = {
        {true, 221, 0x0000, nullptr, "Stop", CConnectionInfoView::PicStop},
        {true, 222, 0x0021, nullptr, "FRun ACC", CConnectionInfoView::PicForward},
        {true, 223, 0x0042, nullptr, "RRun RED", CConnectionInfoView::PicReverse},
        {true, 224, 0x0003, nullptr, "DCRun", 0},
        {true, 225, 0x0013, nullptr, "SSearch", 0},
        {true, 226, -1, "warning 3", "Warn", CConnectionInfoView::PicTrip},
        {true, 227, -1, "trip 5", "Trip", CConnectionInfoView::PicTrip},
        {true, 228, 0x0000, nullptr, "Stop", CConnectionInfoView::PicStop}, // falls silent later
        {true, 229, 0x0031, nullptr, "FRun FIX", CConnectionInfoView::PicForward},
        {true, 230, 0x0052, nullptr, "RRun REDSTOP", CConnectionInfoView::PicReverse},
        {true, 231, 0x0000, nullptr, "Stop", CConnectionInfoView::PicStop},
        {true, 232, 0x0021, nullptr, "FRun ACC", CConnectionInfoView::PicForward},
        {false, 1, 0x0000, nullptr, "Stop", CConnectionInfoView::PicStop},
        {false, 2, 0x0021, nullptr, "FRun ACC", CConnectionInfoView::PicForward},
        {false, 3, 0x0042, nullptr, "RRun RED", CConnectionInfoView::PicReverse},
        {false, 4, 0x0003, nullptr, "DCRun", 0},
        {false, 5, 0x0013, nullptr, "SSearch", 0},
        {false, 6, -1, "warning 3", "Warn", CConnectionInfoView::PicTrip},
        {false, 7, -1, "trip 5", "Trip", CConnectionInfoView::PicTrip},
        {false, 8, 0x0000, nullptr, "Stop", CConnectionInfoView::PicStop},
    };
    return list;
}

QString address(const Drive &d)
{
    return d.tcp ? QStringLiteral("127.0.0.%1").arg(d.number) : QString::number(d.number);
}

std::string key(const Drive &d)
{
    return (d.tcp ? "TCP_" : "RTU_") + address(d).toStdString();
}

// Collects the station sections first because each total stands ahead of its sections in the text.
// TCP and RTU sections are numbered separately from 0, so after the loop the two counters are the
// totals, 12 and 8 for the present table.
std::string configuration(int port)
{
    std::string tcp, rtu;
    int nTcp = 0, nRtu = 0;
    for (const Drive &d : drives()) {
        if (d.tcp) {
            tcp += "[TCP_Station_" + std::to_string(nTcp++) + "]\nStatin_Name=Drive\nStatin_IP="
                   + address(d).toStdString() + "\nSockPort=" + std::to_string(port)
                   + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n";
        } else {
            rtu += "[RTU_Station_" + std::to_string(nRtu++) + "]\nStatin_Name=Drive\nStatin_No="
                   + std::to_string(d.number)
                   + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n";
        }
    }
    // COM_PORT has to name the port whose CORVANE_COM1 variable the test sets, or the RTU slaves
    // are not reached.
    return "[COMMON_CONFIG]\nCOMM_MODE=17\nHZ_RPM_MODE=0\nLANGUAGE=\n"
           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=200\nRETRY_COUNT=2\n"
           "[COMM_CONFIG_RTU]\nCOM_PORT=COM1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=200\nRETRY_COUNT=2\n"
           "BAUD_RATE=19200\nDATA_BIT=8\n"
           "[TCP_STATIONS]\nTOT_COUNT="
           + std::to_string(nTcp) + "\n" + tcp + "[RTU_STATIONS]\nTOT_COUNT=" + std::to_string(nRtu) + "\n"
           + rtu;
}

// Starts at 1 because row 0 is the header. The whole cell must match, so "2" does not find an IP
// address that contains a 2. The result is -1 when the address has no row.
int rowOf(const CHxGrid &grid, const QString &address)
{
    for (int row = 1; row < grid.Rows(); ++row)
        if (grid.TextMatrix(row, 2) == address)
            return row;
    return -1;
}

// Compares the pixels, as QPixmap has no equality of its own. A null first picture counts as
// different, so two missing pictures do not pass as the same.
bool samePicture(const QPixmap &a, const QPixmap &b)
{
    return !a.isNull() && a.toImage() == b.toImage();
}

// The explorer's drive node "<address>_…" under the channel node `channel`.
bool inExplorer(explorer::CExplorerPane &pane, const QString &channel, const QString &address)
{
    // The search goes through all channels, hence the check of the parent's title below. The
    // underscore closes the address, so "8" does not match a node that begins with "80_".
    const auto nodes = pane.Tree()->findItems(address + QLatin1Char('_'), Qt::MatchStartsWith | Qt::MatchRecursive);
    for (const QTreeWidgetItem *node : nodes)
        if (node->parent() && node->parent()->text(0) == channel)
            return true;
    return false;
}

template <class T = QWidget>
T *child(QWidget &dialog, const char *id)
{
    return dialog.findChild<T *>(QString::fromLatin1(id));
}

} // namespace

class ConnectionsInProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void overviewAtTheStartAndAfterAnAdd()
    {
        // Declared first and so destroyed last: when a failed check leaves the slot early, the
        // program and the simulator are gone before their folder.
        testkit::TempProgramFolder home;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home.path().string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path().string()));
        home.link("libRespak.so");
        home.link("Lang/English.ini");
        home.link("DataFile");
        const auto image = drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json");
        drivesim::Simulator sim;
        // One path serves both sides: the simulator makes its link there and the program finds it
        // as COM1 through the environment. It therefore has to be exported before InitInstance().
        const auto comPath = home.path() / "COM1";
        ::setenv("CORVANE_COM1", comPath.c_str(), 1);
        drivesim::RtuLink &link = sim.addRtuLink(comPath);
        // Port 0 lets the first TCP station take a free port, which is then handed to the others.
        // They can share it because each listens on its own loopback address.
        std::uint16_t port = 0;
        std::vector<drivesim::Station *> stations;
        for (const Drive &d : drives()) {
            drivesim::Station &s = d.tcp ? sim.addTcp(address(d).toStdString(), port, image)
                                         : sim.addRtuSlave(link, d.number, image);
            if (d.tcp)
                port = s.port();
            // Rows with -1 leave the register alone, because their fault determines the status.
            if (d.word >= 0)
                s.set(0x305, d.word);
            if (d.fault)
                s.addFault(d.fault);
            stations.push_back(&s);
        }
        // The drive added through the dialog later.
        sim.addTcp("127.0.0.233", port, image);
        home.write("hxConfig.ini", configuration(port));
        testkit::ScriptedPrompt prompts;

        auto app = std::make_unique<shell::CHalvexApp>();
        shell::registerStationCommands();
        // Registered before InitInstance(), because the overview is expected to be open once that
        // returns.
        connectionsui::registerConnectionsUi(*app);
        QVERIFY(app->InitInstance({"Corvane"}));
        shell::CMainFrame *frame = app->MainFrame();
        QVERIFY(frame);
        connections::CParmOnlineMap &registry = *app->Registry();
        // Drives with a warning or a trip still communicate and must get here too. Each drive has
        // its own 20 seconds.
        for (const Drive &d : drives())
            QVERIFY2(eventually([&] { return registry.GetCommError(key(d), nullptr) == 0; }), key(d).c_str());
        // Gives column 8 something to show. The numbers 5 and 3 repeat those in the table's "trip
        // 5" and "warning 3", so a changed fault number has to be changed here as well. The null
        // test comes first because a std::string cannot be made from a null pointer.
        for (const Drive &d : drives()) {
            const auto info = registry.Lookup(key(d));
            if (d.fault && std::string(d.fault).starts_with("trip"))
                info->SetTripText(5);
            if (d.fault && std::string(d.fault).starts_with("warning"))
                info->SetWarningText(3);
        }

        // The overview is open from the start, one row per drive.
        CConnectionInfoView *view = CConnectionInfoView::Current();
        QVERIFY(view);
        CHxGrid &grid = view->Grid();
        // The extra row is the header: 20 drives give 21 rows.
        QCOMPARE(grid.Rows(), int(drives().size()) + 1);
        QVERIFY2(eventually([&] {
                     for (const Drive &d : drives()) {
                         const int row = rowOf(grid, address(d));
                         if (row < 0 || grid.TextMatrix(row, 7) != d.text)
                             return false;
                     }
                     return true;
                 }),
                 "every row shows its status");
        for (const Drive &d : drives()) {
            const int row = rowOf(grid, address(d));
            const QByteArray what = QByteArray::fromStdString(key(d));
            QCOMPARE(grid.TextMatrix(row, 4), QString("RK4"));
            QVERIFY2(!grid.TextMatrix(row, 5).isEmpty() && grid.TextMatrix(row, 5) != "Fail", what);
            QVERIFY2(!grid.TextMatrix(row, 6).isEmpty() && grid.TextMatrix(row, 6) != "Fail", what);
            if (d.picture)
                QVERIFY2(samePicture(grid.CellPicture(row, 7), view->Picture(d.picture)), what);
            else
                QVERIFY2(grid.CellPicture(row, 7).isNull(), what);
            // The expected text is taken from the drive's own info object and is empty for drives
            // without a fault. The check for fault rows below keeps two empty strings from passing
            // as a match.
            const auto info = registry.Lookup(key(d));
            const QString column8 = QString::fromStdString(
                QString(d.text) == "Trip"   ? info->GetLastTripText()
                : QString(d.text) == "Warn" ? info->GetLastWarningText()
                                            : std::string());
            QCOMPARE(grid.TextMatrix(row, 8), column8);
            if (d.fault)
                QVERIFY2(!column8.isEmpty(), what);
        }

        // drivesim's own client writes the run command: Stop becomes FRun.
        QProcess client;
        client.start(QStringLiteral(DRIVESIM_PROGRAM),
                     {"client", QStringLiteral("tcp:127.0.0.221:%1").arg(port), "write", "0x382", "3"});
        // Blocks this thread without running its event loop, so the simulator must answer the
        // client independently of it. A client that cannot be started gives false as well; one
        // that ran but failed shows in its exit code.
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.exitCode(), 0);
        const int runRow = rowOf(grid, "127.0.0.221");
        // Only the start is compared, since a second word such as ACC may follow while the drive
        // speeds up.
        QVERIFY(eventually([&] { return grid.TextMatrix(runRow, 7).startsWith("FRun"); }));
        QVERIFY(samePicture(grid.CellPicture(runRow, 7), view->Picture(CConnectionInfoView::PicForward)));

        // A drive falls silent: its texts stay until the count reaches 10,
        // then show the error; they come back when it answers.
        drivesim::Station &silent = *stations[7];
        const int silentRow = rowOf(grid, "127.0.0.228");
        const QString capacity = grid.TextMatrix(silentRow, 5);
        const auto silentInfo = registry.Lookup("TCP_127.0.0.228");
        silent.addFault("silence");
        bool keptBelowTen = true;
        QVERIFY(eventually(
            [&] {
                // The count can rise at any moment, but the grid changes only while events are
                // processed. With a count of 9 the last refresh cannot have seen 10, so the
                // capacity must still stand; from 10 on either text is possible until the next
                // refresh.
                const int count = silentInfo->GetErrorCount();
                if (silentInfo->GetCommError() == 1 && count >= 0 && count <= 9)
                    keptBelowTen = keptBelowTen && grid.TextMatrix(silentRow, 5) == capacity;
                return grid.TextMatrix(silentRow, 5) == "Comm. Error";
            },
            std::chrono::seconds(60)));
        QVERIFY(keptBelowTen);
        QVERIFY(silentInfo->GetErrorCount() >= 10);
        for (int col : {6, 7, 8})
            QCOMPARE(grid.TextMatrix(silentRow, col), QString("Comm. Error"));
        silent.clearFaults();
        QVERIFY(eventually([&] { return grid.TextMatrix(silentRow, 7) == "Stop"; }, std::chrono::seconds(30)));
        QCOMPARE(grid.TextMatrix(silentRow, 5), capacity);

        // Paused communication: the refresh counter stands still, the timer
        // keeps being re-armed.
        app->Flags().communicationPaused.store(true);
        // Longer than the timer's 1000 ms, so a refresh already under way is over before the count
        // is taken. The 2200 ms that follow would have room for two more.
        QTest::qWait(1100);
        const int count = view->RefreshCount();
        QTest::qWait(2200);
        QCOMPARE(view->RefreshCount(), count);
        QVERIFY(view->RefreshTimer().isActive());
        QCOMPARE(view->RefreshTimer().interval(), 1000);
        app->Flags().communicationPaused.store(false);
        QVERIFY(eventually([&] { return view->RefreshCount() > count; }, std::chrono::seconds(3)));

        // A single add through the TCP dialog: the drive is in the explorer
        // under its channel and in the overview with its texts.
        auto *dialogs = dynamic_cast<connectionsui::CAddStationDialogs *>(explorer::addStationDialogs());
        QVERIFY(dialogs);
        connectionsui::CDlgStationTCP &tcp = dialogs->Tcp(*frame);
        // Set before OnInitDialog() so that it is in place during initialisation. The fields are
        // filled afterwards, where initialisation can no longer overwrite them.
        tcp.m_nKeepEntries = 0;
        tcp.OnInitDialog();
        child<QLineEdit>(tcp, "1043")->setText(QString::number(port));
        tcp.show();
        child<QLineEdit>(tcp, "1041")->setText("Added");
        for (int i = 0; i < 4; ++i)
            tcp.SingleAddress()->SetOctet(i, std::vector<int>{127, 0, 0, 233}[i]);
        child<QPushButton>(tcp, "1")->click();
        tcp.reject();
        // Looked up without waiting: the add has to be complete when click() returns, and reject()
        // must not undo it. The explorer and the overview may follow later, so they are waited
        // for.
        QVERIFY(registry.Lookup("TCP_127.0.0.233"));
        explorer::CExplorerPane *pane = frame->ExplorerPane();
        QVERIFY(pane);
        // The channel titles come from the language file, so they are read from there instead of
        // being written out.
        const QString tcpChannel = QString::fromStdString(app->GetLanguageText("Tree Title", "2"));
        const QString rtuChannel = QString::fromStdString(app->GetLanguageText("Tree Title", "3"));
        QVERIFY(eventually([&] { return inExplorer(*pane, tcpChannel, "127.0.0.233"); }));
        QVERIFY(inExplorer(*pane, tcpChannel, "127.0.0.221"));
        QVERIFY(inExplorer(*pane, rtuChannel, "8"));
        QVERIFY(eventually([&] {
            const int row = rowOf(grid, "127.0.0.233");
            return row > 0 && grid.TextMatrix(row, 4) == "RK4" && grid.TextMatrix(row, 7) == "Stop";
        }));
        // Header, 20 configured drives and the added one make 22; a second row for the same drive
        // would fail here.
        QCOMPARE(grid.Rows(), int(drives().size()) + 2);
        QVERIFY(!grid.TextMatrix(rowOf(grid, "127.0.0.233"), 5).isEmpty());

        // The program is taken down while the simulator and the folder still exist. The prompt
        // failures are read after that, so those from the shutdown count too.
        frame->close();
        app->ExitInstance();
        app.reset();
        for (const auto &f : prompts.failures())
            qWarning() << QString::fromStdString(f);
        QVERIFY(prompts.failures().empty());
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ConnectionsInProgramTest)
#include "ConnectionsInProgramTest.moc"
