// A data file whose group name fills its field with blanks ("ADV  "), made
// by mkinv: the grid shows "ADV", and reading every row, the double-click
// and the single-parameter editor find the group all the same. (Its own
// process: the data-file cache keeps the first file of a model version.)
#include "OnlineDriveFixture.h"

#include "corvane/parmviews/ParmOnlineView.h"
#include "corvane/testkit/ChildProcess.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QDialog>
#include <QGroupBox>
#include <QTimer>
#include <QTest>

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;
using controls::CHxGrid;

namespace {

constexpr int kAdv = 3; // the group's position (= number) in the sample model

int g_editorRuns = 0;
int g_editorRow = -1;
void recordEditor(CParmOnlineView &, int row)
{
    ++g_editorRuns;
    g_editorRow = row;
}

void doubleClickRow(CHxGrid &g, int row)
{
    g.ShowCell(row, 2);
    const QPoint p = g.viewport()->mapFrom(&g, g.CellRect(row, 2).center());
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

void readAll()
{
    transfer::CDlgReadParm dialog;
    dialog.SetViewKind(transfer::ViewJobOnline);
    dialog.exec();
}

} // namespace

class PaddedGroupNameTest : public QObject
{
    Q_OBJECT

private slots:
    void readAndEditedByItsShownName();
};

// A data file whose group name fills its field with blanks ("ADV  "): the
// grid shows "ADV", and reading every row, the double-click and the editor
// find the group all the same.
void PaddedGroupNameTest::readAndEditedByItsShownName()
{
    OnlineDrives drives("127.0.0.54", false);
    const auto file = drives.m_home.path() / "DataFile/RK4/RK4_1_03.inv";
    std::filesystem::create_directories(file.parent_path());
    const testkit::ChildResult made = testkit::runBuildTool(
        "mkinv", {(sourceDir() / "tools/models/RK4.json").string(), "-o", file.string(), "--set",
                  "groups[3].code=\"ADV  \""},
        std::chrono::seconds(60));
    QVERIFY2(made.exitCode == 0, made.output.c_str());
    QVERIFY(drives.connect(0));
    const S_GROUP_INFO &adv = drives.record(0)->GetParaSpec()->pGroup[kAdv];
    QCOMPARE(QByteArray(adv.szName, int(qstrnlen(adv.szName, sizeof adv.szName))), QByteArray("ADV  "));

    drives.host.currentKey = QString::fromStdString(drives.tcpKey());
    CParmOnlineView::SetEditorRunner(&recordEditor);
    CParmOnlineView view(drives.host);
    view.resize(800, 600);
    view.show();
    QCOMPARE(view.ShowCurrentStation(-1), 0);
    CHxGrid &g = *view.Grid();
    const int r = OnlineDrives::rowOf(g, QStringLiteral("ADV"), 1);
    QVERIFY(r > 0);
    drives.tcp->set(OnlineDrives::address(kAdv, 1), 1);
    drives.tcp->clearRequests();

    // Every row is read, in row order, at its group's address.
    readAll();
    const S_PARA_SPEC &spec = *drives.record(0)->GetParaSpec();
    auto position = [&spec](const QString &name) {
        for (int i = 0; i < spec.nGroup; ++i)
            if (QString::fromLatin1(spec.pGroup[i].szName, int(qstrnlen(spec.pGroup[i].szName, 12))).trimmed()
                == name)
                return i;
        return -1;
    };
    std::vector<int> expected;
    for (int row = 1; row < g.Rows(); ++row) {
        const int group = position(g.TextMatrix(row, 0));
        expected.push_back(OnlineDrives::address(group, g.TextMatrix(row, 1).toInt()));
        QVERIFY2(!g.TextMatrix(row, 3).isEmpty(), qPrintable(g.TextMatrix(row, 0) + g.TextMatrix(row, 1)));
    }
    QCOMPARE(drives.parameterReads(0), expected);
    QCOMPARE(drives.record(0)->GetValueTable()[kAdv * 100 + 1].nValue, 1);

    // The double-click reads the row and opens the editor on its parameter.
    drives.tcp->set(OnlineDrives::address(kAdv, 1), 2);
    drives.tcp->clearRequests();
    doubleClickRow(g, r);
    QCOMPARE(drives.parameterReads(0), std::vector<int>{OnlineDrives::address(kAdv, 1)});
    QCOMPARE(g_editorRuns, 1);
    QCOMPARE(g_editorRow, r);
    QCOMPARE(drives.record(0)->GetValueTable()[kAdv * 100 + 1].nValue, 2);
    CParmOnlineView::SetEditorRunner(nullptr);
    if (!view.Editor())
        QSKIP("built without the single-parameter editor");
    QString title;
    QTimer::singleShot(100, &view, [&] {
        QDialog *editor = view.Editor();
        if (auto *box = editor->findChild<QGroupBox *>())
            title = box->title();
        editor->reject();
    });
    doubleClickRow(g, r);
    QVERIFY2(title.startsWith(QStringLiteral("[ADV] 1 : ")), qPrintable(title));
}

QTEST_MAIN(PaddedGroupNameTest)
#include "PaddedGroupNameTest.moc"
