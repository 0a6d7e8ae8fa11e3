// Trips of a drive whose data file has damaged trip tables, in the running
// program object: mkinv writes the RK4 data files with one damage each, the
// program connects the drive that drivesim serves, the trip scan records its
// trip, and the history and the detail show "No Information" or empty grids
// for what the tables lack, reading nothing outside them (ASan/UBSan).
// The program reads a data file once per process, so each case runs in a
// process of its own (one test entry per case).
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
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

#include <QProcess>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using namespace corvane;
using controls::CHxGrid;
using trips::CTripHistoryDlg;

namespace {

constexpr char kHost[] = "127.0.0.214";

std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

using testkit::eventually;

std::string configuration(int port)
{
    return "[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=0\nLANGUAGE=\n"
           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\n"
           "[COMM_CONFIG_RTU]\nCOM_PORT=\n"
           "[TCP_STATIONS]\nTOT_COUNT=1\n"
           "[TCP_Station_0]\nStatin_Name=Drive\nStatin_IP="
           + std::string(kHost) + "\nSockPort=" + std::to_string(port)
           + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n"
             "[RTU_STATIONS]\nTOT_COUNT=0\n";
}

QStringList column(const CHxGrid &grid, int col)
{
    QStringList out;
    for (int r = 1; r < grid.Rows(); ++r)
        out << grid.TextMatrix(r, col);
    return out;
}

QStringList g_names;
QStringList g_values;
int recordDetail(QDialog &dialog)
{
    auto &detail = static_cast<trips::CTripDetailDlg &>(dialog);
    g_names = column(*detail.NameGrid(), 1);
    g_values = column(*detail.ParmGrid(), 1);
    return QDialog::Rejected;
}

} // namespace

class TripsDataFilesTest : public QObject
{
    Q_OBJECT

private slots:
    // One program folder for the process: the program works it out once.
    void initTestCase()
    {
        m_home = std::make_unique<testkit::TempProgramFolder>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_home->path().string()));
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        CTripHistoryDlg::SetDialogRunner(&recordDetail);
    }
    void cleanupTestCase()
    {
        CTripHistoryDlg::SetDialogRunner(nullptr);
        m_home.reset();
    }

    void damagedTripTables_data()
    {
        QTest::addColumn<QStringList>("damage");
        QTest::addColumn<QString>("historyName");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("values");
        const QString none = QStringLiteral("No Information");
        // Without the trip tables the drive still connects; its trip has no
        // code, words or values.
        QTest::newRow("no Trip Spec") << QStringList{"--omit-storage", "Trip Spec"} << none << QStringList{} << 0;
        // No trip names: every set bit and the code have no name.
        QTest::newRow("no trip names") << QStringList{"--count", "NT=0"} << none
                                       << QStringList{none, none, none} << 4;
        // Three words and one name: only bit 0 of the first word has one.
        QTest::newRow("three words, one name")
            << QStringList{"--set", "trips.words=[\"0x331\",\"0x332\",\"0x333\"]", "--set", "trips.names=[\"None\"]"}
            << none << (QStringList{"None"} + QStringList(1 + 1 + 16, none)) << 4;
    }

    void damagedTripTables()
    {
        QFETCH(QStringList, damage);
        QFETCH(QString, historyName);
        QFETCH(QStringList, names);
        QFETCH(int, values);

        const std::filesystem::path dataFiles = m_home->path() / "DataFile";
        std::filesystem::remove_all(dataFiles);
        QProcess mkinv;
        mkinv.start(QString::fromLocal8Bit(qgetenv("MKINV")),
                    QStringList{QString::fromStdString((sourceDir() / "tools/models/RK4.json").string()), "--all",
                                "-o", QString::fromStdString(dataFiles.string())}
                        + damage);
        QVERIFY(mkinv.waitForFinished(30000));
        QVERIFY2(mkinv.exitCode() == 0, mkinv.readAllStandardError().constData());

        drivesim::Simulator sim;
        drivesim::Station &drive =
            sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json"));
        m_home->write("hxConfig.ini", configuration(drive.port()));
        testkit::ScriptedPrompt prompts;
        const std::string key = std::string("TCP_") + kHost;
        drive.set(0x331, 0x0005);
        drive.set(0x332, 0x8000);
        drive.set(0x333, 0xFFFF);

        shell::CHalvexApp app;
        monitoring::registerDetailViews(app);
        QVERIFY(app.InitInstance({"Corvane"}));
        shell::CMainFrame *frame = app.MainFrame();
        QVERIFY(eventually([&] { return app.Registry()->GetCommError(key, nullptr) == 0; }));
        const auto info = app.Registry()->Lookup(key);
        QVERIFY(info);
        drive.addFault("trip 5");
        QVERIFY(eventually([&] {
            int status = 0;
            return app.Registry()->GetMonitorValue(key, 0x305, &status) == 0 && (status & 0x8000);
        }));
        frame->OnTripTimer();
        frame->TripScanTimer()->stop();
        QCOMPARE(app.Trips().size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(info->GetLastTripText()), QString());

        auto *pane = qobject_cast<CTripHistoryDlg *>(frame->PaneSlot(106)->Content());
        QVERIFY(pane);
        QCOMPARE(pane->Grid()->Rows(), 2);
        QCOMPARE(pane->Grid()->TextMatrix(1, 5), historyName);
        g_names.clear();
        g_values = QStringList{"not shown"};
        pane->OnGridDblClick(1);
        QCOMPARE(g_names, names);
        QCOMPARE(g_values.size(), values);

        frame->close();
        app.ExitInstance();
        QVERIFY(prompts.failures().empty());
    }

private:
    std::unique_ptr<testkit::TempProgramFolder> m_home;
};

QTEST_MAIN(TripsDataFilesTest)
#include "TripsDataFilesTest.moc"
