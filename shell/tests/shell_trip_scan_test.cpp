// The trip scan: the decision table, and records of drives that drivesim
// serves, with the monitoring poll running as in the program.
#include "shell_drive_bench.h"

#include "corvane/shell/TripScan.h"

#include <QDockWidget>
#include <QLabel>
#include <QRegularExpression>
#include <QTabBar>
#include <QTimer>

using corvane::shell::CMainFrame;
using corvane::shell::TripAction;
using corvane::shell::TripStep;
using corvane::shell::TripTransition;
using drivebench::Bench;
namespace connections = corvane::connections;
namespace drivesim = corvane::drivesim;

namespace {

TripStep step(int state, std::initializer_list<TripAction> actions)
{
    TripStep s;
    s.state = state;
    for (TripAction a : actions)
        s.actions[size_t(s.count++)] = a;
    return s;
}

// The monitoring poll for the life of the object.
struct Poll {
    explicit Poll(connections::CParmOnlineMap &registry) : monitor(registry)
    {
        monitor.HandleMessage(connections::CThreadUpdateMonitoring::StartMonitoringMessage);
    }
    ~Poll() { monitor.HandleMessage(connections::CThreadUpdateMonitoring::StopMonitoringMessage); }
    connections::CThreadUpdateMonitoring monitor;
};

// Sets the drive's condition nibble and waits until the registry has
// polled it.
bool setStatus(Bench &bench, drivesim::Station &drive, int nibble)
{
    drive.set(0x305, (drive.get(0x305) & 0x0FFF) | (nibble << 12));
    const std::string key = "TCP_" + drive.host();
    return QTest::qWaitFor([&] {
        int value = 0;
        return bench.frame->Registry().GetMonitorValue(key, 0x305, &value) == 0
               && ((value >> 12) & 0xF) == nibble;
    }, 5000);
}

// Waits until the poll has run twice more (new point values are in).
void settle()
{
    QTest::qWait(200);
}

struct TripPane {
    int refills = 0;
    int names = 0;
    TripPane()
    {
        auto &hooks = corvane::shell::shellHooks().tripHistory;
        hooks.create = [](QWidget *slot) { return new QWidget(slot); };
        hooks.refill = [this](QWidget &) { ++refills; };
        hooks.showTripNames = [this](QWidget &) { ++names; };
    }
    ~TripPane() { corvane::shell::shellHooks().tripHistory = {}; }
};

// The bottom pane in front: the tab bar of the tabbed docks shows its title.
QString frontPane(CMainFrame &frame)
{
    for (QTabBar *bar : frame.findChildren<QTabBar *>()) {
        if (bar->count() == 3)
            return bar->tabText(bar->currentIndex());
    }
    return {};
}

} // namespace

class TripScanTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(testResources().isLoaded()); }

    void transitions()
    {
        using A = TripAction;
        const struct {
            int n, s;
            TripStep expected;
        } cases[] = {
            {0, 0, step(0, {})},
            {0, 1, step(0, {A::ReleaseTripPoints})},
            {0, 2, step(0, {A::ReleaseWarningPoints})},
            {4, 0, step(2, {A::AddWarningRecord, A::AddWarningPoints})},
            {4, 1, step(2, {A::ReleaseTripPoints, A::AddWarningRecord, A::AddWarningPoints})},
            {4, 2, step(2, {A::RefreshWarningDetails})},
            {8, 0, step(1, {A::AddTripRecord, A::AddTripPoints})},
            {8, 1, step(1, {A::RefreshTripDetails})},
            {8, 2, step(1, {A::ReleaseWarningPoints, A::AddTripRecord, A::AddTripPoints})},
            {12, 0, step(0, {})},
            {12, 1, step(0, {A::ReleaseTripPoints})},
            {12, 2, step(0, {A::ReleaseWarningPoints})},
            {1, 1, step(0, {A::ReleaseTripPoints})},
        };
        for (const auto &c : cases)
            QVERIFY2(TripTransition(c.n, c.s) == c.expected,
                     qPrintable(QStringLiteral("n=%1 s=%2").arg(c.n).arg(c.s)));
    }

    void tripAndWarningRecords()
    {
        TripPane pane;
        Bench bench({"RK4"});
        CMainFrame &frame = *bench.frame;
        for (auto [id, title] : {std::pair(102, "Event"), std::pair(105, "Result"), std::pair(106, "Trip")})
            frame.Pane(id)->setWindowTitle(QString::fromLatin1(title));
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ShowPane(102);
        drivesim::Station &drive = *bench.drives[0];
        const auto info = frame.Registry().Lookup("TCP_127.0.0.2");
        QVERIFY(info);
        const S_TRIP_SPEC *spec = info->GetTripSpec();
        QVERIFY(spec);
        QCOMPARE(spec->nTrip, 32);
        auto &trips = bench.host.trips;

        Poll poll(frame.Registry());
        // No condition: nothing.
        QVERIFY(setStatus(bench, drive, 0));
        frame.OnTripTimer();
        QVERIFY(trips.empty());

        drive.addFault("trip 5");
        drive.set(0x331, 0x0005);
        drive.set(0x332, 0x8000);
        QVERIFY(setStatus(bench, drive, 8));
        drive.clearRequests();
        frame.OnTripTimer();
        QCOMPARE(trips.size(), std::size_t(1));
        {
            const corvane::shell::CTripObject &r = *trips.back();
            QCOMPARE(r.kind, 0);
            QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                        .match(r.time)
                        .hasMatch());
            QCOMPARE(r.stationKey, QStringLiteral("TCP_127.0.0.2"));
            QCOMPARE(r.modelName, QStringLiteral("RK4"));
            QCOMPARE(r.capacity, QString::fromStdString(info->GetCapacityText()));
            QCOMPARE(r.nodeName, QStringLiteral("RK4"));
            QCOMPARE(r.code, 5);
            QCOMPARE(r.words, (std::vector<int>{0x0005, 0x8000}));
            std::vector<int> data;
            for (int a = 0x338; a <= 0x33B; ++a)
                data.push_back(drive.get(a));
            QCOMPARE(r.dataValues, data);
            QCOMPARE(r.tripSpec, spec);
        }
        QCOMPARE(QString::fromStdString(info->GetLastTripText()), QString::fromLatin1(spec->pTripName[5]));
        QCOMPARE(frontPane(frame), QStringLiteral("Trip"));
        QVERIFY(!frame.m_bSelectTripPane);
        auto wasRead = [&drive](int address) {
            for (const auto &r : drive.requests()) {
                if (r.isRead() && r.address <= address && address < r.address + r.value)
                    return true;
            }
            return false;
        };
        QVERIFY(wasRead(0x331) && wasRead(0x332));
        // The detail points are polled from now on.
        QVERIFY(info->GetPoint(0x331) && info->GetPoint(0x332));

        // The same condition records nothing more; the words follow.
        settle();
        for (int i = 0; i < 10; ++i)
            frame.OnTripTimer();
        QCOMPARE(trips.size(), std::size_t(1));
        QCOMPARE(pane.names, 0);
        frame.PaneSlot(106)->Content();
        drive.set(0x332, 0x8001);
        QTRY_VERIFY_WITH_TIMEOUT((frame.OnTripTimer(), trips.back()->words[1] == 0x8001), 5000);
        QCOMPARE(pane.names, 1);

        // Trip to warning: the trip points go, a warning record comes.
        drive.set(0x334, 3);
        drive.set(0x335, 0x0004);
        QVERIFY(setStatus(bench, drive, 4));
        frame.OnTripTimer();
        QCOMPARE(trips.size(), std::size_t(2));
        QVERIFY(!info->GetPoint(0x331));
        QCOMPARE(trips.back()->kind, 3);
        QCOMPARE(trips.back()->code, 3);
        QCOMPARE(trips.back()->words, std::vector<int>{0x0004});
        QCOMPARE(trips.back()->dataValues, (std::vector<int>{drive.get(0x33C), drive.get(0x33D)}));
        QVERIFY(info->GetPoint(0x335));

        // No condition: released, nothing recorded.
        QVERIFY(setStatus(bench, drive, 0));
        frame.OnTripTimer();
        QCOMPARE(trips.size(), std::size_t(2));
        QVERIFY(!info->GetPoint(0x335));
        QCOMPARE(info->GetTripState(), 0);

        // A trip, then both bits: one record, then released.
        QVERIFY(setStatus(bench, drive, 8));
        frame.OnTripTimer();
        QCOMPARE(trips.size(), std::size_t(3));
        QVERIFY(setStatus(bench, drive, 12));
        frame.OnTripTimer();
        QCOMPARE(trips.size(), std::size_t(3));
        QVERIFY(!info->GetPoint(0x331));

        // Silent during a trip: the state stays; answering again with the
        // same trip records nothing.
        QVERIFY(setStatus(bench, drive, 8));
        frame.OnTripTimer();
        QCOMPARE(trips.size(), std::size_t(4));
        drive.addFault("silence");
        QTRY_VERIFY_WITH_TIMEOUT(info->GetCommError() != 0, 10000);
        frame.OnTripTimer();
        QCOMPARE(info->GetTripState(), 1);
        // Clearing the faults resets the drive's trip too: trip it again
        // before it answers.
        const int status = drive.get(0x305);
        drive.clearFaults();
        drive.set(0x305, status);
        QTRY_VERIFY_WITH_TIMEOUT(info->GetCommError() == 0, 10000);
        settle();
        frame.OnTripTimer();
        QCOMPARE(trips.size(), std::size_t(4));
        QCOMPARE(info->GetTripState(), 1);
        // The pane refills for each record after its content was made.
        QCOMPARE(pane.refills, 3);
    }

    // Codes from the drive outside the name table keep the record's code and
    // give an empty name; a failed code read leaves the code 0 and the text
    // as it was; failed detail reads leave zeros.
    void badCodes()
    {
        Bench bench({"RK4"});
        CMainFrame &frame = *bench.frame;
        drivesim::Station &drive = *bench.drives[0];
        const auto info = frame.Registry().Lookup("TCP_127.0.0.2");
        QVERIFY(info);
        auto &trips = bench.host.trips;
        Poll poll(frame.Registry());
        for (int code : {32, 9999, 65535}) {
            QVERIFY(setStatus(bench, drive, 0));
            frame.OnTripTimer();
            drive.set(0x330, code);
            QVERIFY(setStatus(bench, drive, 8));
            const std::size_t before = trips.size();
            frame.OnTripTimer();
            QCOMPARE(trips.size(), before + 1);
            QCOMPARE(trips.back()->code, code);
            QCOMPARE(info->GetLastTripText(), std::string());
        }
        // A known name first, then a code read that fails.
        QVERIFY(setStatus(bench, drive, 0));
        frame.OnTripTimer();
        drive.set(0x330, 2);
        QVERIFY(setStatus(bench, drive, 8));
        frame.OnTripTimer();
        const std::string name = info->GetLastTripText();
        QVERIFY(!name.empty());
        QVERIFY(setStatus(bench, drive, 0));
        frame.OnTripTimer();
        drive.set(0x331, 7);
        drive.addFault("exception 2 at 0x330");
        drive.addFault("exception 2 at 0x331-0x332");
        QVERIFY(setStatus(bench, drive, 8));
        const std::size_t before = trips.size();
        frame.OnTripTimer();
        drive.clearFaults();
        QCOMPARE(trips.size(), before + 1);
        QCOMPARE(trips.back()->code, 0);
        QCOMPARE(trips.back()->words, (std::vector<int>{0, 0}));
        QCOMPARE(info->GetLastTripText(), name);
    }

    // Two drives tripping at once give two records; paused: the graph-mode
    // text and no records; closing: no scan and no re-arm; the real timer
    // scans too.
    void timerAndFlags()
    {
        Bench bench({"RK4", "RK4"});
        CMainFrame &frame = *bench.frame;
        auto &trips = bench.host.trips;
        frame.m_strGraphModeText = QStringLiteral("Graph Monitoring Mode");
        Poll poll(frame.Registry());
        bench.host.flags.communicationPaused = true;
        for (drivesim::Station *drive : bench.drives)
            QVERIFY(setStatus(bench, *drive, 8));
        frame.StartTripScanTimer(10);
        QTRY_COMPARE(frame.StatusPane(CMainFrame::IdPaneGraphMode)->text(),
                     QStringLiteral("Graph Monitoring Mode"));
        QTest::qWait(50);
        QVERIFY(frame.TripScanTimer()->isActive());
        QVERIFY(trips.empty());

        bench.host.flags.communicationPaused = false;
        QTRY_COMPARE(trips.size(), std::size_t(2));
        QCOMPARE(frame.StatusPane(CMainFrame::IdPaneGraphMode)->text(), QString());
        QCOMPARE(frame.TripScanTimer()->interval(), 500);
        QVERIFY(frame.TripScanTimer()->isActive());

        // Closing: a drive that turned from trip to warning would give a
        // record and lose its trip state in a scan; the tick leaves both
        // and does not re-arm.
        frame.TripScanTimer()->stop();
        QVERIFY(setStatus(bench, *bench.drives[0], 4));
        const auto first = frame.Registry().Lookup("TCP_127.0.0.2");
        QVERIFY(first);
        bench.host.flags.closing = true;
        frame.OnTripTimer();
        QVERIFY(!frame.TripScanTimer()->isActive());
        QCOMPARE(trips.size(), std::size_t(2));
        QCOMPARE(first->GetTripState(), 1);
        QVERIFY(first->GetPoint(0x331));
        // The same tick without the flag scans it.
        bench.host.flags.closing = false;
        frame.OnTripTimer();
        frame.TripScanTimer()->stop();
        QCOMPARE(trips.size(), std::size_t(3));
        QCOMPARE(trips.back()->kind, 3);
        QCOMPARE(first->GetTripState(), 2);
    }
};

QTEST_MAIN(TripScanTest)
#include "shell_trip_scan_test.moc"
