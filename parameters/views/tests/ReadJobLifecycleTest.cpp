// Read jobs of an online view without rows, back to back, each in its own
// wait dialog on the stack: every job ends at once, its worker is joined
// before the dialog goes away, and nothing touches a dialog that has ended.
// Run under ThreadSanitizer and AddressSanitizer.
#include "OnlineTestHost.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/parmviews/ParmOnlineView.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QTest>

using namespace corvane;
using namespace corvane::parmviews;

class ReadJobLifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void twoHundredEmptyJobs()
    {
        testing::OnlineTestHost host;
        CParmOnlineView view(host);
        QCOMPARE(CParmOnlineView::Current(), &view);
        QCOMPARE(view.Grid()->Rows(), 1);
        for (int i = 0; i < 200; ++i) {
            transfer::CDlgReadParm dialog;
            dialog.SetViewKind(transfer::ViewJobOnline);
            QCOMPARE(dialog.exec(), int(QDialog::Rejected));
            QVERIFY(!dialog.HasWorker());
            QCOMPARE(dialog.JobsEnded(), 1);
        }
        // Nothing was read, so the progress bar was never touched.
        QVERIFY(host.progress().empty());
    }

    void viewGoneBeforeTheJob()
    {
        testing::OnlineTestHost host;
        {
            CParmOnlineView view(host);
        }
        QCOMPARE(CParmOnlineView::Current(), nullptr);
        QCOMPARE(transfer::RunReadJob(transfer::ViewJobOnline), int(QDialog::Rejected));
    }
};

QTEST_MAIN(ReadJobLifecycleTest)
#include "ReadJobLifecycleTest.moc"
