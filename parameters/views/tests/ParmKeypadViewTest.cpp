// The keypad view against drivesim's keypad image over Padlane: binding by
// the version word and its failures, what a group shows, the double-click
// read and its guards, reading every row through the wait dialog (status
// lines, progress, Cancel, failing registers), the keypad editor, and that
// every request goes to the keypad's own addresses.
#include "KeypadFixture.h"

#include "FakeServices.h"

#include "corvane/parmeditor/ParmEditor.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;
using controls::CHxGrid;

namespace {

// Drives CParmKeypadView through KeypadBench, which supplies the host and a simulated keypad that
// records its requests. LoadDriveInfo opens the link, reads the version word and binds the
// parameter specs; Refresh then builds the rows, and reads fill column 3 and the value table. That
// table is indexed by group * 100 + code, and an entry with nAddr 0 holds no value. Tests that
// count traffic clear the recorded requests first, so that asked(3) for reads and asked(6) for
// writes show the measured step alone.
const QColor kBlue(0, 0, 255);
constexpr int kDrv = 1;

int g_editorRuns = 0;
// Stands in for the editor, so that a double click only raises the counter and no dialog opens.
void recordEditor(CParmKeypadView &, int) { ++g_editorRuns; }

// A link that claims success and answers nothing: the version stays -1.
std::int32_t fakeOpen(S_CHANNEL, std::int32_t *result)
{
    *result = 0;
    return 0;
}
std::int32_t fakeClose(std::int32_t *result)
{
    *result = 0;
    return 0;
}
std::int32_t fakeGet(std::int32_t, S_POINT_VAL *items)
{
    // Only the error is cleared; the value in items stays as the caller set it, which is how the
    // view can tell that no version came.
    items->error = 0;
    return 0;
}

// Scrolls the row into view and maps the point from grid to viewport coordinates. The single click
// makes the row current before the double click arrives, because OnGridDblClick does nothing when
// the mouse is over another row than the current one.
void doubleClickRow(CHxGrid &g, int row)
{
    g.ShowCell(row, 2);
    const QPoint p = g.viewport()->mapFrom(&g, g.CellRect(row, 2).center());
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

// Runs the read job in the modal dialog and returns its status lines once exec() ends. The signal
// is connected before exec() so that the first line is caught, and onStatus receives the dialog so
// that a test can cancel from inside the job. Callers still wait for the cells they check, as the
// return alone is not taken to mean that they are filled.
QStringList readAll(std::function<void(transfer::CDlgReadParm &, const QString &)> onStatus = {})
{
    QStringList lines;
    transfer::CDlgReadParm dialog;
    dialog.SetViewKind(transfer::ViewJobKeypad);
    QObject::connect(&dialog, &transfer::CDlgReadParm::statusChanged, &dialog, [&](const QString &text) {
        lines << text;
        if (onStatus)
            onStatus(dialog, text);
    });
    dialog.exec();
    return lines;
}

// Counts the rows the "ALL" list must show: a parameter is left out when bit 0x8000 is set on it
// or on its group, unless maker is on. The count comes from the specs and not from the grid, so
// the two can be compared.
int visibleRows(const S_PARA_SPEC &spec, bool maker)
{
    int n = 0;
    for (int i = 0; i < spec.nGroup; ++i)
        for (int k = 0; k < spec.pGroup[i].nParam; ++k)
            if (maker || (!(spec.pGroup[i].nAttr & 0x8000) && !(spec.pGroup[i].pParam[k].nAttr & 0x8000)))
                ++n;
    return n;
}

} // namespace

class ParmKeypadViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test, so the count starts at 0 and a double click never opens
    // the real editor.
    void init()
    {
        g_editorRuns = 0;
        CParmKeypadView::SetEditorRunner(&recordEditor);
    }
    // The runner is set for the class and not for one view, so it is taken back after each test,
    // failed ones included.
    void cleanup() { CParmKeypadView::SetEditorRunner(nullptr); }

    void bindsTheDataFileOfTheVersionWord();
    void bindingFailures();
    void groupsAndTitle();
    void doubleClickReadsTheRowAtTheKeypadAddress();
    void readAllFillsEveryRow();
    void cancelStopsBeforeTheNextRow();
    void failingRegistersShowCommFail();
    void withoutAPortOneBoxAndTheJobEnds();
    void editorWritesToTheKeypad();
    void closingZeroesTheTable();
};

// Follows the version word 0x0102 to the text "1.02" and to the bound specs, then checks that
// Snapshot() carries the same state as the single getters.
void ParmKeypadViewTest::bindsTheDataFileOfTheVersionWord()
{
    KeypadBench bench;
    CParmKeypadView view(bench.host);
    QCOMPARE(view.Snapshot().paraSpec, nullptr);
    QCOMPARE(view.Snapshot().count, 0);
    QCOMPARE(view.OpenChannel(), 0);
    QVERIFY(view.IsChannelOpen());
    QCOMPARE(view.LoadDriveInfo(), 0);
    QCOMPARE(view.VersionText(), QStringLiteral("1.02"));
    QCOMPARE(view.Version(), 0x0102);
    const S_PARA_SPEC *spec = view.Groups();
    QVERIFY(spec);
    QCOMPARE(spec->nGroup, 13);
    // The table has 100 places for each of the 13 groups, used or not, while ParameterTotal()
    // counts just the parameters that exist.
    QCOMPARE(view.Count(), 1300);
    int total = 0;
    for (int i = 0; i < spec->nGroup; ++i)
        total += spec->pGroup[i].nParam;
    QCOMPARE(view.ParameterTotal(), total);

    const KeypadData d = view.Snapshot();
    QCOMPARE(d.modelName, QStringLiteral("RK4"));
    QCOMPARE(d.versionText, QStringLiteral("1.02"));
    QCOMPARE(d.modelCode, 11);
    QCOMPARE(d.version, 0x0102);
    QCOMPARE(d.paraSpec, spec);
    QVERIFY(d.msgSpec);
    QCOMPARE(d.count, 1300);
    QCOMPARE(int(d.values.size()), 1300);
    QCOMPARE(d.parameterTotal, total);
    // The version read went to 0xE0B at the keypad's slave.
    QCOMPARE(bench.asked(3), std::vector<int>{0xE0B});
    QCOMPARE(bench.keypad->requests().at(0).unit, PADLANE_KEYPAD_SLAVE);
}

// Each block has its own bench, so a fault or an empty port does not reach the next one.
// LoadDriveInfo returns 1 for all four failures; they differ in the message box, and the silent
// keypad shows none.
void ParmKeypadViewTest::bindingFailures()
{
    {
        // A version without a data file: Msg03, no rows.
        KeypadBench bench;
        bench.keypad->set(0xE0B, 0x0105);
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("Fail to read and write Data File", PromptAnswer::Ok);
        CParmKeypadView view(bench.host);
        QCOMPARE(view.LoadDriveInfo(), 1);
        QCOMPARE(view.Groups(), nullptr);
        QCOMPARE(view.Count(), 0);
        view.Refresh(-1);
        QCOMPARE(view.Grid()->Rows(), 1);
        QVERIFY(prompts.failures().empty());
        QVERIFY(prompts.pending() == 0);
    }
    {
        // A silent keypad: 1, no box, and a binding before is dropped.
        KeypadBench bench;
        testkit::ScriptedPrompt prompts;
        CParmKeypadView view(bench.host);
        // This first load must succeed, or the checks below would pass without showing that the
        // old binding was dropped.
        QCOMPARE(view.LoadDriveInfo(), 0);
        bench.keypad->addFault("silence");
        QCOMPARE(view.LoadDriveInfo(), 1);
        QCOMPARE(view.Groups(), nullptr);
        QCOMPARE(view.Count(), 0);
        QCOMPARE(view.Snapshot().paraSpec, nullptr);
        QVERIFY(prompts.prompts().empty());
    }
    {
        // No keypad port: Msg01, and nothing reaches the link.
        KeypadBench bench;
        bench.host.setComPort("");
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("Set COM Port of Keypad", PromptAnswer::Ok);
        CParmKeypadView view(bench.host);
        QCOMPARE(view.LoadDriveInfo(), 1);
        QVERIFY(!view.IsChannelOpen());
        QVERIFY(bench.keypad->requests().empty());
        QVERIFY(prompts.failures().empty());
        QVERIFY(prompts.pending() == 0);
    }
    {
        // A link that claims success without an answer: Msg02.
        KeypadBench bench;
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("Fail to get version from Keypad", PromptAnswer::Ok);
        CParmKeypadView view(bench.host, PadlaneCalls{&fakeOpen, &fakeClose, &fakeGet, &fakeGet});
        QCOMPARE(view.LoadDriveInfo(), 1);
        QCOMPARE(view.Groups(), nullptr);
        QVERIFY(prompts.failures().empty());
        QVERIFY(prompts.pending() == 0);
    }
}

void ParmKeypadViewTest::groupsAndTitle()
{
    KeypadBench bench;
    CParmKeypadView view(bench.host);
    CHxGrid &g = *view.Grid();
    // Unbound: no rows, the title all the same.
    QCOMPARE(view.Refresh(-1), 0);
    QCOMPARE(g.Rows(), 1);
    QCOMPARE(bench.host.frameTitle, QStringLiteral("Keypad"));

    QCOMPARE(view.LoadDriveInfo(), 0);
    const S_PARA_SPEC &spec = *view.Groups();
    // Both settings run on one binding: Refresh takes up the maker setting, so the data file need
    // not be loaded again.
    for (bool maker : {false, true}) {
        bench.host.maker = maker;
        QCOMPARE(view.Refresh(-1), 0);
        QCOMPARE(view.DocumentTitle(), QStringLiteral("ALL"));
        QVERIFY(!g.ColHidden(0));
        QCOMPARE(g.Rows(), visibleRows(spec, maker) + 1);
        QCOMPARE(KeypadBench::rowOf(g, QStringLiteral("MAK"), 1) > 0, maker);
    }
    bench.host.maker = false;
    QCOMPARE(view.Refresh(kDrv), 0);
    QCOMPARE(view.DocumentTitle(), QStringLiteral("DRV"));
    QCOMPARE(view.ShownGroup(), kDrv);
    // Column 0 holds the group name, which is needed to tell rows apart in "ALL" but is the same
    // on each row of a single group.
    QVERIFY(g.ColHidden(0));
    QCOMPARE(g.TextMatrix(1, 2), QStringLiteral("Jump Code"));
    // First names and raw units: Cmd Frequency in Hz.
    const int freq = KeypadBench::rowOf(g, QStringLiteral("DRV"), 1);
    QCOMPARE(g.TextMatrix(freq, 2), QStringLiteral("Cmd Frequency"));
    QCOMPARE(g.TextMatrix(freq, 5), QStringLiteral("Hz"));
    for (int r = 1; r < g.Rows(); ++r)
        QCOMPARE(g.TextMatrix(r, 3), QString());
    QCOMPARE(bench.host.frameTitle, QStringLiteral("Keypad"));
}

void ParmKeypadViewTest::doubleClickReadsTheRowAtTheKeypadAddress()
{
    KeypadBench bench;
    CParmKeypadView view(bench.host);
    QCOMPARE(view.LoadDriveInfo(), 0);
    view.resize(800, 600);
    view.show();
    view.Refresh(kDrv);
    CHxGrid &g = *view.Grid();
    const int row = KeypadBench::rowOf(g, QStringLiteral("DRV"), 3);
    QVERIFY(row > 0);
    // The parameter has one decimal, so the raw 250 appears as "25.0"; the text differs from the
    // default, hence the blue.
    bench.keypad->set(static_cast<std::uint16_t>(keypadAddress(kDrv, 3)), 250);
    bench.keypad->clearRequests();

    doubleClickRow(g, row);
    QCOMPARE(bench.asked(3), std::vector<int>{keypadAddress(kDrv, 3)});
    QCOMPARE(g.TextMatrix(row, 3), QStringLiteral("25.0"));
    QCOMPARE(g.CellForeColor(row, 3), kBlue);
    const S_PARM_VALUE &entry = view.ValueTable()[kDrv * 100 + 3];
    QCOMPARE(entry.nAddr, keypadAddress(kDrv, 3));
    QCOMPARE(entry.nValue, 250);
    QCOMPARE(g_editorRuns, 1);

    // Paused, or the press on another row than the current one: nothing.
    bench.host.paused = true;
    doubleClickRow(g, row);
    bench.host.paused = false;
    g.SetRow(row + 1);
    view.OnGridDblClick(); // the mouse is still over `row`
    // Still the 1 from the first double click, so neither the paused attempt nor the one on
    // another row sent anything.
    QCOMPARE(bench.asked(3).size(), std::size_t(1));
    QCOMPARE(g_editorRuns, 1);

    // A failed read still opens the editor.
    bench.keypad->addFault("silence");
    // The first click inside makes `row` current again after SetRow(row + 1), so the guard lets
    // the double click through. The failed read leaves the old text in the cell.
    doubleClickRow(g, row);
    QCOMPARE(g_editorRuns, 2);
    QCOMPARE(g.TextMatrix(row, 3), QStringLiteral("25.0"));
}

void ParmKeypadViewTest::readAllFillsEveryRow()
{
    KeypadBench bench;
    CParmKeypadView view(bench.host);
    QCOMPARE(view.LoadDriveInfo(), 0);
    view.Refresh(kDrv);
    CHxGrid &g = *view.Grid();
    const int n = g.Rows() - 1;
    bench.keypad->clearRequests();

    const QStringList lines = readAll();
    QVERIFY(keypadEventually([&] { return !g.TextMatrix(n, 3).isEmpty(); }));
    // One read per row, in row order, each at the keypad's address.
    const std::vector<int> asked = bench.asked(3);
    QCOMPARE(int(asked.size()), n);
    for (int r = 1; r <= n; ++r) {
        const int code = g.TextMatrix(r, 1).toInt();
        QCOMPARE(asked[std::size_t(r - 1)], keypadAddress(kDrv, code));
        QCOMPARE(g.TextMatrix(r, 3), g.TextMatrix(r, 4)); // the defaults
        const S_PARM_VALUE &e = view.ValueTable()[kDrv * 100 + code];
        QCOMPARE(e.nAddr, keypadAddress(kDrv, code));
    }
    for (int a : asked)
        QVERIFY(a >= 4096 && a < 0x2000); // never a drive's address
    QCOMPARE(lines.size(), n);
    QCOMPARE(lines.first(), QStringLiteral("[DRV] Jump Code\n1 / %1").arg(n));
    const std::vector<std::string> progress = bench.host.progress();
    // The range is set before the progress display is shown, and hiding it is the last call.
    QCOMPARE(progress.front(), "range 0 " + std::to_string(n));
    QCOMPARE(progress.at(1), std::string("show"));
    QCOMPARE(progress.back(), std::string("hide"));
}

// Cancels on the status line of row 5. That row must still be filled and row 6 onwards stay empty,
// so a cancel takes effect between rows and not within one.
void ParmKeypadViewTest::cancelStopsBeforeTheNextRow()
{
    KeypadBench bench;
    CParmKeypadView view(bench.host);
    QCOMPARE(view.LoadDriveInfo(), 0);
    view.Refresh(-1);
    CHxGrid &g = *view.Grid();
    bench.keypad->addFault("delay 20");
    readAll([](transfer::CDlgReadParm &dialog, const QString &text) {
        // For a text that ends in "\n5 / 320" the part after the slash is "320" once trimmed, so
        // the comparison holds for row 5 whatever the total is. The line break keeps 15 from
        // matching.
        if (text.endsWith(QLatin1String("\n5 / ") + text.section(QLatin1Char('/'), 1).trimmed()))
            dialog.OnCancelJob();
    });
    // Gives a row read too many time to reach the grid before the empty cells are checked.
    QTest::qWait(100);
    for (int r = 1; r <= 5; ++r)
        QVERIFY(!g.TextMatrix(r, 3).isEmpty());
    for (int r = 6; r < g.Rows(); ++r)
        QCOMPARE(g.TextMatrix(r, 3), QString());
    QCOMPARE(bench.host.progress().back(), std::string("hide"));
}

void ParmKeypadViewTest::failingRegistersShowCommFail()
{
    KeypadBench bench;
    CParmKeypadView view(bench.host);
    QCOMPARE(view.LoadDriveInfo(), 0);
    view.Refresh(kDrv);
    CHxGrid &g = *view.Grid();
    // Two kinds of failure, an exception reply and no reply at all, must look the same in the
    // grid.
    bench.keypad->addFault(QStringLiteral("exception 2 at %1").arg(keypadAddress(kDrv, 3)).toStdString());
    bench.keypad->addFault(QStringLiteral("silence at %1").arg(keypadAddress(kDrv, 4)).toStdString());
    readAll();
    const int last = g.Rows() - 1;
    QVERIFY(keypadEventually([&] { return !g.TextMatrix(last, 3).isEmpty(); }));
    for (int code : {3, 4}) {
        const int row = KeypadBench::rowOf(g, QStringLiteral("DRV"), code);
        QCOMPARE(g.TextMatrix(row, 3), QStringLiteral("CommFail"));
        QCOMPARE(g.CellForeColor(row, 3), kBlue);
        QCOMPARE(view.ValueTable()[kDrv * 100 + code].nAddr, 0);
    }
    // Code 6 comes after both failing codes, so a text other than CommFail shows that the job went
    // on.
    const int other = KeypadBench::rowOf(g, QStringLiteral("DRV"), 6);
    QVERIFY(g.TextMatrix(other, 3) != QStringLiteral("CommFail"));
}

void ParmKeypadViewTest::withoutAPortOneBoxAndTheJobEnds()
{
    KeypadBench bench;
    CParmKeypadView view(bench.host);
    QCOMPARE(view.LoadDriveInfo(), 0);
    view.Refresh(kDrv);
    // With the link closed the next read has to open it again, and that is where the empty port is
    // noticed.
    QCOMPARE(view.CloseChannel(), 0);
    bench.host.setComPort("");
    bench.keypad->clearRequests();
    testkit::ScriptedPrompt prompts;
    prompts.expectMessage("Set COM Port of Keypad", PromptAnswer::Ok);
    prompts.expectMessage("Set COM Port of Keypad", PromptAnswer::Ok);

    // A worker's read asks through the prompt and is refused.
    int workerResult = -1;
    std::thread worker([&] {
        S_POINT_VAL v{};
        v.registerAddress = 0xE0B;
        v.dataType = 1;
        workerResult = view.GetValue(&v);
    });
    // No events are processed during this join, so GetValue must get its answer without the GUI
    // thread's help, or the test would hang.
    worker.join();
    QCOMPARE(workerResult, 1);

    // The read job asks once, marks its first row and stops.
    readAll();
    CHxGrid &g = *view.Grid();
    QVERIFY(keypadEventually([&] { return !g.TextMatrix(1, 3).isEmpty(); }));
    QCOMPARE(g.TextMatrix(1, 3), QStringLiteral("CommFail"));
    QTest::qWait(50);
    for (int r = 2; r < g.Rows(); ++r)
        QCOMPARE(g.TextMatrix(r, 3), QString());
    QVERIFY(bench.keypad->requests().empty());
    QVERIFY(prompts.failures().empty());
    QCOMPARE(prompts.pending(), std::size_t(0));
    QCOMPARE(prompts.prompts().size(), std::size_t(2));
}

void ParmKeypadViewTest::editorWritesToTheKeypad()
{
    KeypadBench bench;
    CParmKeypadView view(bench.host);
    QCOMPARE(view.LoadDriveInfo(), 0);
    view.Refresh(kDrv);
    CHxGrid &g = *view.Grid();
    const int row = KeypadBench::rowOf(g, QStringLiteral("DRV"), 3);
    g.SetRow(row);
    auto *editor = qobject_cast<parmeditor::CParmEditor *>(view.Editor());
    QVERIFY(editor);
    QCOMPARE(editor->Kind(), int(parmeditor::EditorKeypad));
    bench.keypad->clearRequests();
    editor->OnInitDialog();
    // The row had no value: the editor read it at the keypad's address.
    QCOMPARE(bench.asked(3), std::vector<int>{keypadAddress(kDrv, 3)});

    editor->ValueEdit()->SetValue(25.0);
    editor->OnWrite();
    QCOMPARE(bench.keypad->get(static_cast<std::uint16_t>(keypadAddress(kDrv, 3))), 250);
    QCOMPARE(bench.asked(6), std::vector<int>{keypadAddress(kDrv, 3)});
    QCOMPARE(g.TextMatrix(row, 3), QStringLiteral("25.0"));
    QCOMPARE(view.ValueTable()[kDrv * 100 + 3].nValue, 250);
    QCOMPARE(view.ValueTable()[kDrv * 100 + 3].nAddr, keypadAddress(kDrv, 3));

    // Up and Down read only the rows without a value.
    bench.keypad->clearRequests();
    editor->OnUp(); // Cmd Frequency: no value yet
    // There is no DRV 2, so the row above code 3 is code 1.
    QCOMPARE(bench.asked(3), std::vector<int>{keypadAddress(kDrv, 1)});
    editor->OnDown(); // Acc Time: written above
    QCOMPARE(bench.asked(3).size(), std::size_t(1));
    QCOMPARE(editor->CurrentRow(), row);

    {
        // Out of range: the range box, nothing sent.
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("Max:6000.0\nMin:0.0", PromptAnswer::Ok);
        editor->ValueEdit()->SetValue(6000.1);
        editor->OnWrite();
        // The write of 25.0 was dropped from the record by clearRequests() above, so 0 means that
        // 6000.1 was stopped before it reached the link.
        QCOMPARE(bench.asked(6).size(), std::size_t(0));
        QVERIFY(prompts.failures().empty());
        QVERIFY(prompts.pending() == 0);
    }
    // Exception 3: Write Failed with the text of the code.
    connections::testing::FakeServices services;
    // The status line shows this text with "result" replaced by the reason that belongs to the
    // exception code.
    services.SetLanguageText("Common Status", "FailWrite", "Write Failed : result");
    services.SetLanguageText("Common Status", "ErrIllegalDataValue", "Illegal Data Value");
    bench.keypad->addFault("exception 3 on write");
    editor->ValueEdit()->SetValue(30.0);
    editor->OnWrite();
    QCOMPARE(editor->StatusText(), QStringLiteral("Write Failed : Illegal Data Value"));
    QCOMPARE(bench.keypad->get(static_cast<std::uint16_t>(keypadAddress(kDrv, 3))), 250);
    for (const drivesim::Request &r : bench.keypad->requests())
        QVERIFY(r.address >= 4096 && r.address < 0x2000);
}

void ParmKeypadViewTest::closingZeroesTheTable()
{
    KeypadBench bench;
    CParmKeypadView view(bench.host);
    QCOMPARE(view.LoadDriveInfo(), 0);
    view.Refresh(kDrv);
    QCOMPARE(view.StoreParmValue(kDrv, 3, 77), 0);
    QCOMPARE(view.ValueTable()[kDrv * 100 + 3].nAddr, keypadAddress(kDrv, 3));
    // Positions count from 0 among the codes that exist: with 0, 1 and 3, code 3 is at 2, and the
    // missing code 2 gives -1.
    QCOMPARE(view.FindParmPosition(kDrv, 3), 2);
    QCOMPARE(view.FindParmPosition(kDrv, 2), -1);
    QCOMPARE(view.CloseChannel(), 0);
    QVERIFY(!view.IsChannelOpen());
    QVERIFY(view.Groups()); // the specs stay
    QCOMPARE(view.ValueTable()[kDrv * 100 + 3].nAddr, 0);
    // Builds the rows anew after the close, so the 77 stored above would show here if its entry
    // had survived.
    view.Refresh(kDrv);
    for (int r = 1; r < view.Grid()->Rows(); ++r)
        QCOMPARE(view.Grid()->TextMatrix(r, 3), QString());
    // SetValue never opens the link.
    S_POINT_VAL w{};
    w.registerAddress = keypadAddress(kDrv, 3);
    w.dataType = 1;
    w.value = 5;
    // GetValue tries to open a closed link by itself, whereas SetValue returns 1. The address is a
    // valid keypad one, so the refusal comes from the closed link.
    QCOMPARE(view.SetValue(&w), 1);
    QVERIFY(!view.IsChannelOpen());
}

QTEST_MAIN(ParmKeypadViewTest)
#include "ParmKeypadViewTest.moc"
