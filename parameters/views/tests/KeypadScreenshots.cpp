// Pictures of the keypad view after reading every row and of its editor
// after a write the keypad refused, written as PNG files into
// CORVANE_SCREENSHOT_DIR for a person to look at.
#include "KeypadFixture.h"

#include "FakeServices.h"

#include "corvane/controls/NumericEdit.h"
#include "corvane/parmeditor/ParmEditor.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QDir>
#include <QTest>

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;

namespace {

QString shotPath(const QString &name)
{
    // The temporary folder is used when the variable is unset, so the test also runs without any
    // set-up.
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace

class KeypadScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void keypadViewAndEditor();
};

void KeypadScreenshots::keypadViewAndEditor()
{
    KeypadBench bench;
    // Column headings in grid order: the host finds them by section "Parameter Grid" and the
    // column number as text, so "3" gives "Value".
    const char *names[] = {"Group", "Code", "Name", "Value", "Default", "Unit"};
    for (int c = 0; c < 6; ++c)
        bench.host.texts[qMakePair(QStringLiteral("Parameter Grid"), QString::number(c))] =
            QString::fromLatin1(names[c]);
    CParmKeypadView view(bench.host);
    view.resize(900, 560);
    view.show();
    QCOMPARE(view.LoadDriveInfo(), 0);
    view.Refresh(-1);
    // Raw register value at 1 * 256 + 3 + 4096 = 4355; the row has one decimal, so 450 stands for
    // 45.0. The next code, at 4356, stays silent, so the picture also holds a row that got no
    // answer.
    bench.keypad->set(static_cast<std::uint16_t>(keypadAddress(1, 3)), 450);
    bench.keypad->addFault(QStringLiteral("silence at %1").arg(keypadAddress(1, 4)).toStdString());

    transfer::CDlgReadParm dialog;
    dialog.SetViewKind(transfer::ViewJobKeypad);
    dialog.exec();
    const int last = view.Grid()->Rows() - 1;
    // The end of exec() is not taken as the end of the reading: the picture waits until the last
    // row has a value, which also shows that the silent row did not stop the job.
    QVERIFY(keypadEventually([&] { return !view.Grid()->TextMatrix(last, 3).isEmpty(); }));
    bench.keypad->clearFaults();
    QTest::qWait(50);
    QVERIFY(view.grab().save(shotPath(QStringLiteral("keypad_view_read_all.png"))));

    // The editor on "Acc Time" after the keypad refused a write with
    // exception 3.
    connections::testing::FakeServices services;
    services.SetLanguageText("Common Status", "FailWrite", "Write failed: result");
    services.SetLanguageText("Common Status", "ErrIllegalDataValue", "Illegal Data Value");
    view.Refresh(1);
    const int row = KeypadBench::rowOf(*view.Grid(), QStringLiteral("DRV"), 3);
    // Only writes to 4355 are refused; reads of the same address are still answered.
    bench.keypad->addFault(QStringLiteral("exception 3 at %1 on write").arg(keypadAddress(1, 3)).toStdString());
    auto *editor = static_cast<parmeditor::CParmEditor *>(view.Editor());
    QVERIFY(editor);
    // The row is chosen before OnInitDialog, as the editor works on the grid's current row.
    view.Grid()->SetRow(row);
    editor->OnInitDialog();
    editor->ValueEdit()->SetValue(12.5);
    editor->OnWrite();
    editor->show();
    QTest::qWait(50);
    // Checked before the picture is saved, so a run in which the refusal was not reported fails
    // instead of leaving a misleading image.
    QVERIFY2(editor->StatusText().contains(QStringLiteral("Illegal Data Value")), qPrintable(editor->StatusText()));
    QVERIFY(editor->grab().save(shotPath(QStringLiteral("keypad_editor_refused_write.png"))));
    editor->hide();
}

QTEST_MAIN(KeypadScreenshots)
#include "KeypadScreenshots.moc"
