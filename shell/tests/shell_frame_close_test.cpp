// The main frame's close and its traffic with worker threads: the shut-down
// order, a close that arrives while a modal dialog runs a job, and status
// text and progress posted from a worker.
#include "shell_frame_host.h"

#include "corvane/shell/QtPrompt.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using corvane::PromptAnswer;
using corvane::PromptButtons;
using corvane::PromptIcon;
using corvane::shell::CMainFrame;

namespace {

// What happened, in order, from any thread; and the driver calls made after
// the drivers were closed.
class Recorder
{
public:
    void event(const char *what)
    {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(what);
    }
    void driverCall()
    {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        if (m_exited)
            ++m_callsAfterExit;
    }
    // Runs `f` under the recorder's lock. A call queued from another thread
    // inside it is handed over through a lock the thread sanitizer sees (Qt's
    // own event-queue lock it does not).
    void locked(const std::function<void()> &f)
    {
        std::lock_guard lock(m_mutex);
        f();
    }
    void driversExited()
    {
        std::lock_guard lock(m_mutex);
        m_exited = true;
        m_events.emplace_back("ExitDrivers");
    }
    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        QStringList out;
        for (const auto &e : m_events)
            out << QString::fromStdString(e);
        return out;
    }
    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int callsAfterExit() const
    {
        std::lock_guard lock(m_mutex);
        return m_callsAfterExit;
    }
    bool exited() const
    {
        std::lock_guard lock(m_mutex);
        return m_exited;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    int m_calls = 0;
    int m_callsAfterExit = 0;
    bool m_exited = false;
};

// A modal dialog whose worker calls the drivers until the dialog is
// cancelled; once closing has begun it asks the user one question.
class JobDialog : public QDialog
{
public:
    // `asyncCancel`: Cancel only tells the job to stop; the dialog ends when
    // the worker reports back. Otherwise Cancel waits for the worker.
    JobDialog(Recorder &recorder, corvane::IPrompt &prompt, const std::atomic<bool> &closing,
              bool asyncCancel)
        : m_recorder(recorder), m_prompt(prompt), m_closing(closing), m_async(asyncCancel)
    {
    }
    ~JobDialog() override { stop(); }

    void start()
    {
        m_worker = std::thread([this] {
            while (!m_cancel.load()) {
                m_recorder.driverCall();
                std::this_thread::sleep_for(1ms);
            }
            // The closing flag was set before the cancel.
            if (m_closing.load()) {
                const auto begin = std::chrono::steady_clock::now();
                m_answer = m_prompt.message(nullptr, "Job", "Stop the job?", PromptButtons::YesNo,
                                            PromptIcon::Question);
                m_askTime = std::chrono::steady_clock::now() - begin;
                m_asked = true;
            }
            if (m_async) {
                // The read in progress runs to its end before the job stops.
                std::this_thread::sleep_for(60ms);
                m_recorder.driverCall();
                m_finished = true;
            }
        });
    }

    void reject() override
    {
        m_recorder.event("cancel requested");
        ++m_rejects;
        if (m_async) {
            m_cancel = true;
            // The dialog ends when it sees the worker report its end.
            auto *poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this, poll] {
                if (m_finished.load()) {
                    poll->stop();
                    QDialog::reject();
                }
            });
            poll->start(5);
            return;
        }
        stop();
        m_recorder.event("dialog cancelled");
        QDialog::reject();
    }

    void done(int result) override
    {
        if (m_async) {
            stop();
            m_recorder.event("dialog cancelled");
        }
        QDialog::done(result);
    }

    int m_rejects = 0;
    bool m_asked = false;
    PromptAnswer m_answer = PromptAnswer::Yes;
    std::chrono::steady_clock::duration m_askTime{};

private:
    void stop()
    {
        m_cancel = true;
        if (m_worker.joinable())
            m_worker.join();
    }

    Recorder &m_recorder;
    corvane::IPrompt &m_prompt;
    const std::atomic<bool> &m_closing;
    const bool m_async;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::thread m_worker;
};

} // namespace

class MainFrameCloseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(testResources().isLoaded()); }

    void closeOrder()
    {
        FrameTestHost host;
        Recorder recorder;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.StartTripScanTimer(5000);

        // A monitoring thread that needs a while to stop, and a trip scan
        // that is still busy when the close begins.
        std::thread monitor, tripScan;
        host.flags.monitoringActive = true;
        host.flags.tripScanBusy = true;
        host.onStopMonitoring = [&] {
            recorder.event(host.flags.closing ? "StopMonitoring after closing"
                                              : "StopMonitoring before closing");
            monitor = std::thread([&] {
                std::this_thread::sleep_for(150ms);
                host.flags.monitoringActive = false;
            });
            tripScan = std::thread([&] {
                std::this_thread::sleep_for(250ms);
                host.flags.tripScanBusy = false;
            });
            return 0;
        };
        host.onExitDrivers = [&] {
            if (frame.TripScanTimer()->isActive())
                recorder.event("timer still running");
            if (host.flags.monitoringActive || host.flags.tripScanBusy)
                recorder.event("busy at ExitDrivers");
            if (QSettings().contains("CommandBars"))
                recorder.event("layout saved before ExitDrivers");
            recorder.driversExited();
            return 0;
        };
        QSettings().clear();

        QVERIFY(frame.close());
        QCOMPARE(recorder.events(),
                 (QStringList{"StopMonitoring after closing", "ExitDrivers"}));
        QSettings settings;
        QVERIFY(!settings.value("CommandBars").toByteArray().isEmpty());
        QVERIFY(!settings.value("NormalLayout").toByteArray().isEmpty());
        monitor.join();
        tripScan.join();
    }

    // The close arrives inside a modal dialog's event loop, queued from
    // another thread as the launcher watch does.
    void closeDuringModalJob_data()
    {
        QTest::addColumn<bool>("asyncCancel");
        QTest::newRow("cancel waits for the job") << false;
        QTest::newRow("job reports its end later") << true;
    }
    void closeDuringModalJob()
    {
        QFETCH(bool, asyncCancel);
        FrameTestHost host;
        Recorder recorder;
        corvane::shell::QtPrompt prompt(&host.flags.closing);
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        host.onStopMonitoring = [&] {
            recorder.event("StopMonitoring");
            return 0;
        };
        host.onExitDrivers = [&] {
            recorder.driversExited();
            return 0;
        };

        JobDialog dialog(recorder, prompt, host.flags.closing, asyncCancel);
        std::thread watch;
        QEventLoop mainLoop;
        QTimer::singleShot(0, &dialog, [&] {
            dialog.start();
            watch = std::thread([&] {
                while (recorder.calls() < 20)
                    std::this_thread::sleep_for(1ms);
                recorder.locked(
                    [&] { QMetaObject::invokeMethod(&frame, "close", Qt::QueuedConnection); });
            });
            dialog.exec();
            recorder.event("dialog returned");
        });
        QTimer poll;
        connect(&poll, &QTimer::timeout, &mainLoop, [&] {
            if (recorder.exited())
                mainLoop.quit();
        });
        poll.start(5);
        QTimer::singleShot(10000, &mainLoop, &QEventLoop::quit);
        mainLoop.exec();
        watch.join();

        QCOMPARE(recorder.events(), (QStringList{"cancel requested", "dialog cancelled", "dialog returned",
                                                 "StopMonitoring", "ExitDrivers"}));
        QCOMPARE(recorder.callsAfterExit(), 0);
        QCOMPARE(dialog.m_rejects, 1);
        // The question asked after closing began was answered at once.
        QVERIFY(dialog.m_asked);
        QCOMPARE(dialog.m_answer, PromptAnswer::No);
        QVERIFY(dialog.m_askTime < 500ms);
    }

    void statusAndProgressFromWorker()
    {
        FrameTestHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        QProgressBar *progress = frame.ProgressBar();
        QLabel *status = frame.StatusPane(32974);

        // At each progress value the status text posted just before it must
        // already be shown.
        QList<int> values;
        QStringList textsAtValue;
        connect(progress, &QProgressBar::valueChanged, this, [&](int v) {
            values << v;
            textsAtValue << status->text();
        });
        constexpr int N = 300;
        std::thread worker([&] {
            frame.PostProgressRange(0, N);
            frame.PostProgressPos(0);
            frame.PostProgressShow(true);
            for (int i = 1; i <= N; ++i) {
                QString text = QStringLiteral("step %1").arg(i);
                frame.PostStatusText(std::move(text));
                if (i % 2)
                    frame.PostProgressPos(i);
                else
                    frame.PostProgressStepIt(); // step 1
            }
            frame.PostProgressShow(false);
        });
        worker.join();
        QTRY_COMPARE(values.size(), N);
        for (int i = 1; i <= N; ++i) {
            QCOMPARE(values.at(i - 1), i);
            QCOMPARE(textsAtValue.at(i - 1), QStringLiteral("step %1").arg(i));
        }
        QTRY_VERIFY(!progress->isVisibleTo(&frame));
        QCOMPARE(progress->maximum(), N);
    }
};

QTEST_MAIN(MainFrameCloseTest)
#include "shell_frame_close_test.moc"
