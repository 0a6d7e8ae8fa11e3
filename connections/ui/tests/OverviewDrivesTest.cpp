// The connection overview over drives that drivesim serves: model, capacity,
// voltage, status text and picture per drive state, a run command, a silent
// drive's communication error and its recovery, and the refresh suspended
// while the communication is paused or a range scan runs.
#include "DriveRows.h"

#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connectionsui/ConnectionInfoView.h"
#include "corvane/connectionsui/ConnectionsUiRegistration.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/shell/ShellHooks.h"

#include <QRegularExpression>
#include <QtTest>

#include <fstream>
#include <iterator>
#include <vector>

using corvane::connectionsui::CConnectionInfoView;
using corvane::connectionsui::testing::DriveRows;
using corvane::connectionsui::testing::eventually;
using corvane::controls::CHxGrid;
using corvane::shell::ViewKind;
namespace drivesim = corvane::drivesim;

namespace {

// Drives the overview window directly, without the whole program around it. Each slot makes its
// own DriveRows, so simulator, registry and window start fresh. The usual path is to serve and
// connect drives, poll until they answer, register the windows and show the overview. Three slots
// then call RefreshGrid() themselves, which ties the grid to a known moment; the last leaves
// refreshing to the timer, because the timer is what it tests.
int rowOf(const CHxGrid &grid, const QString &address)
{
    for (int row = 1; row < grid.Rows(); ++row)
        if (grid.TextMatrix(row, 2) == address)
            return row;
    return -1;
}

// Pixels are compared, and a null first picture is never equal, so a cell without a picture cannot
// pass.
bool samePicture(const QPixmap &a, const QPixmap &b)
{
    return !a.isNull() && a.toImage() == b.toImage();
}

} // namespace

class OverviewDrivesTest : public QObject
{
    Q_OBJECT

private slots:
    void statesShowTheirTextsAndPictures()
    {
        DriveRows d;
        QVERIFY(d.start());
        struct State {
            const char *ip;
            int word;     // status word; -1: a fault instead
            const char *fault;
            QString text;
            int picture;  // 0: none expected
            // Set for the rows whose column 8 must not be empty.
            bool tripColumn;
        };
        // The first entry is also the simulator's first station, which the end of the slot relies
        // on when it changes stations()[0].
        const std::vector<State> states = {
            {"127.0.0.171", 0x0000, nullptr, "Stop", CConnectionInfoView::PicStop, false},
            {"127.0.0.172", 0x0021, nullptr, "FRun ACC", CConnectionInfoView::PicForward, false},
            {"127.0.0.173", 0x0042, nullptr, "RRun RED", CConnectionInfoView::PicReverse, false},
            {"127.0.0.174", 0x0003, nullptr, "DCRun", 0, false},
            {"127.0.0.175", 0x0013, nullptr, "SSearch", 0, false},
            {"127.0.0.176", -1, "warning 3", "Warn", CConnectionInfoView::PicTrip, true},
            {"127.0.0.177", -1, "trip 5", "Trip", CConnectionInfoView::PicTrip, true},
        };
        for (const State &s : states) {
            auto &station = d.addTcp(s.ip);
            if (s.word >= 0)
                station.set(0x305, s.word);
            if (s.fault)
                station.addFault(s.fault);
        }
        // No status is set for this slave, so its "Stop" further down comes from the model image
        // as loaded.
        d.addRtu(1, 2);
        for (const State &s : states)
            QCOMPARE(d.connectTcp(s.ip), 0);
        QCOMPARE(d.connectRtu(2), 0);
        d.startPolling();
        for (const State &s : states)
            QVERIFY(d.answering(std::string("TCP_") + s.ip));
        QVERIFY(d.answering("RTU_2"));
        auto &registry = d.host.frame->Registry();
        registry.Lookup("TCP_127.0.0.177")->SetTripText(5);
        registry.Lookup("TCP_127.0.0.176")->SetWarningText(3);

        corvane::connectionsui::registerConnectionsUi(d.host.views, d.host);
        d.host.views.Show(ViewKind::ConnectionInfo, {0, {}});
        auto *view = qobject_cast<CConnectionInfoView *>(d.host.views.View(ViewKind::ConnectionInfo));
        QVERIFY(view);
        CHxGrid &grid = view->Grid();
        // Seven TCP drives, one RTU slave and the header make 9 rows.
        QCOMPARE(grid.Rows(), int(states.size()) + 2);
        // Let the poll read every status word, then refresh.
        QVERIFY(eventually([&] {
            int word = 0;
            for (const State &s : states)
                if (registry.GetMonitorValue(std::string("TCP_") + s.ip, 0x305, &word) != 0)
                    return false;
            // For the trip drive a successful read is not enough; bit 0x8000 must have arrived
            // too. It is tested before the RTU read, which reuses the same variable and would
            // overwrite the word.
            return registry.GetMonitorValue("TCP_127.0.0.177", 0x305, &word) == 0 && (word & 0x8000)
                   && registry.GetMonitorValue("RTU_2", 0x305, &word) == 0;
        }));
        // One refresh is enough here, because the registry already holds every status word.
        view->RefreshGrid();
        for (const State &s : states) {
            const int row = rowOf(grid, s.ip);
            QVERIFY2(row > 0, s.ip);
            QCOMPARE(grid.TextMatrix(row, 4), QString("RK4"));
            QVERIFY(!grid.TextMatrix(row, 5).isEmpty());
            QVERIFY(grid.TextMatrix(row, 5) != "Fail");
            QVERIFY(!grid.TextMatrix(row, 6).isEmpty());
            QCOMPARE(grid.TextMatrix(row, 7), s.text);
            if (s.picture)
                QVERIFY2(samePicture(grid.CellPicture(row, 7), view->Picture(s.picture)), s.ip);
            else
                QVERIFY2(grid.CellPicture(row, 7).isNull(), s.ip);
            const auto info = registry.Lookup(std::string("TCP_") + s.ip);
            const std::string trip = s.text == "Trip" ? info->GetLastTripText()
                                     : s.text == "Warn" ? info->GetLastWarningText() : std::string();
            QCOMPARE(grid.TextMatrix(row, 8), QString::fromStdString(trip));
            // Without this check an empty cell and an empty info text would agree and hide a
            // missing message.
            if (s.tripColumn)
                QVERIFY(!trip.empty());
        }
        // The lookup compares the whole cell, so "2" finds the slave and not one of the IP
        // addresses.
        QCOMPARE(grid.TextMatrix(rowOf(grid, "2"), 7), QString("Stop"));

        // A run command turns the Stop row to FRun; DCRun keeps the picture
        // it had.
        const int stopRow = rowOf(grid, "127.0.0.171");
        QCOMPARE(registry.Lookup("TCP_127.0.0.171")->RunForward(), 0);
        QVERIFY(eventually([&] {
            view->RefreshGrid();
            // Compared with the bare word, so a text with an addition such as "FRun ACC" does not
            // end the wait.
            return grid.TextMatrix(stopRow, 7) == "FRun";
        }));
        QVERIFY(samePicture(grid.CellPicture(stopRow, 7), view->Picture(CConnectionInfoView::PicForward)));
        d.sim.stations()[0]->set(0x305, 0x0003);
        QVERIFY(eventually([&] {
            view->RefreshGrid();
            return grid.TextMatrix(stopRow, 7) == "DCRun";
        }));
        QVERIFY(samePicture(grid.CellPicture(stopRow, 7), view->Picture(CConnectionInfoView::PicForward)));
    }

    // A silent drive keeps its row while its error count is below 10, then
    // shows the error text; when it answers again its texts come back.
    void silentDriveShowsTheCommunicationError()
    {
        DriveRows d;
        QVERIFY(d.start());
        drivesim::Station &station = d.addTcp("127.0.0.181");
        QCOMPARE(d.connectTcp("127.0.0.181"), 0);
        d.startPolling();
        QVERIFY(d.answering("TCP_127.0.0.181"));
        corvane::connectionsui::registerConnectionsUi(d.host.views, d.host);
        d.host.views.Show(ViewKind::ConnectionInfo, {2, {}});
        auto *view = qobject_cast<CConnectionInfoView *>(d.host.views.View(ViewKind::ConnectionInfo));
        QVERIFY(view);
        CHxGrid &grid = view->Grid();
        // The only drive is in row 1. Its capacity text is kept before the fault is set, for
        // comparison during the silence and after it.
        QVERIFY(eventually([&] {
            view->RefreshGrid();
            return grid.TextMatrix(1, 7) == "Stop";
        }));
        const QString capacity = grid.TextMatrix(1, 5);
        station.addFault("silence");
        const auto info = d.host.frame->Registry().Lookup("TCP_127.0.0.181");
        bool keptBelowTen = true;
        QVERIFY(eventually(
            [&] {
                // Polling goes on in another thread, so the count is read before the refresh and
                // again after it. Only if both agree does the text surely belong to that count: if
                // it goes from 9 to 10 in between, the error text may rightly be there and the
                // round is not judged.
                const int count = info->GetErrorCount();
                view->RefreshGrid();
                if (info->GetCommError() == 1 && count >= 0 && count <= 9 && info->GetErrorCount() == count)
                    keptBelowTen = keptBelowTen && grid.TextMatrix(1, 5) == capacity;
                return grid.TextMatrix(1, 5) == "Comm. Error";
            },
            std::chrono::seconds(40)));
        QVERIFY(keptBelowTen);
        QVERIFY(info->GetErrorCount() >= 10);
        for (int col : {5, 6, 7, 8})
            QCOMPARE(grid.TextMatrix(1, col), QString("Comm. Error"));
        // The error has its own picture, which replaces the one for Stop.
        QVERIFY(samePicture(grid.CellPicture(1, 7), view->Picture(CConnectionInfoView::PicCommError)));
        station.clearFaults();
        QVERIFY(eventually([&] {
            view->RefreshGrid();
            return grid.TextMatrix(1, 7) == "Stop";
        }, std::chrono::seconds(20)));
        QCOMPARE(grid.TextMatrix(1, 5), capacity);
        // The error text was written to column 8 as well, so recovery has to empty it again.
        QVERIFY(grid.TextMatrix(1, 8).isEmpty());
    }

    // A switch to another language file reads the capacity and voltage
    // texts again at the next refresh; the same language name keeps them.
    void languageSwitchRebuildsTheDriveTexts()
    {
        DriveRows d;
        // Lets the drive texts come from the language object that this slot later reloads; it is
        // set before the drive is connected and its texts are built.
        d.services.UseLanguage(&d.host.lang);
        d.addTcp("127.0.0.234");
        QVERIFY(d.start());
        QCOMPARE(d.connectTcp("127.0.0.234"), 0);
        d.startPolling();
        QVERIFY(d.answering("TCP_127.0.0.234"));
        corvane::connectionsui::registerConnectionsUi(d.host.views, d.host);
        d.host.views.Show(ViewKind::ConnectionInfo, {0, {}});
        auto *view = qobject_cast<CConnectionInfoView *>(d.host.views.View(ViewKind::ConnectionInfo));
        QVERIFY(view);
        CHxGrid &grid = view->Grid();
        QVERIFY(eventually([&] {
            view->RefreshGrid();
            return grid.TextMatrix(1, 7) == "Stop";
        }));
        const QString voltage = grid.TextMatrix(1, 6);
        const QString capacity = grid.TextMatrix(1, 5);

        // The words of the other file.
        const std::vector<std::pair<std::string, std::string>> words = {
            {"SP=SP", "SP=1ph"}, {"TP=TP", "TP=3ph"}, {"SC=SC", "SC=self"}, {"FC=FC", "FC=fan"}};
        std::ifstream in(d.host.lang.GetFileName());
        std::string content((std::istreambuf_iterator<char>(in)), {});
        // The keys are looked for from this section on, so equal keys in earlier sections stay as
        // they are. The replacements change the length only behind this position, which therefore
        // stays valid for all four words.
        const auto section = content.find("[Online Static]");
        QVERIFY(section != std::string::npos);
        for (const auto &[from, to] : words) {
            // The leading line break ties the match to the start of a line, and the replacement
            // begins one character later to keep that break.
            const auto at = content.find("\n" + from, section);
            QVERIFY2(at != std::string::npos, from.c_str());
            content.replace(at + 1, from.size(), to);
        }
        const auto path = d.home.path() / "Other.ini";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before Load() reads it.
        std::ofstream(path) << content;
        // Works out the new voltage text from the old one. "SP=1ph" splits into the key "SP" and,
        // from position 3, the word "1ph", so a separate "SP" in the text becomes "1ph". The word
        // boundaries leave the same letters inside longer words alone.
        QString expected = voltage;
        for (const auto &[from, to] : words)
            expected.replace(QRegularExpression("\\b" + QString::fromStdString(from.substr(0, 2)) + "\\b"),
                             QString::fromStdString(to.substr(3)));
        // If none of the words occurred in the text, the comparisons below could not tell old from
        // new.
        QVERIFY2(expected != voltage, qPrintable(voltage));

        d.host.lang.SetFileName(path.string());
        QVERIFY(d.host.lang.Load());
        d.host.views.Show(ViewKind::ConnectionInfo, {0, {}}); // same language name
        view->RefreshGrid();
        // The new words are loaded by now, but the old text must stay: the change of the language
        // name triggers the rebuild, not the content of the file.
        QCOMPARE(grid.TextMatrix(1, 6), voltage);
        d.host.frame->m_strCurLanguage = "Other";
        d.host.views.Show(ViewKind::ConnectionInfo, {0, {}});
        view->RefreshGrid();
        QCOMPARE(grid.TextMatrix(1, 6), expected);
        QCOMPARE(grid.TextMatrix(1, 5), capacity);
    }

    // The timer refreshes once a second; while the communication is paused
    // or a range scan runs it only re-arms. Closing the overview meanwhile
    // and opening it again is safe, and the refresh resumes.
    void refreshSuspendedWhilePausedOrScanning()
    {
        DriveRows d;
        QVERIFY(d.start());
        corvane::connectionsui::registerConnectionsUi(d.host.views, d.host);
        d.host.views.Show(ViewKind::ConnectionInfo, {0, {}});
        auto *view = qobject_cast<CConnectionInfoView *>(d.host.views.View(ViewKind::ConnectionInfo));
        QVERIFY(view);
        // No drive is connected in this slot; the counter has to advance with an empty overview
        // too.
        QVERIFY(eventually([&] { return view->RefreshCount() >= 2; }, std::chrono::seconds(5)));
        for (auto *flag : {&d.host.flags.communicationPaused, &d.host.flags.rangeScanBusy}) {
            flag->store(true);
            // Lets a refresh that is already due pass before the count is taken. The next wait
            // spans two intervals of a second, so a refresh that was not held back would show.
            QTest::qWait(1100);
            const int count = view->RefreshCount();
            QTest::qWait(2200);
            QCOMPARE(view->RefreshCount(), count);
            QVERIFY(view->RefreshTimer().isActive());
            if (flag == &d.host.flags.rangeScanBusy) {
                view->parentWidget()->close();
                // The window may be deleted some time after close(), so its end is waited for. The
                // old pointer is not used again; it is replaced by the view that the next Show()
                // makes.
                QVERIFY(eventually([] { return CConnectionInfoView::Current() == nullptr; }));
                d.host.views.Show(ViewKind::ConnectionInfo, {0, {}});
                view = qobject_cast<CConnectionInfoView *>(d.host.views.View(ViewKind::ConnectionInfo));
                QVERIFY(view);
                QTest::qWait(1500);
                // The scan flag is still set, so the new view must not have refreshed even once in
                // 1500 ms, longer than one interval.
                QCOMPARE(view->RefreshCount(), 0);
            }
            flag->store(false);
            // Read after the flag is cleared but before events run again, so no refresh can slip
            // in between.
            const int resumed = view->RefreshCount();
            QVERIFY(eventually([&] { return view->RefreshCount() > resumed; }, std::chrono::seconds(3)));
        }
    }
};

QTEST_MAIN(OverviewDrivesTest)
#include "OverviewDrivesTest.moc"
