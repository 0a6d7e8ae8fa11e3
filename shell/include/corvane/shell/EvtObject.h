// The lines of the event log and the program's list of them.
//
// Any thread may add a line through CEventList::Post(): the line is stamped
// with the local time of the call and handed to the GUI thread, where the
// list lives. Lines posted from all threads reach the list in the order of
// their Post() calls. The event-log pane (CEventLogDlg) shows the list and
// follows it.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <mutex>
#include <vector>

namespace corvane::shell {

// One event-log line.
struct CEvtObject {
    QString time; // local time, "yyyy/MM/dd HH:mm:ss"
    QString text;

    // The time-stamp text of a local time.
    static QString FormatTime(const QDateTime &local);
};

// The program's event lines, oldest first, at most Limit() of them.
// Construct it on the GUI thread; it belongs to that thread.
class CEventList : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultLimit = 500;

    explicit CEventList(int limit = DefaultLimit, QObject *parent = nullptr);
    ~CEventList() override;

    // Any thread: takes the time now and queues the line for the list's
    // thread, which turns that time into its local-time text. Never waits
    // for that thread. Lines still queued when the list is destroyed are
    // dropped.
    void Post(QString text);

    // GUI thread: appends a stamped line, dropping the oldest lines beyond
    // the limit, and emits changed().
    void Add(CEvtObject line);

    // GUI thread.
    const std::deque<CEvtObject> &Lines() const { return m_lines; }
    int Limit() const { return m_limit; }

signals:
    void changed();

private:
    // Moves the posted lines into the list, one Add() each.
    Q_INVOKABLE void takePosted();

    const int m_limit;
    std::deque<CEvtObject> m_lines;

    std::mutex m_postedMutex;
    struct Posted {
        qint64 msecsSinceEpoch;
        QString text;
    };
    std::vector<Posted> m_posted; // under m_postedMutex
};

} // namespace corvane::shell
