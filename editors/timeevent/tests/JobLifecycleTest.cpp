// The time-event jobs back to back, and the view closed while a read waits
// for a delayed reply: the job goes on without the view and never touches
// it. Run under ThreadSanitizer and AddressSanitizer.
#include "TimeEventDrives.h"

#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using namespace corvane;
using namespace corvane::timeevent;
using namespace corvane::timeevent::testing;

class JobLifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void jobsBackToBack()
    {
        Drives d;
        QVERIFY(d.connect(*d.a));
        d.host.currentKey = "TCP_127.0.0.81";
        CTimeEventFView view(d.host);
        view.RefreshView();
        for (int i = 0; i < 3; ++i) {
            d.a->clearRequests();
            QCOMPARE(transfer::RunReadJob(transfer::ViewJobTimeEventLoad), int(QDialog::Rejected));
            QCOMPARE(static_cast<int>(Drives::reads(*d.a).size()), 64);
            view.PeriodList()->SetItemText(0, 1, QStringLiteral("0%1:00").arg(i + 1));
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
            view.OnApply();
            QVERIFY(prompts.failures().empty());
            QCOMPARE(d.a->get(kGroupBase + 11), (i + 1) * 60);
        }
    }

    void viewClosedDuringADelayedReply()
    {
        Drives d;
        QVERIFY(d.connect(*d.a));
        d.host.currentKey = "TCP_127.0.0.81";
        d.a->addFault("delay 150 at " + std::to_string(kGroupBase + 3));
        QPointer<CTimeEventFView> view = new CTimeEventFView(d.host);
        view->RefreshView();
        QTimer::singleShot(50, [&] { delete view.data(); });
        QCOMPARE(transfer::RunReadJob(transfer::ViewJobTimeEventLoad), int(QDialog::Rejected));
        QVERIFY(view.isNull());
        QVERIFY(!d.host.commands.count(CTimeEventFView::CommandRead));
        // The job ended with the view gone; its kinds have no job any more.
        QVERIFY(!transfer::findViewJob(transfer::ViewJobTimeEventLoad));
        QVERIFY(!transfer::findViewJob(transfer::ViewJobTimeEventSave));
    }

    // A drive that answers every request late while the monitoring thread
    // polls it: the read still ends by itself, having read the whole group,
    // and the wait dialog shows its progress.
    void readOfADriveThatAnswersEveryRequestLate()
    {
        Drives d("127.0.0.81", "127.0.0.82", 500);
        QVERIFY(d.connect(*d.a));
        d.host.currentKey = "TCP_127.0.0.81";
        CTimeEventFView view(d.host);
        view.RefreshView();
        d.a->addFault("delay 100");
        d.a->clearRequests();
        QString lastStatus;
        QTimer poll;
        poll.callOnTimeout([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dlg = qobject_cast<transfer::CDlgReadParm *>(w))
                    lastStatus = dlg->StatusText();
        });
        poll.start(20);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(transfer::RunReadJob(transfer::ViewJobTimeEventLoad), int(QDialog::Rejected));
        qInfo() << "read took" << clock.elapsed() << "ms; last status" << lastStatus;
        QCOMPARE(static_cast<int>(Drives::reads(*d.a).size()), 64);
        QVERIFY(lastStatus.endsWith(QStringLiteral(" / 64")));
    }
};

QTEST_MAIN(JobLifecycleTest)
#include "JobLifecycleTest.moc"
