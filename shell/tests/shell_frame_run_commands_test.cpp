// The frame's drive commands against drives that drivesim serves in the test
// process: run control, the EEPROM save and the common settings.
#include "shell_drive_bench.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/explorer/ExplorerPane.h"
#include "FakeDriver.h"
#include "corvane/shell/DlgCommonConfig.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QMenu>
#include <QTreeWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

using corvane::PromptAnswer;
using corvane::connections::CCommConfig;
using corvane::shell::CDlgCommonConfig;
using corvane::shell::CMainFrame;
namespace connections = corvane::connections;
namespace drivesim = corvane::drivesim;
namespace testkit = corvane::testkit;

using drivebench::Bench;
using drivebench::shown;
using drivebench::writes;

namespace {

// The state of an item of the Drive menu as it opens: 1 on, 0 off, -1 absent.
int driveMenuItem(CMainFrame &frame, int id)
{
    QMenu *menu = frame.TopMenu(1);
    emit menu->aboutToShow();
    for (QAction *action : menu->actions())
        if (!action->isSeparator() && action->data().toInt() == id)
            return action->isEnabled() ? 1 : 0;
    return -1;
}

// The channel nodes under the explorer's drives node.
QStringList channelNodes(CMainFrame &frame, const corvane::lang::CLangIni &texts)
{
    const QString drives = QString::fromStdString(texts.GetString("Tree Title", "1"));
    const QList<QTreeWidgetItem *> found = frame.ExplorerPane()->Tree()->findItems(
        drives, Qt::MatchExactly | Qt::MatchRecursive);
    QStringList names;
    if (found.size() == 1)
        for (int i = 0; i < found[0]->childCount(); ++i)
            names << found[0]->child(i)->text(0) + QLatin1Char('/')
                         + QString::number(found[0]->child(i)->childCount());
    return names;
}

} // namespace

class FrameRunCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(testResources().isLoaded()); }

    // Forward, reverse and stop write 3, 1 and 0 to 0x382, each with its
    // event line; a drive not yet polled, or fallen silent, is refused with
    // the box (AppMsg01 of the shipped texts). On Modbus TCP and RTU.
    void runControl_data()
    {
        QTest::addColumn<int>("bus");
        QTest::addColumn<QString>("key");
        QTest::newRow("tcp") << 0 << QStringLiteral("TCP_127.0.0.2");
        QTest::newRow("rtu") << 1 << QStringLiteral("RTU_5");
    }
    void runControl()
    {
        QFETCH(int, bus);
        QFETCH(QString, key);
        Bench bench(bus == 0 ? std::initializer_list<const char *>{"RK4"} : std::initializer_list<const char *>{},
                    bus == 1 ? std::initializer_list<const char *>{"RK4"} : std::initializer_list<const char *>{});
        drivesim::Station &drive = bench.makeCurrent(bus, 0);
        QCOMPARE(bench.frame->m_strCurStationKey, key);
        QVERIFY(bench.frame->CommandAction(CMainFrame::IdRunForward)->isEnabled());
        const std::string k = key.toStdString();

        const QString refused = QStringLiteral("Drive : %1\nStatus is Communication Error").arg(key);
        bench.prompts.expectMessage("Status is Communication Error", PromptAnswer::Ok);
        QVERIFY(bench.frame->DispatchCommand(CMainFrame::IdRunForward));
        QCOMPARE(shown(bench.prompts), QStringList{refused});
        QVERIFY(writes(drive).isEmpty());

        QVERIFY(bench.poll());
        drive.clearRequests();
        bench.services.ClearLog();
        for (int id : {CMainFrame::IdRunForward, CMainFrame::IdRunReverse, CMainFrame::IdStop})
            QVERIFY(bench.frame->DispatchCommand(id));
        QCOMPARE(writes(drive), (QList<QPair<int, int>>{{0x382, 3}, {0x382, 1}, {0x382, 0}}));
        QCOMPARE(bench.services.Events(),
                 (std::vector<std::string>{k + " : Forward Control", k + " : Reverse Control",
                                           k + " : Stop Control"}));
        QCOMPARE(bench.prompts.prompts().size(), std::size_t(1));

        // A refused write is told, with the event line as it stands.
        drive.addFault("exception 4 at 0x382 on write");
        bench.prompts.expectMessage("Status is Communication Error", PromptAnswer::Ok);
        QVERIFY(bench.frame->DispatchCommand(CMainFrame::IdStop));
        QCOMPARE(shown(bench.prompts).size(), 2);
        QCOMPARE(shown(bench.prompts).last(), refused);
        QCOMPARE(bench.services.Events().back(), k + " : Stop Control");
        drive.clearFaults();

        // Stop on a tripped drive resets it.
        drive.addFault("trip 5");
        QVERIFY(bench.poll(0x8000));
        drive.clearRequests();
        bench.services.ClearLog();
        QVERIFY(bench.frame->DispatchCommand(CMainFrame::IdStop));
        QCOMPARE(writes(drive), (QList<QPair<int, int>>{{0x382, 0}, {0x382, 4}}));
        QCOMPARE(bench.services.Events(), std::vector<std::string>{k + " : Reset Control"});
        drive.clearFaults();

        // A drive that has fallen silent: the box, and nothing written.
        drive.addFault("silence");
        QVERIFY(bench.pollUntil([&] { return bench.frame->Registry().GetCommError(k, nullptr) != 0; }));
        drive.clearRequests();
        bench.prompts.expectMessage("Status is Communication Error", PromptAnswer::Ok);
        QVERIFY(bench.frame->DispatchCommand(CMainFrame::IdRunForward));
        QCOMPARE(shown(bench.prompts).last(), refused);
        QVERIFY(writes(drive).isEmpty());
        drive.clearFaults();

        // The keypad current: the run buttons are off.
        bench.frame->m_strCurStationKey = QStringLiteral("Keypad");
        bench.frame->UpdateCommandStates();
        for (int id : {CMainFrame::IdRunForward, CMainFrame::IdStop, CMainFrame::IdRunReverse})
            QVERIFY(!bench.frame->CommandAction(id)->isEnabled());
        // An unregistered drive key is refused with the box.
        const QString unknown = bus == 0 ? QStringLiteral("RTU_5") : QStringLiteral("RTU_9");
        bench.frame->m_strCurStationKey = unknown;
        bench.prompts.expectMessage("Status is Communication Error", PromptAnswer::Ok);
        QVERIFY(bench.frame->DispatchCommand(CMainFrame::IdRunForward));
        QCOMPARE(shown(bench.prompts).last(),
                 QStringLiteral("Drive : %1\nStatus is Communication Error").arg(unknown));
        QVERIFY(bench.prompts.failures().empty());
    }

    void eepromSave()
    {
        Bench bench({"RK4", "TZ8", "TM6"});
        drivesim::Station &rk4 = *bench.drives[0];
        bench.makeCurrent(0);
        QVERIFY(bench.frame->IsEepromSaveAvailable());
        const QString question =
            QStringLiteral("Station Name : TCP_127.0.0.2\nWill you save the Keypad parameter to EEPRom?");

        // No: nothing is written.
        rk4.clearRequests();
        bench.prompts.expectMessage("EEPRom?", PromptAnswer::No);
        QVERIFY(bench.frame->DispatchCommand(CMainFrame::IdMenuSaveEeprom));
        QVERIFY(writes(rk4).isEmpty());

        // Yes: 0, then 1, to the one address, each through the library's
        // write with its own time-out of 10 s.
        bench.prompts.expectMessage("EEPRom?", PromptAnswer::Yes)
            .expectMessage("has completed", PromptAnswer::Ok);
        std::vector<connections::testing::DriverCall> calls;
        {
            connections::testing::FakeDriver recorder(connections::testing::FakeDriver::Mode::RecordLinked);
            QVERIFY(bench.frame->DispatchCommand(CMainFrame::IdMenuSaveEeprom));
            calls = recorder.calls();
        }
        const auto done = writes(rk4);
        std::vector<std::pair<int, int>> timed;
        for (const auto &c : calls)
            if (c.timeoutMs == 10000)
                for (std::size_t i = 0; i < c.addresses.size() && i < c.values.size(); ++i)
                    timed.emplace_back(c.addresses[i], c.values[i]);
        QCOMPARE(timed.size(), std::size_t(2));
        QCOMPARE(done.size(), 2);
        QCOMPARE(done[0].second, 0);
        QCOMPARE(done[1], qMakePair(done[0].first, 1));
        QVERIFY(done[0].first != 0 && done[0].first != 0x382);
        QCOMPARE(timed, (std::vector<std::pair<int, int>>{{done[0].first, 0}, {done[0].first, 1}}));
        QCOMPARE(shown(bench.prompts).mid(1),
                 (QStringList{question, QStringLiteral("Station Name : TCP_127.0.0.2\nWriting to EEPRom has completed")}));

        // An exception on the first write: failed, no second write; no
        // answer at all: failed too.
        for (const char *fault : {"exception 3", "silence"}) {
            rk4.clearRequests();
            rk4.addFault(fault);
            bench.prompts.expectMessage("EEPRom?", PromptAnswer::Yes)
                .expectMessage("has failed", PromptAnswer::Ok);
            QVERIFY(bench.frame->DispatchCommand(CMainFrame::IdMenuSaveEeprom));
            rk4.clearFaults();
            QCOMPARE(shown(bench.prompts).last(),
                     QStringLiteral("Station Name : TCP_127.0.0.2\nWriting to EEPRom has failed"));
            QVERIFY(writes(rk4).size() <= 1 || QString::fromLatin1(fault) == QLatin1String("silence"));
            QVERIFY(writes(rk4).size() >= 1);
            QVERIFY(std::all_of(writes(rk4).begin(), writes(rk4).end(),
                                [](const auto &w) { return w.second == 0; }));
        }

        // TZ8 has no EEPROM address: the question, then nothing is sent and
        // no result box follows.
        const std::size_t before = bench.prompts.prompts().size();
        bench.makeCurrent(1);
        bench.drives[1]->clearRequests();
        bench.prompts.expectMessage("EEPRom?", PromptAnswer::Yes);
        QVERIFY(bench.frame->DispatchCommand(CMainFrame::IdMenuSaveEeprom));
        QCOMPARE(bench.prompts.prompts().size(), before + 1);
        QCOMPARE(bench.prompts.pending(), std::size_t(0));
        QVERIFY(writes(*bench.drives[1]).isEmpty());

        // TM6 (model code 9): the command is off, and so is the Drive menu's
        // item, which an RK4 drive has on.
        bench.makeCurrent(0);
        QCOMPARE(driveMenuItem(*bench.frame, CMainFrame::IdMenuSaveEeprom), 1);
        bench.makeCurrent(2);
        QVERIFY(!bench.frame->IsEepromSaveAvailable());
        QVERIFY(!bench.frame->CommandAction(CMainFrame::IdMenuSaveEeprom)->isEnabled());
        QCOMPARE(driveMenuItem(*bench.frame, CMainFrame::IdMenuSaveEeprom), 0);
        QVERIFY(bench.prompts.failures().empty());
    }

    // The common settings on polled drives: turning RTU off removes its
    // stations from the configuration, the registry and the driver (no more
    // requests reach them), with one event line each, and sets the common
    // flag; turning it on again adds nothing back; the TCP drive stays.
    void commonSettingsDropTheRtuBus()
    {
        Bench bench({"RK4"}, {"RK4", "RK4"});
        QVERIFY(bench.poll());
        auto keys = [&] {
            std::vector<std::string> k = bench.frame->Registry().Keys();
            std::sort(k.begin(), k.end());
            return k;
        };
        QCOMPARE(keys(), (std::vector<std::string>{"RTU_5", "RTU_6", "TCP_127.0.0.2"}));
        // What the RTU drives receive during 300 ms of polling.
        auto rtuRequestsWhilePolling = [&] {
            for (drivesim::Station *rtu : bench.rtuDrives)
                rtu->clearRequests();
            QElapsedTimer polled;
            polled.start();
            bench.pollUntil([&] { return polled.elapsed() > 300; });
            std::vector<drivesim::Request> got;
            for (drivesim::Station *rtu : bench.rtuDrives)
                for (const drivesim::Request &r : rtu->requests())
                    got.push_back(r);
            return got;
        };
        QVERIFY(!rtuRequestsWhilePolling().empty());
        auto rtuStations = [&] {
            return bench.host.config.Read([](const CCommConfig::Data &d) { return int(d.rtuStations.size()); });
        };
        bench.frame->ExplorerPane()->RebuildTree();
        QCOMPARE(channelNodes(*bench.frame, bench.host.texts),
                 (QStringList{"Modbus-TCP/1", "Modbus-RTU/2"}));
        bench.services.ClearLog();
        bench.frame->ApplyCommonSettings(0x001, 0);
        QCOMPARE(keys(), std::vector<std::string>{"TCP_127.0.0.2"});
        // The RTU channel node is rebuilt: without drives it goes.
        QCOMPARE(channelNodes(*bench.frame, bench.host.texts), QStringList{"Modbus-TCP/1"});
        QCOMPARE(rtuStations(), 0);
        QVERIFY(bench.host.config.Read(
            [](const CCommConfig::Data &d) { return d.commMode == 0x001 && d.isChanged(CCommConfig::CommonChanged); }));
        const std::vector<std::string> events = bench.services.Events();
        QCOMPARE(events.size(), std::size_t(2));
        QVERIFY2(events[0].rfind("Modbus-RTU Station(No:5) ", 0) == 0, events[0].c_str());
        QVERIFY2(events[1].rfind("Modbus-RTU Station(No:6) ", 0) == 0, events[1].c_str());
        QVERIFY(rtuRequestsWhilePolling().empty());

        bench.frame->ApplyCommonSettings(0x011, 0);
        QCOMPARE(keys(), std::vector<std::string>{"TCP_127.0.0.2"});
        QCOMPARE(rtuStations(), 0);
        QVERIFY(bench.prompts.failures().empty());
    }
};

QTEST_MAIN(FrameRunCommandsTest)
#include "shell_frame_run_commands_test.moc"
