// The main frame's station commands: adding through the add dialogs, the
// current station, and deleting a drive that drivesim serves.
#include "shell_frame_host.h"

#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <QDockWidget>
#include <QTreeWidget>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

using corvane::PromptAnswer;
using corvane::explorer::CExplorerPane;
using corvane::connections::CCommConfig;
using corvane::shell::CMainFrame;
using corvane::shell::CTemplateRegistry;
using corvane::shell::ViewKind;
namespace connections = corvane::connections;
namespace testkit = corvane::testkit;

namespace {

// Drives the main frame's station commands in a real CMainFrame, with test doubles around it for
// the message boxes, the add dialogs, the keypad link and the view refills. The test cases make a
// temporary program folder and a host, then the frame, call Create and RegisterStationCommands,
// and act through command ids, hooks or direct calls. Several doubles put themselves into
// program-wide hooks and take themselves out in their destructors, so the scope of a local bounds
// each registration. One case connects to a simulated drive through the driver libraries; the
// others work on configuration and frame state alone.
template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    corvane::text::setField(field, value, corvane::text::FieldPolicy::Terminated);
}

// The program object as the station commands see it: the shipped English
// texts, a configuration with short driver settings, the proxy flag and a
// template registry.
class StationHost : public FrameTestHost
{
public:
    // The short poll period and response timeout keep the case that talks to a simulated drive
    // quick. Loading the language file here means the expected texts can be looked up instead of
    // being spelled out in the tests.
    StationHost()
    {
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        texts.Load();
        config.Modify([](CCommConfig::Data &d) {
            d.commMode = connections::CommModeTcp | connections::CommModeRtu;
            d.tcpPollPeriodMs = 50;
            d.tcpResponseTimeoutMs = 300;
            d.tcpRetryCount = 2;
            setText(d.tcpServerIp, "127.0.0.1");
        });
    }

    connections::CCommConfig *StationConfig() override { return &config; }
    bool IsProxyStart() const override { return proxy; }
    CTemplateRegistry *ViewRegistry() override { return &views; }

    // The frame gets pointers to config and views through the overrides above, so the host has to
    // outlive the frame. The tests ensure this by declaring the host first, since locals are
    // destroyed in reverse order.
    CCommConfig config;
    bool proxy = false;
    CTemplateRegistry views;
};

// Looks a text up in the same table that the host hands to the program, so a comparison follows
// the language file. A test that relies on a key should check once that the result isn't empty, as
// the first case does for the two channel names.
QString text(const StationHost &host, const char *section, const char *key)
{
    return QString::fromStdString(host.texts.GetString(section, key));
}

// The messages the prompt showed, in order.
QStringList shown(const testkit::ScriptedPrompt &prompts)
{
    // Copies the texts alone; a test that cares about the buttons reads them from prompts()
    // itself.
    QStringList texts;
    for (const auto &p : prompts.prompts())
        texts << QString::fromStdString(p.text);
    return texts;
}

// The explorer's tree in the frame's explorer dock; null without one.
QTreeWidget *tree(CMainFrame &frame)
{
    return frame.Pane(CMainFrame::IdExplorerPane)->findChild<QTreeWidget *>();
}

// Whether a node whose text starts with `prefix` is anywhere in the tree.
bool hasNode(CMainFrame &frame, const QString &prefix)
{
    QTreeWidget *t = tree(frame);
    if (!t)
        return false;
    for (QTreeWidgetItemIterator it(t); *it; ++it) {
        if ((*it)->text(0).startsWith(prefix))
            return true;
    }
    return false;
}

// The add dialogs as the station commands open them.
class RecordingDialogs : public corvane::explorer::IAddStationDialogs
{
public:
    // Registration is by raw pointer, so the destructor has to clear it or the commands would keep
    // a pointer to a dead object. The destructor resets to null and not to an earlier value, so
    // two of these shouldn't overlap.
    RecordingDialogs() { corvane::explorer::SetAddStationDialogs(this); }
    ~RecordingDialogs() override { corvane::explorer::SetAddStationDialogs(nullptr); }

    void OpenTcp(CMainFrame &) override { opened << QStringLiteral("tcp"); }
    void OpenSerial(CMainFrame &, int bus, int mode) override
    {
        // Bus and mode go into one string, for example "serial bus 1 mode 0", so a single list
        // comparison checks which dialog opened, with which arguments and in what order.
        opened << QStringLiteral("serial bus %1 mode %2").arg(bus).arg(mode);
    }

    QStringList opened;
};

// A keypad link that opens and reads at once, with one group.
class TestKeypadLink : public corvane::explorer::IKeypadLink
{
public:
    TestKeypadLink()
    {
        // Four bytes copy the three letters and the terminating zero. The spec then points into
        // this same object and the provider captures this, so a copied or moved link would still
        // refer to the original.
        std::memcpy(m_group.szName, "DRV", 4);
        m_group.nGroupNo = 1;
        m_spec.nGroup = 1;
        m_spec.pGroup = &m_group;
        corvane::explorer::SetKeypadLinkProvider([this] { return this; });
    }
    ~TestKeypadLink() override { corvane::explorer::SetKeypadLinkProvider({}); }

    bool IsChannelOpen() const override { return open; }
    void OpenChannel() override { open = true; }
    int LoadDriveInfo() override { return 0; }
    void CloseChannel() override { open = false; }
    const S_PARA_SPEC *Groups() const override { return &m_spec; }

    // Public so that a test can see whether the explorer opened and closed the channel.
    bool open = false;

private:
    S_GROUP_INFO m_group{};
    S_PARA_SPEC m_spec{};
};

// The online and user-group views' refills, counted; unregistered at the end.
struct RefillCount {
    RefillCount()
    {
        // The lambdas capture this and sit in the program-wide hooks, so the destructor must empty
        // them before the counters go away. onlineKey is read at each call, which lets a test set
        // it after construction.
        auto &hooks = corvane::shell::shellHooks();
        hooks.refreshOnlineGroup = [this] { ++online; };
        hooks.refreshUserGroupView = [this] { ++userGroups; };
        hooks.onlineViewStationKey = [this] { return onlineKey; };
    }
    ~RefillCount()
    {
        auto &hooks = corvane::shell::shellHooks();
        hooks.refreshOnlineGroup = {};
        hooks.refreshUserGroupView = {};
        hooks.onlineViewStationKey = {};
    }
    int online = 0;
    int userGroups = 0;
    QString onlineKey;
};

// Closes the field-bus libraries when the test ends, also on a failure.
struct DriversUp {
    // A failing QVERIFY returns from the test function at once, so a plain ExitDrivers call at the
    // end of the test would be skipped; the destructor still runs.
    explicit DriversUp(CCommConfig &c)
        : config(c)
    {
        config.InitDrivers();
    }
    ~DriversUp() { config.ExitDrivers(); }
    CCommConfig &config;
};

} // namespace

// Qt Test calls each private slot as a test case and feeds a slot its rows from the function of
// the same name ending in _data. No state is kept in the class, so cases share nothing but the
// program-wide hooks and the loaded resources.
class FrameStationsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other slots; if it fails, Qt Test skips them all.
    void initTestCase() { QVERIFY(testResources().isLoaded()); }

    void currentStationFromChannelAndAddress()
    {
        testkit::TempProgramFolder home;
        StationHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.RegisterStationCommands();
        const QString tcp = text(host, "Tree Title", "2");
        const QString rtu = text(host, "Tree Title", "3");
        QVERIFY(!tcp.isEmpty() && !rtu.isEmpty());

        // No drive is registered in this case, and the text still ends in a model and version. The
        // served drive in deleteARealDrive gives V1.02 in the same place.
        QCOMPARE(frame.SetCurrentStation(tcp, QStringLiteral("10.0.0.7")),
                 tcp + QStringLiteral(" IP:10.0.0.7 MX-RK4 V1.00"));
        QCOMPARE(frame.m_strCurStationKey, QStringLiteral("TCP_10.0.0.7"));
        QCOMPARE(frame.m_nCurBusType, 0);
        QCOMPARE(frame.m_strCurIp, QStringLiteral("10.0.0.7"));

        // The RTU label is the frame's own ("Station Address").
        QCOMPARE(frame.SetCurrentStation(rtu, QStringLiteral("12")),
                 rtu + QStringLiteral(" Station Address:12 MX-RK4 V1.00"));
        QCOMPARE(frame.m_strCurStationKey, QStringLiteral("RTU_12"));
        QCOMPARE(frame.m_nCurBusType, 1);
        QCOMPARE(frame.m_nCurStationNo, 12);
        // Switching to the RTU station leaves the last TCP address in place. m_strCurIp therefore
        // describes the current station only while m_nCurBusType is 0.
        QCOMPARE(frame.m_strCurIp, QStringLiteral("10.0.0.7"));

        // This call returns an empty string and clears the key but leaves station number 12
        // behind. Whether a station is current has to be judged by the key, not by the number.
        QCOMPARE(frame.SetCurrentStation(QStringLiteral("ZP485"), QStringLiteral("3")), QString());
        QVERIFY(frame.m_strCurStationKey.isEmpty());
        QCOMPARE(frame.m_nCurStationNo, 12);

        // The parameter services answer for the current station: none, an
        // unregistered drive, the keypad.
        int group = -7, code = -7;
        QCOMPARE(frame.GetParmAddress(3, 5), -1);
        frame.SetCurrentStation(rtu, QStringLiteral("12"));
        QCOMPARE(frame.GetChannelName(), QStringLiteral("RTU_CH"));
        // RTU_12 is current now, but the registry has no record for it, so the result is still -1
        // although the channel name is known.
        QCOMPARE(frame.GetParmAddress(3, 5), -1);
        // Both outputs were preset to -7, a value no split would give, so the next check proves
        // that a failed split leaves them untouched.
        QCOMPARE(frame.SplitParmAddress(4869, &group, &code), -1);
        QCOMPARE(group, -7);
        frame.m_strCurStationKey = QStringLiteral("Keypad");
        // 4869 is 0x1305, that is 0x1000 + 3 * 0x100 + 5, so group and code can be read back from
        // separate digits. The split below must return the same pair 3 and 5.
        QCOMPARE(frame.GetParmAddress(3, 5), 4869);
        QCOMPARE(frame.SplitParmAddress(4869, &group, &code), 1);
        QCOMPARE(std::pair(group, code), std::pair(3, 5));
    }

    void addCommands_data()
    {
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<bool>("withPorts");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<QString>("dialog");  // empty: none opened

        // The proxy rows have their ports set, so a refusal there can't come from a missing port.
        // The rows without a port leave the proxy flag off for the same reason.
        const QString refused = QStringLiteral("Drives cannot be added while started from a PLC project");
        QTest::newRow("proxy tcp") << true << true << 32886 << refused << QString();
        QTest::newRow("proxy rtu") << true << true << 32887 << refused << QString();
        QTest::newRow("proxy 485") << true << true << 32888 << refused << QString();
        QTest::newRow("rtu, no port") << false << false << 32887
                                      << QStringLiteral("Modbus-RTU Select COM Port") << QString();
        QTest::newRow("485, no port") << false << false << 32888
                                      << QStringLiteral("ZP485 Select COM Port") << QString();
        QTest::newRow("tcp, no port needed") << false << false << 32886 << QString()
                                             << QStringLiteral("tcp");
        // With a port set, the two serial commands share OpenSerial and differ in the bus
        // argument, 1 or 2.
        QTest::newRow("rtu") << false << true << 32887 << QString()
                             << QStringLiteral("serial bus 1 mode 0");
        QTest::newRow("485") << false << true << 32888 << QString()
                             << QStringLiteral("serial bus 2 mode 0");
    }

    void addCommands()
    {
        QFETCH(bool, proxy);
        QFETCH(bool, withPorts);
        QFETCH(int, command);
        QFETCH(QString, message);
        QFETCH(QString, dialog);
        testkit::TempProgramFolder home;
        StationHost host;
        connections::testing::FakeServices services;
        testkit::ScriptedPrompt prompts;
        host.proxy = proxy;
        host.config.Modify([withPorts](CCommConfig::Data &d) {
            setText(d.rtuSettings.comPort, withPorts ? "COM1" : "");
            setText(d.zp485Settings.comPort, withPorts ? "COM2" : "");
        });
        // The answer is queued before the frame exists, yet the first dispatch below must not use
        // it up. A row without a message queues nothing, and its list of shown messages must stay
        // empty.
        if (!message.isEmpty())
            prompts.expectMessage(message.toStdString(), PromptAnswer::Ok);

        // Without add dialogs the commands are off, and nothing is shown.
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.RegisterStationCommands();
        QVERIFY(!frame.CommandAction(command)->isEnabled());
        QVERIFY(!frame.DispatchCommand(command));
        QCOMPARE(prompts.prompts().size(), std::size_t(0));

        // Dialogs registered later turn them on at the next update.
        RecordingDialogs dialogs;
        // IsCommandEnabled already sees the new dialogs, while the QAction keeps its old state
        // until UpdateCommandStates copies the answer over. Checking the action before that call
        // would fail.
        QVERIFY(frame.IsCommandEnabled(command));
        frame.UpdateCommandStates();
        QVERIFY(frame.CommandAction(command)->isEnabled());
        // Dispatch reports true even when the command ends in a refusal message: it means that a
        // handler ran, not that a dialog opened. The two list comparisons tell those outcomes
        // apart.
        QVERIFY(frame.DispatchCommand(command));
        QCOMPARE(shown(prompts), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(dialogs.opened, dialog.isEmpty() ? QStringList() : QStringList{dialog});
        QVERIFY(prompts.failures().empty());
    }

    // "Add Drive" on a channel node opens the dialog of that node's bus.
    void addOnAChannelNodeTakesItsBus()
    {
        testkit::TempProgramFolder home;
        StationHost host;
        connections::testing::FakeServices services;
        testkit::ScriptedPrompt prompts;
        // Without a port the RTU step further down would end in the port message and open no
        // dialog.
        host.config.Modify([](CCommConfig::Data &d) { setText(d.rtuSettings.comPort, "COM1"); });
        RecordingDialogs dialogs;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.RegisterStationCommands();
        CExplorerPane *pane = frame.ExplorerPane();
        QVERIFY(pane);
        pane->RebuildTree();
        // The command is handled and returns true, but with no channel chosen it has no bus to
        // pick a dialog for.
        QVERIFY(frame.DispatchCommand(32880)); // no channel right-clicked yet: nothing
        QVERIFY(dialogs.opened.isEmpty());
        // Channel nodes appear with their stations; one per bus is enough.
        host.config.Modify([](CCommConfig::Data &d) {
            auto tcp = std::make_unique<connections::_S_TCP_STN>();
            setText(tcp->stationIp, "10.0.0.7");
            setText(tcp->stationName, "Pump");
            d.tcpStations.push_back(std::move(tcp));
            auto rtu = std::make_unique<connections::_S_SRL_STN>();
            rtu->busType = 1;
            rtu->stationNo = 4;
            setText(rtu->stationName, "Fan");
            d.rtuStations.push_back(std::move(rtu));
        });
        pane->RebuildTree();
        for (const QString &channel : {text(host, "Tree Title", "2"), text(host, "Tree Title", "3")}) {
            // MatchRecursive is needed to look below the top level, where findItems would
            // otherwise stop. Exactly one hit is required, so first() can't pick a wrong node.
            const auto items = pane->Tree()->findItems(channel, Qt::MatchExactly | Qt::MatchRecursive);
            QCOMPARE(items.size(), 1);
            // Making the node current, asking for the popup and then dispatching follows the order
            // of a right click. The popup entry has to be present and enabled, not just listed.
            pane->Tree()->setCurrentItem(items.first());
            bool offered = false;
            for (const auto &item : pane->PopupItems())
                offered = offered || (item.command == 32880 && item.enabled);
            QVERIFY(offered);
            QVERIFY(frame.DispatchCommand(32880));
        }
        // The order is that of the loop: the TCP channel first, then RTU.
        QCOMPARE(dialogs.opened, (QStringList{QStringLiteral("tcp"), QStringLiteral("serial bus 1 mode 0")}));
    }

    // The frame's explorer serves the program's hooks while the frame lives.
    void explorerHooksLiveWithTheFrame()
    {
        testkit::TempProgramFolder home;
        StationHost host;
        connections::testing::FakeServices services;
        const auto &hooks = corvane::shell::shellHooks();
        // Captures the hook table by reference, so each call reads the state of that moment. An
        // empty hook converts to false, which makes one list comparison cover all seven.
        auto hooksSet = [&hooks] {
            return QList<bool>{bool(hooks.rebuildTree),       bool(hooks.rebuildChannelNodes),
                               bool(hooks.refreshTree),       bool(hooks.selectStationNode),
                               bool(hooks.fillPageNodes),     bool(hooks.updateStationText),
                               bool(hooks.selectPageNode)};
        };
        {
            CMainFrame frame(testResources(), host);
            QVERIFY(frame.Create());
            frame.RegisterStationCommands();
        frame.RegisterStationCommands();
            QCOMPARE(frame.Pane(CMainFrame::IdExplorerPane)->widget(), frame.ExplorerPane());
            QCOMPARE(hooksSet(), QList<bool>(7, true));
            hooks.rebuildTree();
            host.config.Modify([](CCommConfig::Data &d) {
                auto tcp = std::make_unique<connections::_S_TCP_STN>();
                setText(tcp->stationIp, "10.0.0.7");
                setText(tcp->stationName, "Pump");
                d.tcpStations.push_back(std::move(tcp));
            });
            // Changing the configuration doesn't touch the tree by itself; the node appears after
            // the hook has rebuilt the channel.
            QVERIFY(!hasNode(frame, QStringLiteral("10.0.0.7_Pump")));
            hooks.rebuildChannelNodes(2);
            QVERIFY(hasNode(frame, QStringLiteral("10.0.0.7_Pump")));
            // The overview's pick selects the drive, which makes it current.
            QCOMPARE(hooks.selectStationNode(text(host, "Tree Title", "2"), QStringLiteral("10.0.0.7")), 0);
            QCOMPARE(frame.m_strCurStationKey, QStringLiteral("TCP_10.0.0.7"));
        }
        // The frame was destroyed at the end of the inner block, and its hooks must be empty by
        // now, or a later call would reach a dead explorer.
        QCOMPARE(hooksSet(), QList<bool>(7, false));
    }

    // A new display mode is stored and refills the views; the same one
    // changes nothing.
    void displayModeRefillsTheViews()
    {
        testkit::TempProgramFolder home;
        StationHost host;
        connections::testing::FakeServices services;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.RegisterStationCommands();
        RefillCount refills;
        // Reads the mode and the changed flag in a single Read, so the pair belongs to one state
        // of the configuration.
        auto mode = [&host] {
            return host.config.Read([](const CCommConfig::Data &d) {
                return std::pair(d.hzRpmMode, d.isChanged(CCommConfig::CommonChanged));
            });
        };
        frame.ApplyHzRpmMode(0);
        // The flag is still false although the StationHost constructor has already called Modify,
        // so Modify doesn't set it by itself.
        QCOMPARE(mode(), std::pair(0, false));
        QCOMPARE(refills.online + refills.userGroups, 0);
        frame.ApplyHzRpmMode(1);
        QCOMPARE(mode(), std::pair(1, true));
        QCOMPARE(refills.online, 1);
        QCOMPARE(refills.userGroups, 1);
        // Applying 1 a second time must leave the count at 1; a refill without a comparison of old
        // and new mode would make it 2.
        frame.ApplyHzRpmMode(1);
        QCOMPARE(refills.online, 1);
    }

    void deleteWithTheKeypadCurrentRemovesItsNodeWithoutAQuestion()
    {
        testkit::TempProgramFolder home;
        StationHost host;
        connections::testing::FakeServices services;
        testkit::ScriptedPrompt prompts;
        // Declared before the frame, so the provider is in place when AddKeypadNode asks for a
        // link and is removed after the frame has gone.
        TestKeypadLink link;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.RegisterStationCommands();
        CExplorerPane *pane = frame.ExplorerPane();
        pane->RebuildTree();
        QCOMPARE(pane->AddKeypadNode(), 0);
        // The connected flag and the current key are set by hand, because AddKeypadNode is called
        // directly here. The delete command must then reset the flag.
        frame.m_nKeypadConnected = 1;
        const QString keypad = text(host, "Tree Title", "8");
        QVERIFY(hasNode(frame, keypad));
        QVERIFY(link.open);
        frame.m_strCurStationKey = QStringLiteral("Keypad");

        // No answer is queued, so the empty prompt list afterwards proves that the keypad goes
        // without a question. Closing the channel is part of the same command.
        QVERIFY(frame.DispatchCommand(32881));
        QVERIFY(prompts.prompts().empty());
        QVERIFY(!hasNode(frame, keypad));
        QVERIFY(!link.open);
        QCOMPARE(frame.m_nKeypadConnected, 0);
    }

    // A drive that drivesim serves at 127.0.0.3, deleted from the frame:
    // Cancel keeps everything; OK removes the node, the configuration
    // record and the registry entry, closes the connection and leaves no
    // station current.
    void deleteARealDrive()
    {
        testkit::TempProgramFolder home;
        home.link("DataFile");
        corvane::drivesim::Simulator sim;
        const auto image = corvane::drivesim::loadStationImage(
            std::filesystem::path(std::getenv("CORVANE_SOURCE_DIR")) / "tools/models/RK4.json");
        // The port is given as 0, and the number the drive really uses is read back from port()
        // for the configuration record below.
        corvane::drivesim::Station &drive = sim.addTcp("127.0.0.3", 0, image);
        StationHost host;
        connections::testing::FakeServices services;
        services.SetModelName(11, "RK4");
        services.UseLanguage(&host.texts);
        testkit::ScriptedPrompt prompts;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.RegisterStationCommands();
        services.SetRegistry(&frame.Registry());
        frame.Registry().SetQuiet(true);
        host.config.Modify([&drive](CCommConfig::Data &d) {
            auto tcp = std::make_unique<connections::_S_TCP_STN>();
            setText(tcp->stationIp, "127.0.0.3");
            setText(tcp->stationName, "Pump");
            tcp->sockPort = drive.port();
            d.tcpStations.push_back(std::move(tcp));
        });
        // The station record must be in the configuration before this line, since starting the
        // drivers is what leads to the registry entry and the connection. Being declared last of
        // these objects, it closes the libraries while the frame, the host and the simulator still
        // exist.
        DriversUp drivers(host.config);
        QVERIFY(frame.Registry().Lookup("TCP_127.0.0.3"));
        // The connection is made in the background, so the check is retried for a while instead of
        // being done once.
        QTRY_VERIFY(drive.openConnections() > 0);

        // The tree as at start-up, and the overview open.
        host.views.SetMdiArea(frame.MdiArea());
        // A bare widget and a fill step that does nothing are enough here, because the test looks
        // at no more than the view's title.
        host.views.RegisterHooks(ViewKind::ConnectionInfo,
                                 {[] { return new QWidget; }, [](QWidget &, const auto &) { return 0; }});
        host.views.Show(ViewKind::ConnectionInfo, {});
        QWidget *overview = host.views.View(ViewKind::ConnectionInfo);
        QVERIFY(overview);
        QVERIFY(corvane::shell::shellHooks().rebuildTree);
        corvane::shell::shellHooks().rebuildTree();
        const QString node = QStringLiteral("127.0.0.3_Pump_RK4");
        QVERIFY(hasNode(frame, node));
        const QString tcp = text(host, "Tree Title", "2");
        QCOMPARE(frame.SetCurrentStation(tcp, QStringLiteral("127.0.0.3")),
                 tcp + QStringLiteral(" IP:127.0.0.3 MX-RK4 V1.02"));
        // The model's address base is 0x2000.
        QCOMPARE(frame.GetParmAddress(2, 10), 0x220A);
        QCOMPARE(frame.GetParmNumber(QStringLiteral("DRV"), QStringLiteral("12")), 112);

        // The pole counts re-read while the online view shows this drive in
        // rpm mode: refilled once they changed, not before. Only a drive
        // that answers the poll re-reads them.
        {
            // The monitor runs just until the drive's error state reads 0. It is stopped and
            // destroyed before the pole counts change, so the re-reads below come from the
            // dispatched command.
            connections::CThreadUpdateMonitoring monitor(frame.Registry());
            monitor.HandleMessage(connections::CThreadUpdateMonitoring::StartMonitoringMessage);
            QTRY_COMPARE(frame.Registry().GetCommError("TCP_127.0.0.3", nullptr), 0);
            monitor.HandleMessage(connections::CThreadUpdateMonitoring::StopMonitoringMessage);
        }
        RefillCount refills;
        // The refill depends on this key matching the drive whose poles changed; a view that shows
        // another station wouldn't need one.
        refills.onlineKey = QStringLiteral("TCP_127.0.0.3");
        const auto record = frame.Registry().Lookup("TCP_127.0.0.3");
        const int poles = record->GetMotor1Poles();
        host.config.Modify([](CCommConfig::Data &d) { d.hzRpmMode = 1; });
        QVERIFY(frame.DispatchCommand(32975));
        QCOMPARE(refills.online, 0);
        // One register holds both counts, the first motor's in the low six bits and the second's
        // above them. With 4 poles each, the new value would be 6 | (4 << 6) = 262. Keeping the
        // second count as it was makes the first the sole change.
        drive.set(0x307, (poles + 2) | (record->GetMotor2Poles() << 6));
        QVERIFY(frame.DispatchCommand(32975));
        QCOMPARE(record->GetMotor1Poles(), poles + 2);
        QCOMPARE(refills.online, 1);
        // In Hz mode a change refills nothing.
        host.config.Modify([](CCommConfig::Data &d) { d.hzRpmMode = 0; });
        drive.set(0x307, poles | (record->GetMotor2Poles() << 6));
        // The record takes the new count in Hz mode as well, so the unchanged refill count isn't
        // due to a skipped read.
        QVERIFY(frame.DispatchCommand(32975));
        QCOMPARE(record->GetMotor1Poles(), poles);
        QCOMPARE(refills.online, 1);

        const QString question = QStringLiteral("TYPE : Modbus-TCP\nIP : 127.0.0.3\nDelete Station?");
        // The expectation names just the last line of the question; the comparison with shown()
        // checks the full text.
        prompts.expectMessage("Delete Station?", PromptAnswer::Cancel);
        QVERIFY(frame.DispatchCommand(32881));
        QCOMPARE(shown(prompts), QStringList{question});
        QVERIFY(hasNode(frame, node));
        QVERIFY(host.config.IsTcpStationListed(0, "127.0.0.3"));
        QVERIFY(frame.Registry().Lookup("TCP_127.0.0.3"));
        QVERIFY(drive.openConnections() > 0);
        QCOMPARE(frame.m_strCurStationKey, QStringLiteral("TCP_127.0.0.3"));

        prompts.expectMessage("Delete Station?", PromptAnswer::Ok);
        QVERIFY(frame.DispatchCommand(32881));
        QCOMPARE(shown(prompts), (QStringList{question, question}));
        QVERIFY(!hasNode(frame, node));
        QVERIFY(!hasNode(frame, tcp)); // its channel had no other drive
        QVERIFY(!host.config.IsTcpStationListed(0, "127.0.0.3"));
        QVERIFY(!frame.Registry().Lookup("TCP_127.0.0.3"));
        // The drive notices the closed connection a little later, hence the retry.
        QTRY_COMPARE(drive.openConnections(), 0);
        QVERIFY(frame.m_strCurStationKey.isEmpty());
        QCOMPARE(overview->windowTitle(), text(host, "Tree Title", "1"));
        QVERIFY(prompts.failures().empty());
    }

    void deleteQuestionNamesTheCurrentStation_data()
    {
        QTest::addColumn<int>("bus");
        QTest::addColumn<QString>("question");
        QTest::newRow("tcp") << 0 << QStringLiteral("TYPE : Modbus-TCP\nIP : 10.0.0.7\nDelete Station?");
        QTest::newRow("rtu") << 1 << QStringLiteral("TYPE : Modbus-RTU\nNo. : 5\nDelete Station?");
        QTest::newRow("zp485") << 2 << QStringLiteral("TYPE : ZP485\nNo. : 5\nDelete Station?");
    }

    // Cancel: the question is asked and nothing changes.
    void deleteQuestionNamesTheCurrentStation()
    {
        QFETCH(int, bus);
        QFETCH(QString, question);
        testkit::TempProgramFolder home;
        StationHost host;
        connections::testing::FakeServices services;
        testkit::ScriptedPrompt prompts;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.RegisterStationCommands();
        // The frame's fields are set directly, so no channel or drive is needed. Both an address
        // and a station number are filled in for each row, which shows that the bus type alone
        // decides which one the question names. The key matches no station, so the text can't have
        // come from it.
        frame.m_nCurBusType = bus;
        frame.m_strCurIp = QStringLiteral("10.0.0.7");
        frame.m_nCurStationNo = 5;
        frame.m_strCurStationKey = QStringLiteral("some key");
        prompts.expectMessage("Delete Station?", PromptAnswer::Cancel);
        frame.OnDeleteStation();
        QCOMPARE(shown(prompts), QStringList{question});
        QCOMPARE(prompts.prompts().at(0).buttons, corvane::PromptButtons::OkCancel);
        QCOMPARE(frame.m_strCurStationKey, QStringLiteral("some key"));
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(FrameStationsTest)
#include "shell_frame_stations_test.moc"
