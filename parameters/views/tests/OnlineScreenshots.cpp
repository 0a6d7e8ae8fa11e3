// Pictures of the online view after reading every row, in Hz and in rpm,
// of the wait dialog partway through a read and of the view's editor after
// a write the drive refused, written as PNG files into
// CORVANE_SCREENSHOT_DIR for a person to look at.
#include "OnlineDriveFixture.h"

#include "corvane/parmviews/ParmOnlineView.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#ifdef CORVANE_HAVE_PARMEDITOR
#include "corvane/controls/NumericEdit.h"
#include "corvane/parmeditor/ParmEditor.h"
#endif

#include <QDir>
#include <QLabel>
#include <QTest>

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;

namespace {

QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

void setEnglishHeaders(OnlineTestHost &host)
{
    const char *names[] = {"Group", "Code", "Name", "Value", "Default", "Unit"};
    for (int c = 0; c < 6; ++c)
        host.texts[qMakePair(QStringLiteral("Parameter Grid"), QString::number(c))] =
            QString::fromLatin1(names[c]);
}

} // namespace

class OnlineScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void onlineViewAndWaitDialog();
};

void OnlineScreenshots::onlineViewAndWaitDialog()
{
    OnlineDrives drives("127.0.0.52");
    setEnglishHeaders(drives.host);
    QVERIFY(drives.connect(0));
    drives.host.currentKey = QString::fromStdString(drives.tcpKey());
    CParmOnlineView view(drives.host);
    view.resize(900, 560);
    view.show();
    QCOMPARE(view.ShowCurrentStation(1), 0);
    drives.tcp->set(OnlineDrives::address(1, 3), 450);
    drives.tcp->set(OnlineDrives::address(1, 18), 5000);

    // The wait dialog partway: each reply 40 ms late.
    drives.tcp->addFault("delay 40");
    bool grabbed = false;
    transfer::CDlgReadParm dialog;
    dialog.SetViewKind(transfer::ViewJobOnline);
    connect(&dialog, &transfer::CDlgReadParm::statusChanged, &dialog, [&](const QString &text) {
        if (!grabbed && text.contains(QStringLiteral("\n5 / "))) {
            grabbed = true;
            QVERIFY(dialog.grab().save(shotPath(QStringLiteral("wait_dialog_partway.png"))));
        }
    });
    dialog.exec();
    QVERIFY(grabbed);
    drives.tcp->clearFaults();

    QTest::qWait(50);
    QVERIFY(view.grab().save(shotPath(QStringLiteral("online_view_hz.png"))));
    drives.host.rpmMode = 1;
    view.RefreshGroup();
    QTest::qWait(50);
    QVERIFY(view.grab().save(shotPath(QStringLiteral("online_view_rpm.png"))));

#ifdef CORVANE_HAVE_PARMEDITOR
    // The editor on "Acc Time" after the drive refused a write with
    // exception 3.
    drives.host.rpmMode = 0;
    view.RefreshGroup();
    drives.m_services.SetLanguageText("Common Status", "FailWrite", "Write failed: result");
    drives.m_services.SetLanguageText("Common Status", "ErrIllegalDataValue", "Illegal Data Value");
    const int row = OnlineDrives::rowOf(*view.Grid(), QStringLiteral("DRV"), 3);
    drives.tcp->addFault(QStringLiteral("exception 3 at %1 on write").arg(OnlineDrives::address(1, 3)).toStdString());
    auto *editor = static_cast<parmeditor::CParmEditor *>(view.Editor());
    QVERIFY(editor);
    view.Grid()->SetRow(row);
    editor->OnInitDialog();
    editor->ValueEdit()->SetValue(12.5);
    editor->OnWrite();
    editor->show();
    QTest::qWait(50);
    QVERIFY2(editor->StatusText().contains(QStringLiteral("Illegal Data Value")), qPrintable(editor->StatusText()));
    QVERIFY(editor->grab().save(shotPath(QStringLiteral("editor_refused_write.png"))));
    editor->hide();
#endif
}

QTEST_MAIN(OnlineScreenshots)
#include "OnlineScreenshots.moc"
