// The wait dialog and the transfer worker's view jobs: which job each view
// kind runs, the keys and buttons that must not close the dialog, Cancel,
// a second start and a worker that cannot start.
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ThreadUpDownload.h"
#include "corvane/transfer/ViewJobs.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

using namespace corvane;
using namespace corvane::transfer;

namespace {

// A view job that records its runs and, when told, waits for the dialog's
// cancel flag, posting a status text before each check.
class RecordingJob : public IViewJob
{
public:
    // With the default false the job ends as soon as it has counted its run; with true, RunJob
    // lasts until the dialog is cancelled.
    explicit RecordingJob(bool waitForCancel = false) : m_wait(waitForCancel) {}

    int RunJob(CDlgReadParm &dialog) override
    {
        // Counted before any waiting, so a run shows in runs() even while the job is still in its
        // loop.
        m_runs.fetch_add(1);
        m_thread = std::this_thread::get_id();
        int round = 0;
        while (m_wait && !dialog.IsCancelled()) {
            // The number goes up before it is posted, so the first text is "round 1".
            dialog.PostStatus(QStringLiteral("round %1").arg(++round));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }

    int runs() const { return m_runs.load(); }
    // The id is a plain member written on the worker's thread, so read it only once exec() has
    // returned.
    std::thread::id thread() const { return m_thread; }

private:
    const bool m_wait;
    std::atomic<int> m_runs{0};
    std::thread::id m_thread;
};

// Keeps a job registered for one scope. Declare it before the dialog: locals are destroyed in
// reverse order, so the job is then unregistered after the dialog has gone.
struct Registration {
    Registration(int kind, std::shared_ptr<RecordingJob> job) : kind(kind), job(std::move(job))
    {
        // The parameter of the same name has been moved from by now; only the member still holds
        // the job.
        registerViewJob(kind, this->job);
    }
    ~Registration() { unregisterViewJob(kind, job.get()); }
    int kind;
    std::shared_ptr<RecordingJob> job;
};

// Throws the error std::thread itself gives when the system has no thread to spare.
std::thread refusingThreadMaker(CThreadUpDownload &)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

} // namespace

class ReadJobTest : public QObject
{
    Q_OBJECT

private slots:
    void viewKindTable_data();
    void viewKindTable();
    void keysAndCloseButtonDoNothing_cancelEndsAtNextCheck();
    void secondStartRefused();
    void workerThatCannotStart();
    void messageNumbers();
};

// Each row gives the kind asked for, the kind registered, whether the job should run and the kind
// the dialog should report afterwards. For example, 7 with a job under 6 runs that job and reports
// 6.
void ReadJobTest::viewKindTable_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("registeredKind"); // -1: no view of any kind is open
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("storedKind");

    QTest::newRow("0 with an online view") << 0 << 0 << true << 0;
    QTest::newRow("0 without an online view") << 0 << -1 << false << 0;
    QTest::newRow("0 with only another kind open") << 0 << 3 << false << 0;
    for (int k = 1; k <= 5; ++k)
        QTest::newRow(qPrintable(QStringLiteral("%1 no view yet").arg(k))) << k << -1 << false << k;
    QTest::newRow("3 with a keypad job") << 3 << 3 << true << 3;
    QTest::newRow("7 runs the user-sequence job") << 7 << 6 << true << 6;
    QTest::newRow("7 without a user-sequence view") << 7 << -1 << false << 6;
    QTest::newRow("-1 as kind 6") << -1 << 6 << true << 6;
}

void ReadJobTest::viewKindTable()
{
    QFETCH(int, kind);
    QFETCH(int, registeredKind);
    QFETCH(bool, runs);
    QFETCH(int, storedKind);

    // Made even for rows that register nothing, so that the run count can be checked as 0 there.
    auto job = std::make_shared<RecordingJob>();
    std::unique_ptr<Registration> reg;
    if (registeredKind >= 0)
        reg = std::make_unique<Registration>(registeredKind, job);

    CDlgReadParm dialog;
    dialog.SetViewKind(kind);
    // Whenever the job is quick (or absent) the dialog closes at once; a
    // dialog still open after 5 s fails the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &dialog, [&dialog] { dialog.OnCancelJob(); });
    guard.start(5000);
    const auto started = std::chrono::steady_clock::now();
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    // A single-shot timer is inactive once it has fired, so this proves that the guard did not end
    // the dialog.
    QVERIFY(guard.isActive());
    QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::seconds(2));

    QCOMPARE(job->runs(), runs ? 1 : 0);
    // A job that never ran holds a default thread id, which would differ from this thread's and
    // prove nothing.
    if (runs)
        QVERIFY(job->thread() != std::this_thread::get_id());
    QCOMPARE(dialog.LastJobViewKind(), storedKind);
    // One end is counted even in the rows where no view job ran.
    QCOMPARE(dialog.JobsEnded(), 1);
    QVERIFY(!dialog.HasWorker());
    QVERIFY(!dialog.isVisible());
}

void ReadJobTest::keysAndCloseButtonDoNothing_cancelEndsAtNextCheck()
{
    auto job = std::make_shared<RecordingJob>(true);
    Registration reg(ViewJobOnline, job);

    CDlgReadParm dialog;
    dialog.SetViewKind(ViewJobOnline);
    // Starts false so that the test fails if the timer's steps never run.
    bool stillOpen = false;
    QString statusSeen;
    // exec() blocks in its own event loop, so the input has to be scheduled beforehand.
    QTimer::singleShot(50, &dialog, [&] {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTest::keyClick(&dialog, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Enter);
        QTest::keyClick(dialog.CancelButton(), Qt::Key_Return);
        dialog.close(); // the window's close button
        // Lets pending events through, so a close or cancel wrongly caused by the input above
        // would show in the next check.
        QTest::qWait(50);
        stillOpen = dialog.isVisible() && dialog.HasWorker() && !dialog.IsCancelled();
        statusSeen = dialog.StatusLabel()->text();
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        // Cancel does not close the dialog itself: the job ends it.
        QVERIFY(dialog.IsCancelled());
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(stillOpen);
    QVERIFY2(statusSeen.startsWith(QStringLiteral("round ")), qPrintable(statusSeen));
    QCOMPARE(job->runs(), 1);
    QVERIFY(!dialog.HasWorker());
}

void ReadJobTest::secondStartRefused()
{
    auto job = std::make_shared<RecordingJob>(true);
    Registration reg(ViewJobOnline, job);

    CDlgReadParm dialog;
    // Starts true, so a callback that never ran cannot pass for a refusal.
    bool secondStart = true;
    QTimer::singleShot(20, &dialog, [&] {
        secondStart = dialog.StartJob();
        // The job waits for the cancel flag, so without this call exec() would not return.
        dialog.OnCancelJob();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(!secondStart);
    QCOMPARE(job->runs(), 1);
    QCOMPARE(dialog.JobsEnded(), 1);
}

void ReadJobTest::workerThatCannotStart()
{
    auto job = std::make_shared<RecordingJob>();
    Registration reg(ViewJobOnline, job);
    testkit::ScriptedPrompt prompts;
    prompts.expectMessage("did not start", PromptAnswer::Ok);

    CThreadUpDownload::SetThreadMaker(&refusingThreadMaker);
    // No view kind is set here; the final count relies on a new dialog running the job registered
    // for ViewJobOnline.
    CDlgReadParm dialog;
    const int result = dialog.exec();
    // The maker is set for the whole class, not for one dialog. It is reset before the checks
    // because a failing QCOMPARE leaves the function at once and later tests would inherit the
    // refusing maker.
    CThreadUpDownload::SetThreadMaker(nullptr);

    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!dialog.HasWorker());
    QCOMPARE(job->runs(), 0);
    QCOMPARE(prompts.pending(), std::size_t(0));
    QVERIFY(prompts.failures().empty());

    // With threads available again the same dialog starts its job.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    // The total is 1 because the refused start never reached RunJob.
    QCOMPARE(job->runs(), 1);
}

// Compares with literal values, so renumbering one of these constants fails here.
void ReadJobTest::messageNumbers()
{
    QCOMPARE(WM_COMPARE_RESULT, 0x4CA);
    QCOMPARE(WM_UPDOWN_STATUS, 0x4CB);
    QCOMPARE(WM_READ_STATUS, 0x4CC);
}

QTEST_MAIN(ReadJobTest)
#include "ReadJobTest.moc"
