// A second opinion on the time-event jobs: the drive is a pymodbus server,
// run by the system's python3, holding TEV's registers. A read shows what it
// serves, and Apply after the same edits writes it exactly the sequence
// drivesim receives.
#include "corvane/timeevent/TimeEventFView.h"

#include "TimeEventDrives.h"

#include "corvane/testkit/ScriptedPrompt.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

using namespace corvane;
using namespace corvane::timeevent;
using namespace corvane::timeevent::testing;

namespace {

// Waits for one whole line of the server's output.
QString readLine(QProcess &server, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!server.canReadLine() && !deadline.hasExpired())
        server.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    return server.canReadLine() ? QString::fromLatin1(server.readLine()).trimmed() : QString();
}

// The edits both views get before Apply: period 2 ticked for event 1,
// starting 07:30, on Saturday.
void edit(CTimeEventFView &view)
{
    view.PeriodList()->SetCheck(1, true);
    view.PeriodList()->SetItemText(1, 1, QStringLiteral("07:30"));
    view.PeriodList()->SetItemText(1, 7, QStringLiteral("V"));
}

} // namespace

class TimeEventPeerTest : public QObject
{
    Q_OBJECT

private slots:
    void readAndApplyAgainstPymodbus()
    {
        Drives d("127.0.0.181", "127.0.0.182");
        d.image.set(kGroupBase + 14, 480);  // period 2 from 08:00
        d.image.set(kGroupBase + 15, 1020); // ... to 17:00
        d.a->set(kGroupBase + 14, 480);
        d.a->set(kGroupBase + 15, 1020);

        QTemporaryDir dir;
        const QString registers = dir.filePath(QStringLiteral("registers.txt"));
        {
            std::ofstream out(registers.toStdString());
            for (const auto &[a, value] : d.image.registers)
                out << a << ' ' << value << '\n';
        }
        const char *src = std::getenv("CORVANE_SOURCE_DIR");
        const QString python = qEnvironmentVariable("CORVANE_PYTHON", QStringLiteral("/usr/bin/python3"));
        QProcess server;
        server.start(python, {QString::fromLocal8Bit(src ? src : ".") + "/parameters/bench/pymodbus_drive.py",
                              QStringLiteral("127.0.0.183"), registers});
        QVERIFY(server.waitForStarted(20000));
        const QString line = readLine(server);
        QVERIFY2(line.startsWith(QStringLiteral("port ")),
                 qPrintable(line + QString::fromLocal8Bit(server.readAllStandardError())));
        QVERIFY(d.connect("127.0.0.183", line.mid(5).toInt()));
        QVERIFY(d.connect(*d.a));

        // The read shows what the server holds.
        d.host.currentKey = "TCP_127.0.0.183";
        CTimeEventFView peerView(d.host);
        peerView.RefreshView();
        d.host.commands[CTimeEventFView::CommandRead]();
        QCOMPARE(peerView.PeriodList()->GetItemText(1, 1), QStringLiteral("08:00"));
        QCOMPARE(peerView.PeriodList()->GetItemText(1, 2), QStringLiteral("17:00"));

        edit(peerView);
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
            peerView.OnApply();
            QVERIFY(prompts.failures().empty());
        }

        // The same edits against drivesim, whose write log is the reference.
        d.host.currentKey = "TCP_127.0.0.181";
        CTimeEventFView simView(d.host);
        simView.RefreshView();
        d.host.commands[CTimeEventFView::CommandRead]();
        d.a->clearRequests();
        edit(simView);
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
            simView.OnApply();
            QVERIFY(prompts.failures().empty());
        }
        const std::vector<std::pair<int, int>> want = Drives::writes(*d.a);
        QVERIFY(want.size() > 10);

        server.write("writes\n");
        std::vector<std::pair<int, int>> got;
        for (QString w = readLine(server); w != QStringLiteral("end"); w = readLine(server)) {
            QVERIFY2(w.startsWith(QStringLiteral("write ")), qPrintable(w));
            const QStringList words = w.split(' ');
            const int address = words.value(1).toInt();
            if (address >= kGroupBase && address < kGroupBase + 100)
                got.push_back({address - kGroupBase, words.value(2).toInt()});
        }
        QCOMPARE(got, want);

        server.closeWriteChannel();
        if (!server.waitForFinished(5000))
            server.kill();
    }
};

QTEST_MAIN(TimeEventPeerTest)
#include "TimeEventPeerTest.moc"
