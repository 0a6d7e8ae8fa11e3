// Many read jobs back to back, each in its own wait dialog on the stack: the
// worker's last act is to post the job's end, and the dialog joins it before
// it goes away, so no worker ever touches a dialog that has ended. Run under
// ThreadSanitizer and AddressSanitizer.
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QTest>

#include <atomic>
#include <memory>

using namespace corvane::transfer;

namespace {

// A job with nothing to read: it returns at once.
class EmptyJob : public IViewJob
{
public:
    int RunJob(CDlgReadParm &dialog) override
    {
        runs.fetch_add(1);
        return dialog.IsCancelled() ? 0 : 1;
    }
    std::atomic<int> runs{0};
};

} // namespace

class ReadJobLifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void twoHundredJobsBackToBack()
    {
        auto job = std::make_shared<EmptyJob>();
        registerViewJob(ViewJobOnline, job);
        for (int i = 0; i < 200; ++i) {
            CDlgReadParm dialog;
            dialog.SetViewKind(ViewJobOnline);
            QCOMPARE(dialog.exec(), int(QDialog::Rejected));
            QVERIFY(!dialog.HasWorker());
        }
        // Kinds without a view end as quickly.
        for (int i = 0; i < 50; ++i)
            QCOMPARE(RunReadJob(ViewJobKeypad), int(QDialog::Rejected));
        unregisterViewJob(ViewJobOnline, job.get());
        QCOMPARE(job->runs.load(), 200);
    }
};

QTEST_MAIN(ReadJobLifecycleTest)
#include "ReadJobLifecycleTest.moc"
