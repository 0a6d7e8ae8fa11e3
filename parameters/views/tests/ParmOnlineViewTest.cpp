// The online parameter view against drives served by drivesim, over Modbus
// TCP and Modbus RTU: what a group shows (hidden rule, "ALL", rpm display),
// reading every row through the wait dialog (values, value table, one read
// per row in row order, status lines, progress, Cancel, failing registers),
// the double-click read and its guards, dragging rows, and a bound station
// that is deleted, re-added or no longer current.
#include "OnlineDriveFixture.h"

#include "corvane/parmviews/ParmOnlineView.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QHeaderView>
#include <QPushButton>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;
using controls::CHxGrid;

namespace {

const QColor kBlue(0, 0, 255);
constexpr int kDrv = 1; // group positions (= numbers) of the sample model
constexpr int kBas = 2;
constexpr int kAdv = 3;

int g_editorRuns = 0;
int g_editorRow = -1;
void recordEditor(CParmOnlineView &, int row)
{
    ++g_editorRuns;
    g_editorRow = row;
}

int g_drags = 0;
void recordDrag(CParmOnlineView &view)
{
    ++g_drags;
    emit view.Grid()->StartDrag(view.Grid()->Clip());
}

QPoint cellCentre(CHxGrid &g, int row, int col = 2)
{
    g.ShowCell(row, col);
    return g.viewport()->mapFrom(&g, g.CellRect(row, col).center());
}

void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void doubleClickRow(CHxGrid &g, int row)
{
    const QPoint p = cellCentre(g, row);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

// A drive of the sample model served at an address of its own, and the
// online view on it.
struct OnlineViewOnDrive
{
    explicit OnlineViewOnDrive(const char *address)
        : drives(address)
    {
    }
    // Connects the drive on `bus`, makes it the current station, opens the
    // view on it and shows `group`. Whether all of it worked.
    bool open(int bus, int group) { return start(bus, group, false); }
    // The same with the view shown at 800 x 600, for clicks and drags.
    bool openShown(int bus, int group) { return start(bus, group, true); }

    OnlineDrives drives;
    std::unique_ptr<CParmOnlineView> view;

private:
    bool start(int bus, int group, bool shown)
    {
        if (!drives.connect(bus))
            return false;
        drives.host.currentKey = QString::fromStdString(drives.key(bus));
        view = std::make_unique<CParmOnlineView>(drives.host);
        if (shown) {
            view->resize(800, 600);
            view->show();
        }
        return view->ShowCurrentStation(group) == 0;
    }
};

// Reads every row through the wait dialog and returns the status lines seen.
QStringList readAll(std::function<void(transfer::CDlgReadParm &, const QString &)> onStatus = {})
{
    QStringList lines;
    transfer::CDlgReadParm dialog;
    dialog.SetViewKind(transfer::ViewJobOnline);
    QObject::connect(&dialog, &transfer::CDlgReadParm::statusChanged, &dialog,
                     [&](const QString &text) {
                         lines << text;
                         if (onStatus)
                             onStatus(dialog, text);
                     });
    dialog.exec();
    return lines;
}

} // namespace

class ParmOnlineViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_editorRuns = 0;
        g_editorRow = -1;
        g_drags = 0;
        CParmOnlineView::SetEditorRunner(&recordEditor);
        CParmOnlineView::SetDragRunner(&recordDrag);
    }
    void cleanup()
    {
        CParmOnlineView::SetEditorRunner(nullptr);
        CParmOnlineView::SetDragRunner(nullptr);
    }

    void groupsFollowTheHiddenRule();
    void readAllFillsRowsAndTable_data() { buses(); }
    void readAllFillsRowsAndTable();
    void cancelStopsBeforeTheNextRow_data() { buses(); }
    void cancelStopsBeforeTheNextRow();
    void failingRegistersShowCommFail_data() { buses(); }
    void failingRegistersShowCommFail();
    void doubleClickReadsOneRowAndOpensTheEditor_data() { buses(); }
    void doubleClickReadsOneRowAndOpensTheEditor();
    void doubleClickGuardsReadNothing();
    void doubleClickOpensTheViewsEditor();
    void dragStartsBeyondFivePixelsFromTheFirstMove();
    void deletedAndReaddedStation();
    void anotherStationCurrent();
    void rpmModeRefillsTheShownGroup();

private:
    static void buses()
    {
        QTest::addColumn<int>("bus");
        QTest::newRow("Modbus TCP") << 0;
        QTest::newRow("Modbus RTU") << 1;
    }
};

void ParmOnlineViewTest::groupsFollowTheHiddenRule()
{
    OnlineDrives drives("127.0.0.41");
    QVERIFY(drives.connect(0));
    CParmOnlineView view(drives.host);
    CHxGrid &g = *view.Grid();

    // No current station: nothing changes.
    QCOMPARE(view.ShowCurrentStation(-1), 1);
    QCOMPARE(g.Rows(), 1);
    // A key the registry does not know: the header row only.
    drives.host.currentKey = QStringLiteral("TCP_127.0.0.99");
    QCOMPARE(view.ShowCurrentStation(-1), 0);
    QCOMPARE(g.Rows(), 1);
    QCOMPARE(view.BoundKey(), QString());

    drives.host.currentKey = QString::fromStdString(drives.tcpKey());
    const S_PARA_SPEC &spec = *drives.record(0)->GetParaSpec();
    int visible = 0, all = 0;
    for (int i = 0; i < spec.nGroup; ++i)
        for (int k = 0; k < spec.pGroup[i].nParam; ++k) {
            ++all;
            if (!(spec.pGroup[i].nAttr & 0x8000) && !(spec.pGroup[i].pParam[k].nAttr & 0x8000))
                ++visible;
        }

    QCOMPARE(view.ShowCurrentStation(-1), 0);
    QCOMPARE(view.DocumentTitle(), QStringLiteral("ALL"));
    QVERIFY(!g.ColHidden(0));
    QCOMPARE(g.Rows(), visible + 1);
    QCOMPARE(OnlineDrives::rowOf(g, QStringLiteral("MAK"), 1), -1); // hidden group
    QCOMPARE(OnlineDrives::rowOf(g, QStringLiteral("ADV"), 98), -1); // hidden parameter
    QCOMPARE(OnlineDrives::rowOf(g, QStringLiteral("CON"), 96), -1);
    QCOMPARE(g.TextMatrix(1, 0), QStringLiteral("DRV"));
    QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("0"));
    QCOMPARE(g.TextMatrix(1, 2), QStringLiteral("Jump Code"));

    // A group position beyond the groups is "ALL" too.
    QCOMPARE(view.ShowCurrentStation(99), 0);
    QCOMPARE(g.Rows(), visible + 1);

    // One group: its hidden parameters are left out, the group column hidden;
    // the hidden group itself is shown when asked for by position.
    QCOMPARE(view.ShowCurrentStation(kAdv), 0);
    QCOMPARE(view.DocumentTitle(), QStringLiteral("ADV"));
    QVERIFY(g.ColHidden(0));
    QCOMPARE(g.Rows(), spec.pGroup[kAdv].nParam); // one parameter hidden, plus the header
    QCOMPARE(OnlineDrives::rowOf(g, QStringLiteral("ADV"), 98), -1);
    QCOMPARE(view.ShowCurrentStation(0), 0);
    QCOMPARE(g.Rows(), spec.pGroup[0].nParam + 1);

    drives.host.maker = true;
    QCOMPARE(view.ShowCurrentStation(-1), 0);
    QCOMPARE(g.Rows(), all + 1);
    QVERIFY(OnlineDrives::rowOf(g, QStringLiteral("MAK"), 1) > 0);
    QVERIFY(OnlineDrives::rowOf(g, QStringLiteral("ADV"), 98) > 0);
    QCOMPARE(view.ShownGroup(), -1);

    // The texts of a row: code, name, default and unit.
    QCOMPARE(view.ShowCurrentStation(kDrv), 0);
    const int r = OnlineDrives::rowOf(g, QStringLiteral("DRV"), 18);
    QVERIFY(r > 0);
    QCOMPARE(g.TextMatrix(r, 2), QStringLiteral("Base Freq"));
    QCOMPARE(g.TextMatrix(r, 3), QString());
    QCOMPARE(g.TextMatrix(r, 4), QStringLiteral("60.00"));
    QCOMPARE(g.TextMatrix(r, 5), QStringLiteral("Hz"));
}

void ParmOnlineViewTest::readAllFillsRowsAndTable()
{
    QFETCH(int, bus);
    OnlineViewOnDrive on("127.0.0.42");
    QVERIFY(on.open(bus, kBas));
    OnlineDrives &drives = on.drives;
    CParmOnlineView &view = *on.view;
    CHxGrid &g = *view.Grid();
    const int n = g.Rows() - 1;
    QVERIFY(n >= 10);

    drivesim::Station &s = drives.station(bus);
    s.set(OnlineDrives::address(kBas, 13), 155);  // No-load Current 15.5 A
    s.set(OnlineDrives::address(kBas, 50), 1234); // Step Freq-1 12.34 Hz
    s.clearRequests();

    const QStringList status = readAll();

    // One read per row, in row order, at the row's address.
    std::vector<int> expected;
    for (int r = 1; r <= n; ++r)
        expected.push_back(OnlineDrives::address(kBas, g.TextMatrix(r, 1).toInt()));
    QCOMPARE(drives.parameterReads(bus), expected);

    const int r13 = OnlineDrives::rowOf(g, QStringLiteral("BAS"), 13);
    const int r50 = OnlineDrives::rowOf(g, QStringLiteral("BAS"), 50);
    QCOMPARE(g.TextMatrix(r13, 3), QStringLiteral("15.5"));
    QCOMPARE(g.TextMatrix(r13, 0), QStringLiteral("BAS"));
    QCOMPARE(g.CellForeColor(r13, 2), kBlue); // differs from the default 12.0
    QCOMPARE(g.TextMatrix(r50, 3), QStringLiteral("12.34"));
    for (int r = 1; r <= n; ++r)
        QVERIFY2(!g.TextMatrix(r, 3).isEmpty(), qPrintable(g.TextMatrix(r, 2)));

    const auto record = drives.record(bus);
    const S_PARM_VALUE *table = record->GetValueTable();
    QCOMPARE(table[kBas * 100 + 13].nAddr, OnlineDrives::address(kBas, 13));
    QCOMPARE(table[kBas * 100 + 13].nValue, 155);
    QCOMPARE(table[kBas * 100 + 50].nValue, 1234);

    // One status line per row, in row order.
    QCOMPARE(status.size(), n);
    QCOMPARE(status.first(), QStringLiteral("[BAS] %1\n1 / %2").arg(g.TextMatrix(1, 2)).arg(n));
    QCOMPARE(status.last(), QStringLiteral("[BAS] %1\n%2 / %2").arg(g.TextMatrix(n, 2)).arg(n));

    // The progress bar: its range, shown, every row, hidden.
    std::vector<std::string> progress{"range 0 " + std::to_string(n), "show"};
    for (int i = 1; i <= n; ++i)
        progress.push_back("pos " + std::to_string(i));
    progress.push_back("hide");
    QCOMPARE(drives.host.progress(), progress);

    // A shown value survives a refill from the table.
    view.RefreshGroup();
    QCOMPARE(g.TextMatrix(r13, 3), QStringLiteral("15.5"));
}

void ParmOnlineViewTest::cancelStopsBeforeTheNextRow()
{
    QFETCH(int, bus);
    OnlineViewOnDrive on("127.0.0.43");
    QVERIFY(on.open(bus, kBas));
    OnlineDrives &drives = on.drives;
    CParmOnlineView &view = *on.view;
    CHxGrid &g = *view.Grid();
    // Every reply 20 ms late, row 4's 150 ms (within the time-out), so that
    // Cancel, pressed once row 3's status is shown, surely comes while row 4
    // is being read.
    const int row4 = OnlineDrives::address(kBas, g.TextMatrix(4, 1).toInt());
    drives.station(bus).addFault(QStringLiteral("delay 150 at %1").arg(row4).toStdString());
    drives.station(bus).addFault("delay 20");

    readAll([](transfer::CDlgReadParm &dialog, const QString &text) {
        if (text.contains(QStringLiteral("\n3 / ")))
            dialog.OnCancelJob(); // what the Cancel button does
    });

    for (int r = 1; r <= 3; ++r)
        QVERIFY2(!g.TextMatrix(r, 3).isEmpty(), qPrintable(QString::number(r)));
    const S_PARM_VALUE *table = drives.record(bus)->GetValueTable();
    for (int r = 4; r < g.Rows(); ++r) {
        QVERIFY2(g.TextMatrix(r, 3).isEmpty(),
                 qPrintable(QStringLiteral("row %1: %2").arg(r).arg(g.TextMatrix(r, 3))));
        QCOMPARE(table[kBas * 100 + g.TextMatrix(r, 1).toInt()].nAddr, 0);
    }
    QCOMPARE(drives.host.progress().back(), std::string("hide"));
}

void ParmOnlineViewTest::failingRegistersShowCommFail()
{
    QFETCH(int, bus);
    OnlineViewOnDrive on("127.0.0.44");
    QVERIFY(on.open(bus, kBas));
    OnlineDrives &drives = on.drives;
    CParmOnlineView &view = *on.view;
    CHxGrid &g = *view.Grid();
    drivesim::Station &s = drives.station(bus);
    s.addFault(QStringLiteral("exception 2 at %1 on read").arg(OnlineDrives::address(kBas, 7)).toStdString());
    s.addFault(QStringLiteral("silence at %1").arg(OnlineDrives::address(kBas, 12)).toStdString());

    readAll();

    const S_PARM_VALUE *table = drives.record(bus)->GetValueTable();
    for (int code : {7, 12}) {
        const int r = OnlineDrives::rowOf(g, QStringLiteral("BAS"), code);
        QCOMPARE(g.TextMatrix(r, 3), QStringLiteral("CommFail"));
        QCOMPARE(g.CellForeColor(r, 0), kBlue);
        QCOMPARE(g.CellForeColor(r, 5), kBlue);
        QCOMPARE(table[kBas * 100 + code].nAddr, 0);
    }
    for (int r = 1; r < g.Rows(); ++r) {
        const int code = g.TextMatrix(r, 1).toInt();
        if (code != 7 && code != 12) {
            QVERIFY2(g.TextMatrix(r, 3) != QStringLiteral("CommFail"), qPrintable(QString::number(code)));
            QVERIFY(!g.TextMatrix(r, 3).isEmpty());
            QCOMPARE(table[kBas * 100 + code].nAddr, OnlineDrives::address(kBas, code));
        }
    }
}

void ParmOnlineViewTest::doubleClickReadsOneRowAndOpensTheEditor()
{
    QFETCH(int, bus);
    OnlineViewOnDrive on("127.0.0.45");
    QVERIFY(on.openShown(bus, kDrv));
    OnlineDrives &drives = on.drives;
    CParmOnlineView &view = *on.view;
    CHxGrid &g = *view.Grid();
    const int r = OnlineDrives::rowOf(g, QStringLiteral("DRV"), 3);
    drives.station(bus).set(OnlineDrives::address(kDrv, 3), 456);
    drives.station(bus).clearRequests();

    doubleClickRow(g, r);

    QCOMPARE(drives.parameterReads(bus), std::vector<int>{OnlineDrives::address(kDrv, 3)});
    QCOMPARE(g.TextMatrix(r, 3), QStringLiteral("45.6"));
    QCOMPARE(g.CellForeColor(r, 2), kBlue);
    QCOMPARE(drives.record(bus)->GetValueTable()[kDrv * 100 + 3].nValue, 456);
    QCOMPARE(g_editorRuns, 1);
    QCOMPARE(g_editorRow, r);

    // A failed read leaves the row as it was; the editor still opens.
    drives.station(bus).addFault(
        QStringLiteral("exception 2 at %1").arg(OnlineDrives::address(kDrv, 3)).toStdString());
    doubleClickRow(g, r);
    QCOMPARE(g.TextMatrix(r, 3), QStringLiteral("45.6"));
    QCOMPARE(g_editorRuns, 2);
}

void ParmOnlineViewTest::doubleClickGuardsReadNothing()
{
    OnlineViewOnDrive on("127.0.0.46");
    QVERIFY(on.openShown(0, kBas));
    OnlineDrives &drives = on.drives;
    CParmOnlineView &view = *on.view;
    CHxGrid &g = *view.Grid();
    drives.tcp->clearRequests();
    testkit::ScriptedPrompt prompts;

    // The double click did not land on the current row.
    g.SetRow(2);
    g.setMouseTracking(true); // a move without a button reaches the grid
    sendMouse(g.viewport(), QEvent::MouseMove, cellCentre(g, 3), Qt::NoButton, Qt::NoButton);
    QCOMPARE(g.MouseRow(), 3);
    emit g.DblClick();
    // The header row.
    const QPoint header(g.horizontalHeader()->sectionViewportPosition(2) + 5, 5);
    QTest::mouseDClick(g.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier, header);
    QVERIFY(g.Row() != 0);
    // Communication paused: nothing at all, not even a message.
    drives.host.paused = true;
    doubleClickRow(g, 4);
    drives.host.paused = false;
    QCOMPARE(g_editorRuns, 0);
    QVERIFY(prompts.prompts().empty());

    // The drive in communication error: the message only.
    drives.tcp->addFault("silence");
    QVERIFY(eventually([&] { return drives.registry.GetCommError(drives.tcpKey(), nullptr) == 1; }));
    drives.tcp->clearRequests();
    prompts.expectMessage("Drive : " + drives.tcpKey() + "\nStatus is Communication Error", PromptAnswer::Ok);
    doubleClickRow(g, 4);
    QCOMPARE(prompts.pending(), std::size_t(0));
    QVERIFY(prompts.failures().empty());

    QCOMPARE(g_editorRuns, 0);
    QCOMPARE(drives.parameterReads(0), std::vector<int>{});
    for (int r = 1; r < g.Rows(); ++r)
        QCOMPARE(g.TextMatrix(r, 3), QString());
}

void ParmOnlineViewTest::doubleClickOpensTheViewsEditor()
{
    OnlineViewOnDrive on("127.0.0.53");
    QVERIFY(on.openShown(0, kBas));
    CParmOnlineView &view = *on.view;
    if (!view.Editor())
        QSKIP("built without the single-parameter editor");
    CParmOnlineView::SetEditorRunner(nullptr); // the view's own editor
    CHxGrid &g = *view.Grid();
    const int r = OnlineDrives::rowOf(g, QStringLiteral("BAS"), 14);

    bool shown = false;
    int editorRow = -1;
    QTimer::singleShot(100, &view, [&] {
        QDialog *editor = view.Editor();
        shown = editor->isVisible() && QApplication::activeModalWidget() == editor;
        editorRow = g.Row();
        editor->reject();
    });
    doubleClickRow(g, r);
    QVERIFY(shown);
    QCOMPARE(editorRow, r);
    QVERIFY(!view.Editor()->isVisible());
}

void ParmOnlineViewTest::dragStartsBeyondFivePixelsFromTheFirstMove()
{
    OnlineViewOnDrive on("127.0.0.47");
    QVERIFY(on.openShown(0, kBas));
    OnlineDrives &drives = on.drives;
    CParmOnlineView &view = *on.view;
    CHxGrid &g = *view.Grid();
    QWidget *vp = g.viewport();

    g.SetIsSelected(-1, false);
    g.SetIsSelected(2, true);
    g.SetIsSelected(3, true);
    const QPoint p = cellCentre(g, 2);

    // The distance counts from the first move, not from the press: a first
    // move 8 pixels away only takes the origin, and 5 pixels (3 across, 2
    // down) from there are not a drag; the release selects the pressed row
    // alone.
    const QPoint first = p + QPoint(8, 0);
    sendMouse(vp, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(g.IsSelected(3)); // the press kept the selection
    sendMouse(vp, QEvent::MouseMove, first, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(g_drags, 0);
    sendMouse(vp, QEvent::MouseMove, first + QPoint(3, 2), Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, first + QPoint(-2, -3), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(g_drags, 0);
    sendMouse(vp, QEvent::MouseButtonRelease, first + QPoint(-2, -3), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(g_drags, 0);
    QVERIFY(g.IsSelected(2));
    QVERIFY(!g.IsSelected(3));
    QCOMPARE(g.SelectedRows(), 1);

    // 6 pixels from the first move are.
    g.SetIsSelected(3, true);
    sendMouse(vp, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(g_drags, 0);
    sendMouse(vp, QEvent::MouseMove, p + QPoint(3, 3), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(g_drags, 1);
    sendMouse(vp, QEvent::MouseButtonRelease, p + QPoint(3, 3), Qt::LeftButton, Qt::NoButton);

    // The explorer receives the rows' clip text: every column, the hidden
    // group column too, cells by tab, rows by CR.
    QStringList rows;
    for (int r : {2, 3}) {
        QStringList cells;
        for (int c = 0; c < 6; ++c)
            cells << g.TextMatrix(r, c);
        rows << cells.join(QLatin1Char('\t'));
    }
    const QString clip = rows.join(QLatin1Char('\r'));
    QVERIFY(clip.startsWith(QStringLiteral("BAS\t1\tAux Ref Source\t")));
    QCOMPARE(view.DragText(), clip);
    QCOMPARE(drives.host.explorerDragText, clip);

    // A press with Shift, or on an unselected row, is the grid's own.
    g.SetIsSelected(-1, false);
    g.SetIsSelected(2, true);
    sendMouse(vp, QEvent::MouseButtonPress, cellCentre(g, 5), Qt::LeftButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, cellCentre(g, 5) + QPoint(0, 1), Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, cellCentre(g, 5) + QPoint(0, 10), Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, cellCentre(g, 5) + QPoint(0, 10), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(g_drags, 1);
}

void ParmOnlineViewTest::deletedAndReaddedStation()
{
    OnlineViewOnDrive on("127.0.0.48");
    QVERIFY(on.openShown(0, kDrv));
    OnlineDrives &drives = on.drives;
    CParmOnlineView &view = *on.view;
    CHxGrid &g = *view.Grid();
    const int r = OnlineDrives::rowOf(g, QStringLiteral("DRV"), 4);
    const auto oldRecord = drives.record(0);
    testkit::ScriptedPrompt prompts;

    // Deleted: reads are refused like those of an unknown key, and a refill
    // shows the header row only.
    QVERIFY(drives.disconnect(0));
    prompts.expectMessage("Drive : " + drives.tcpKey(), PromptAnswer::Ok)
        .expectMessage("Drive : " + drives.tcpKey(), PromptAnswer::Ok);
    doubleClickRow(g, r);
    QCOMPARE(prompts.pending(), std::size_t(1));
    QCOMPARE(g_editorRuns, 0);
    QCOMPARE(view.ReadAllParameters(nullptr), 0); // refused with the same message
    view.RefreshGroup();
    QCOMPARE(g.Rows(), 1);
    QCOMPARE(view.ReadAllParameters(nullptr), 1);

    // Added again: the view finds the new record by its key.
    QVERIFY(drives.connect(0));
    view.RefreshGroup();
    QVERIFY(g.Rows() > 1);
    drives.tcp->set(OnlineDrives::address(kDrv, 4), 777);
    doubleClickRow(g, r);
    QCOMPARE(g.TextMatrix(r, 3), QStringLiteral("77.7"));
    const auto newRecord = drives.record(0);
    QVERIFY(newRecord != oldRecord);
    QCOMPARE(newRecord->GetValueTable()[kDrv * 100 + 4].nValue, 777);
    QCOMPARE(oldRecord->GetValueTable()[kDrv * 100 + 4].nAddr, 0);
    QVERIFY(prompts.failures().empty());
}

void ParmOnlineViewTest::anotherStationCurrent()
{
    OnlineDrives drives("127.0.0.49");
    QVERIFY(drives.connect(0));
    QVERIFY(drives.connect(1));
    drives.host.currentKey = QString::fromStdString(drives.tcpKey());
    CParmOnlineView view(drives.host);
    view.resize(800, 600);
    view.show();
    QCOMPARE(view.ShowCurrentStation(kDrv), 0);
    CHxGrid &g = *view.Grid();
    const int r = OnlineDrives::rowOf(g, QStringLiteral("DRV"), 3);
    drives.tcp->set(OnlineDrives::address(kDrv, 3), 111);
    drives.rtu->set(OnlineDrives::address(kDrv, 3), 222);
    drives.tcp->clearRequests();
    drives.rtu->clearRequests();

    // The RTU drive becomes current; the view still shows the TCP drive.
    drives.host.currentKey = QString::fromStdString(drives.key(1));
    doubleClickRow(g, r);
    QCOMPARE(g.TextMatrix(r, 3), QStringLiteral("11.1"));
    QCOMPARE(drives.parameterReads(0), std::vector<int>{OnlineDrives::address(kDrv, 3)});
    QCOMPARE(drives.parameterReads(1), std::vector<int>{});
    QCOMPARE(drives.record(0)->GetValueTable()[kDrv * 100 + 3].nValue, 111);
    QCOMPARE(drives.record(1)->GetValueTable()[kDrv * 100 + 3].nAddr, 0);

    // Activating the view rebinds it to the current drive.
    view.OnActivateView();
    QCOMPARE(view.BoundKey(), QString::fromStdString(drives.key(1)));
    QCOMPARE(g.TextMatrix(r, 3), QString());
}

void ParmOnlineViewTest::rpmModeRefillsTheShownGroup()
{
    OnlineViewOnDrive on("127.0.0.50");
    QVERIFY(on.open(0, kDrv));
    OnlineDrives &drives = on.drives;
    CParmOnlineView &view = *on.view;
    CHxGrid &g = *view.Grid();
    const int base = OnlineDrives::rowOf(g, QStringLiteral("DRV"), 18);
    const int acc = OnlineDrives::rowOf(g, QStringLiteral("DRV"), 3);
    drives.tcp->set(OnlineDrives::address(kDrv, 18), 5000);
    readAll();
    QCOMPARE(g.TextMatrix(base, 3), QStringLiteral("50.00"));

    // The common settings switch to rpm, then refresh the shown group.
    drives.host.rpmMode = 1;
    view.RefreshGroup();
    QCOMPARE(g.TextMatrix(base, 2), QStringLiteral("Base Speed"));
    QCOMPARE(g.TextMatrix(base, 4), QStringLiteral("1800")); // 6000, 2 decimals, 4 poles
    QCOMPARE(g.TextMatrix(base, 3), QStringLiteral("1500"));
    QCOMPARE(g.TextMatrix(base, 5), QStringLiteral("rpm"));
    QCOMPARE(g.TextMatrix(acc, 2), QStringLiteral("Acc Time")); // no second name: not a speed
    QCOMPARE(g.TextMatrix(acc, 5), QStringLiteral("sec"));

    // A drive reporting 0 poles shows its speeds as in frequency mode.
    drives.tcp->set(0x307, 0);
    drives.registry.RefreshStatusFields();
    QCOMPARE(drives.record(0)->GetMotor1Poles(), 0);
    view.RefreshGroup();
    QCOMPARE(g.TextMatrix(base, 4), QStringLiteral("60.00"));
    QCOMPARE(g.TextMatrix(base, 5), QStringLiteral("Hz"));
}

QTEST_MAIN(ParmOnlineViewTest)
#include "ParmOnlineViewTest.moc"
