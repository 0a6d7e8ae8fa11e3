// The queue of calls onto the GUI thread.
#include "corvane/transfer/GuiCalls.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace corvane::transfer {

namespace {

class GuiCallQueue : public QObject
{
    Q_OBJECT

public:
    explicit GuiCallQueue(QObject *parent)
        : QObject(parent)
    {
        m_settle.setSingleShot(true);
        m_settle.setInterval(SettleMs);
        connect(&m_settle, &QTimer::timeout, this, &GuiCallQueue::settle);
    }

    // The GUI thread is woken for the first call of a stream; the calls
    // posted while it is awake, or within SettleMs after it ran the queue,
    // run together. A worker posting a few calls per row of a fast read thus
    // wakes the GUI thread a few hundred times a second instead of once per
    // call (each wake-up competes with the worker and the drivers for a
    // core), and nothing on screen changes between calls of one batch.
    // promptly: the GUI thread is woken for this call even while a batch
    // settles (the last call of a stream, such as a job's end, which nothing
    // follows).
    void post(std::function<void()> call, bool promptly = false)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
            wake = promptly || !m_wakePending;
            m_wakePending = true;
        }
        if (wake)
            QMetaObject::invokeMethod(this, "takePosted", Qt::QueuedConnection);
    }

    Q_INVOKABLE void takePosted()
    {
        runAll();
        if (!m_settle.isActive())
            m_settle.start();
    }

private:
    static constexpr int SettleMs = 4;

    void runAll()
    {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(m_mutex);
                if (m_calls.empty())
                    return;
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
    }

    void settle()
    {
        runAll();
        std::lock_guard lock(m_mutex);
        if (m_calls.empty())
            m_wakePending = false; // the next call wakes the GUI thread again
        else
            m_settle.start(); // posted while the last ones ran
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls; // under m_mutex
    bool m_wakePending = false;                // under m_mutex
    QTimer m_settle;                           // GUI thread only
};

std::mutex g_queueMutex;
GuiCallQueue *g_queue = nullptr; // under g_queueMutex; owned by the application

GuiCallQueue *queue()
{
    std::lock_guard lock(g_queueMutex);
    return g_queue;
}

} // namespace

void prepareGuiCalls()
{
    std::lock_guard lock(g_queueMutex);
    if (g_queue || !QCoreApplication::instance())
        return;
    g_queue = new GuiCallQueue(QCoreApplication::instance());
    QObject::connect(g_queue, &QObject::destroyed, [] {
        std::lock_guard lock(g_queueMutex);
        g_queue = nullptr;
    });
}

void postToGui(std::function<void()> call)
{
    if (GuiCallQueue *q = queue())
        q->post(std::move(call));
}

void postToGuiPromptly(std::function<void()> call)
{
    if (GuiCallQueue *q = queue())
        q->post(std::move(call), true);
}

void runOnGui(const std::function<void()> &call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    GuiCallQueue *q = queue();
    if (!q)
        return;
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    // The caller waits for it: woken at once.
    q->post(
        [&] {
            call();
            std::lock_guard lock(mutex);
            done = true;
            ran.notify_one();
        },
        true);
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}

} // namespace corvane::transfer

#include "GuiCalls.moc"
