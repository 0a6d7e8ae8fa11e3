#include "corvane/shell/EvtObject.h"

#include <QMetaObject>

#include <utility>

namespace corvane::shell {

QString CEvtObject::FormatTime(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

CEventList::CEventList(int limit, QObject *parent)
    : QObject(parent)
    , m_limit(limit)
{
}

CEventList::~CEventList() = default;

void CEventList::Post(QString text)
{
    // Only the clock is read here: the local-time conversion reads the
    // time-zone state of the C library, which stays on the GUI thread.
    Posted line{QDateTime::currentMSecsSinceEpoch(), std::move(text)};
    bool first;
    {
        std::lock_guard lock(m_postedMutex);
        first = m_posted.empty();
        m_posted.push_back(std::move(line));
    }
    // One wake-up per batch: the queued call takes every line posted until
    // it runs. The lines pass through our own locked buffer rather than the
    // queued call, so their hand-over is ordered by that lock alone.
    if (first)
        QMetaObject::invokeMethod(this, "takePosted", Qt::QueuedConnection);
}

void CEventList::takePosted()
{
    std::vector<Posted> posted;
    {
        std::lock_guard lock(m_postedMutex);
        posted.swap(m_posted);
    }
    for (Posted &line : posted)
        Add({CEvtObject::FormatTime(QDateTime::fromMSecsSinceEpoch(line.msecsSinceEpoch)),
             std::move(line.text)});
}

void CEventList::Add(CEvtObject line)
{
    while (!m_lines.empty() && int(m_lines.size()) >= m_limit)
        m_lines.pop_front();
    m_lines.push_back(std::move(line));
    emit changed();
}

} // namespace corvane::shell
