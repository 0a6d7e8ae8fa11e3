// Kind-6 read jobs back to back, each in its own wait dialog on the stack,
// and a view that goes away while the job waits for a delayed reply. Run
// under ThreadSanitizer and AddressSanitizer.
#include "SeqDrives.h"

#include <QTest>
#include <QTimer>

namespace corvane::userseq::testing {

class UserSeqReadJobLifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyJobsBackToBack()
    {
        UserSeqTestHost host;
        CUserSeqView view(host);
        QCOMPARE(CUserSeqView::Current(), &view);
        for (int i = 0; i < 100; ++i) {
            transfer::CDlgReadParm dialog;
            dialog.SetViewKind(transfer::ViewJobUserSeq);
            QCOMPARE(dialog.exec(), int(QDialog::Rejected));
            QVERIFY(!dialog.HasWorker());
            QCOMPARE(dialog.JobsEnded(), 1);
        }
        QVERIFY(host.progress().empty()); // no station: nothing read
    }

    void readsBackToBack()
    {
        SeqDrives drives({"127.0.0.91"});
        QVERIFY(drives.connect());
        auto view = drives.openView();
        for (int i = 0; i < 3; ++i) {
            drives.station().clearRequests();
            SeqDrives::readGroups();
            QCOMPARE(drives.blockReads().size(), std::size_t(109));
            QCOMPARE(view->Model().Blocks().size(), std::size_t(18));
        }
    }

    void viewClosedDuringADelayedReply()
    {
        SeqDrives drives({"127.0.0.92"}, 1000);
        QVERIFY(drives.connect());
        auto view = drives.openView();
        drives.station().addFault(QStringLiteral("delay 300 at 0x%1").arg(address(12, 5), 0, 16).toStdString());
        QTimer::singleShot(150, [&] { view.reset(); });
        SeqDrives::readGroups();
        QVERIFY(!view);
        QCOMPARE(CUserSeqView::Current(), nullptr);
        // The job read on with its own copy of the station.
        QCOMPARE(drives.blockReads().size(), std::size_t(109));
        QVERIFY(drives.entry(13, 90).nAddr != 0);
        QCOMPARE(transfer::RunReadJob(transfer::ViewJobUserSeq), int(QDialog::Rejected));
    }
};

} // namespace corvane::userseq::testing

QTEST_MAIN(corvane::userseq::testing::UserSeqReadJobLifecycleTest)
#include "UserSeqReadJobLifecycleTest.moc"
