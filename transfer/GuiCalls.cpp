// The queue of calls onto the GUI thread.
#include "corvane/transfer/GuiCalls.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace corvane::transfer {

namespace {

class GuiCallQueue : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // One wake-up of the GUI thread serves every call queued before it runs,
    // so a worker posting several calls per row does not flood the event
    // loop with events.
    void post(std::function<void()> call)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            wake = m_calls.empty();
            m_calls.push_back(std::move(call));
        }
        if (wake)
            QMetaObject::invokeMethod(this, "takePosted", Qt::QueuedConnection);
    }

    Q_INVOKABLE void takePosted()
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

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls; // under m_mutex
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
    q->post([&] {
        call();
        std::lock_guard lock(mutex);
        done = true;
        ran.notify_one();
    });
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}

} // namespace corvane::transfer

#include "GuiCalls.moc"
