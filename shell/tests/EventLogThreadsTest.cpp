// Lines posted from several threads while the GUI thread runs the pane.
#include "corvane/shell/EventLogDlg.h"
#include "corvane/shell/EvtObject.h"

#include <corvane/controls/HxGrid.h>
#include <corvane/lang/LangIni.h>

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using corvane::lang::CLangIni;
using corvane::shell::CEventList;
using corvane::shell::CEventLogDlg;

class EventLogThreadsTest : public QObject
{
    Q_OBJECT

private slots:
    void fourThreadsPost()
    {
        constexpr int Threads = 4;
        constexpr int PerThread = 200;
        CLangIni texts;
        CEventList events;
        CEventLogDlg pane(events, texts);
        // The pane stays hidden: showing a window starts Qt's own pooled
        // threads, whose hand-over inside the uninstrumented Qt libraries
        // ThreadSanitizer reports. The grid is filled all the same.
        int added = 0;
        connect(&events, &CEventList::changed, this, [&added] { ++added; });

        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        for (int t = 0; t < Threads; ++t) {
            workers.emplace_back([&events, &go, t] {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < PerThread; ++i)
                    events.Post(QStringLiteral("t%1 %2").arg(t).arg(i));
            });
        }
        go = true;
        QTRY_COMPARE_WITH_TIMEOUT(added, Threads * PerThread, 60000);
        for (std::thread &worker : workers)
            worker.join();

        QCOMPARE(int(events.Lines().size()), 500);
        // Dropping takes the oldest lines overall, so each thread keeps the
        // newest of its own lines: a run without gaps that ends with its last.
        std::vector<int> kept[Threads];
        for (const auto &line : events.Lines()) {
            const QStringList parts = line.text.split(' ');
            QCOMPARE(parts.size(), 2);
            kept[parts[0].mid(1).toInt()].push_back(parts[1].toInt());
        }
        for (const std::vector<int> &indices : kept) {
            for (std::size_t k = 0; k < indices.size(); ++k)
                QCOMPARE(indices[k], PerThread - int(indices.size()) + int(k));
        }

        // The grid shows the list newest first.
        QCOMPARE(pane.grid()->Rows(), 501);
        int row = 1;
        for (auto it = events.Lines().rbegin(); it != events.Lines().rend(); ++it, ++row) {
            QCOMPARE(pane.grid()->TextMatrix(row, 1), it->text);
            QCOMPARE(pane.grid()->TextMatrix(row, 0), it->time);
        }
    }
};

QTEST_MAIN(EventLogThreadsTest)
#include "EventLogThreadsTest.moc"
