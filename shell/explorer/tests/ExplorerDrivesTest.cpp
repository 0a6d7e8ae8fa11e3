// The explorer tree over drives that drivesim serves in the test process,
// connected at start-up through the real driver libraries: Modbus TCP at
// 127.0.0.2 (RK4 1.00 with application App1), 127.0.0.3 (TEV) and
// 127.0.0.4 (SEQ); Modbus RTU slaves 2, 5 and 10 (RK4 1.03) on one
// pseudo-terminal named COM1; and a fifth station at 127.0.0.5 that nothing
// serves.
#include "ExplorerTestHost.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <cstdlib>

using namespace explorer_test;
using corvane::explorer::CExplorerPane;

namespace {

// Node texts of the test language. Paths are looked up by exact text, so these must stay equal to
// the texts the test host loads.
const QString kPlant = "Plant", kDrives = "All Drives", kTcp = "Net Bus", kRtu = "Serial Bus",
              kKeypad = "Hand Keypad";
const QString kGroups = "Param Groups", kPages = "App Pages";

// The folder the drive models are read from. With CORVANE_SOURCE_DIR unset it is the working
// directory, so the test must then be started from the source root.
std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

} // namespace

// One simulator serves all cases; configuration, host, prompts and pane are made anew by start(),
// which a case calls first, and taken down by cleanup().
class ExplorerDrivesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void startUpTreeHoldsTheConnectedDrives();
    void deleteDriveAnsweredOkRemovesIt();
    void deleteDriveAnsweredCancelKeepsIt();
    void deleteWithTheKeypadCurrentAsksNothing();
    void rightClickMakesTheDriveCurrent();
    void screenshotOfTheStartUpTree();

private:
    void start();
    QTreeWidgetItem *at(const QStringList &path) { return nodeAt(pane->Tree(), path); }

    // Owned here by raw pointer: created in initTestCase(), deleted in cleanupTestCase().
    corvane::drivesim::Simulator *sim = nullptr;
    // Points into sim and is not owned. Kept so that the delete case can watch the drive's
    // connections being closed.
    corvane::drivesim::Station *clock = nullptr;
    // Declared before the pane, which holds a reference to it and has to go first.
    std::unique_ptr<TestHost> host;
    std::unique_ptr<CExplorerPane> pane;
    std::unique_ptr<testkit::ScriptedPrompt> prompts;
    // True from InitDrivers() until cleanup(), which must stop the drivers only when they were
    // started.
    bool started = false;
};

// Sets up what the cases share: the simulated drives and a configuration file naming them, kept
// under another name so that start() can copy it afresh.
void ExplorerDrivesTest::initTestCase()
{
    testkit::TempProgramFolder &home = programFolder();
    const auto models = sourceDir() / "tools/models";
    const auto rk4 = drivesim::loadStationImage(models / "RK4.json", "1.00");
    const auto rk4New = drivesim::loadStationImage(models / "RK4.json", "1.03");
    const auto tev = drivesim::loadStationImage(models / "TEV.json");
    const auto seq = drivesim::loadStationImage(models / "SEQ.json");
    // No thread runs yet: the serial port can be named now.
    ::setenv("CORVANE_COM1", (home.path() / "COM1").c_str(), 1);
    sim = new drivesim::Simulator;
    const auto &pump = sim->addTcp("127.0.0.2", 0, rk4);
    // The port given is 0; the one to connect to is read back with port() when the station section
    // is written below.
    clock = &sim->addTcp("127.0.0.3", 0, tev);
    const auto &steps = sim->addTcp("127.0.0.4", 0, seq);
    auto &link = sim->addRtuLink(home.path() / "COM1");
    for (int slave : {2, 5, 10})
        sim->addRtuSlave(link, slave, rk4New);

    // COMM_MODE 17 is 0x011, one bit for Modbus TCP and one for Modbus RTU. TOT_COUNT has to agree
    // with the number of station sections appended below.
    std::string ini =
        "[COMMON_CONFIG]\nCOMM_MODE=17\n"
        "[COMM_CONFIG_TCP]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\n"
        "[COMM_CONFIG_RTU]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\nCOM_PORT=COM1\n"
        "BAUD_RATE=38400\n"
        "[TCP_STATIONS]\nTOT_COUNT=4\n";
    // Appends the section of station i, counted from 0. An empty app leaves the station without an
    // application and so without pages.
    const auto tcp = [&](int i, const char *name, const char *ip, int port, const char *model,
                         const char *app) {
        ini += "[TCP_Station_" + std::to_string(i) + "]\nStatin_Name=" + name + "\nStatin_IP=" +
               ip + "\nSockPort=" + std::to_string(port) + "\nModel_Name=" + model +
               "\nDataFile_Ver=1.00\nCode_Ver=1.00\nApplicationName=" + app + "\n";
    };
    tcp(0, "Pump", "127.0.0.2", pump.port(), "RK4", "App1");
    tcp(1, "Clock", "127.0.0.3", clock->port(), "TEV", "");
    tcp(2, "Steps", "127.0.0.4", steps.port(), "SEQ", "");
    // Nothing listens at this address, so the connect fails while the station stays in the
    // configuration.
    tcp(3, "Ghost", "127.0.0.5", 1, "RK4", "");
    ini += "[RTU_STATIONS]\nTOT_COUNT=3\n";
    int i = 0;
    // Listed as 10, 2, 5 on purpose: the tree has to show 2, 5, 10, which neither file order nor
    // text order would give.
    for (int slave : {10, 2, 5}) {
        ini += "[RTU_Station_" + std::to_string(i++) + "]\nStatin_Name=Belt" +
               std::to_string(slave) + "\nStatin_No=" + std::to_string(slave) +
               "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\n";
    }
    // Kept apart from hxConfig.ini, so that a case which deletes a station leaves the next one its
    // full list.
    home.write("hxConfig.ini.start", ini);
}

void ExplorerDrivesTest::cleanupTestCase()
{
    delete sim;
    sim = nullptr;
}

// A failed check in init() makes Qt Test skip the case, so none runs without the simulator.
void ExplorerDrivesTest::init()
{
    QVERIFY(sim);
}

// Runs after a failed case too. The pane goes first because it refers to the host, and the drivers
// stop while the host that holds their configuration still exists.
void ExplorerDrivesTest::cleanup()
{
    pane.reset();
    if (started)
        host->config.ExitDrivers();
    started = false;
    host.reset();
    prompts.reset();
}

// The program's start-up: the configuration loaded, the drives connected,
// the tree built.
void ExplorerDrivesTest::start()
{
    testkit::TempProgramFolder &home = programFolder();
    std::filesystem::copy_file(home.path() / "hxConfig.ini.start", home.path() / "hxConfig.ini",
                               std::filesystem::copy_options::overwrite_existing);
    // In place before the drivers connect, so that a question asked during start-up is recorded as
    // well.
    prompts = std::make_unique<testkit::ScriptedPrompt>();
    host = std::make_unique<TestHost>();
    host->registry.SetQuiet(true);
    QCOMPARE(host->config.LoadConfig(), 0);
    host->config.InitDrivers();
    started = true;
    pane = std::make_unique<CExplorerPane>(*host);
    // The frame's Delete Drive: asks, deletes, rebuilds the channel.
    host->handlers[CExplorerPane::IdDeleteStation] = [this] {
        const corvane::explorer::CurrentStation s = host->current;
        // The keypad is no configured station: its node is removed, which closes the link, and the
        // handler returns before any question.
        if (s.key == "Keypad") {
            host->keypadConnected = false;
            pane->RemoveKeypadNode();
            return;
        }
        const QString text = QStringLiteral("TYPE : Modbus-TCP\nIP : %1\nDelete Station?").arg(s.ip);
        // Any answer but OK leaves configuration, tree and current station as they were.
        if (corvane::connections::askUser(text.toStdString(), PromptButtons::OkCancel,
                                          PromptIcon::Warning) != PromptAnswer::Ok)
            return;
        if (host->config.DeleteTcpStation(0, s.ip.toStdString()) != 0)
            return;
        // The nodes are made from the station list, so the station must be deleted from it before
        // this rebuild of the Modbus TCP channel.
        pane->RebuildChannelNodes(2);
        host->current.key.clear();
    };
    // Built after the connect, because the group folders are filled from the data files of
    // registered drives.
    pane->RebuildTree();
}

void ExplorerDrivesTest::startUpTreeHoldsTheConnectedDrives()
{
    start();
    QCOMPARE(childTexts(at({kPlant, kDrives})), (QStringList{kTcp, kRtu}));
    // The unserved station failed its connect: listed, not connected.
    QCOMPARE(childTexts(at({kPlant, kDrives, kTcp})),
             (QStringList{"127.0.0.2_Pump_RK4", "127.0.0.3_Clock_TEV", "127.0.0.4_Steps_SEQ",
                          "127.0.0.5_Ghost_RK4"}));
    QCOMPARE(host->registry.Lookup("TCP_127.0.0.5"), nullptr);
    QCOMPARE(childTexts(at({kPlant, kDrives, kRtu})),
             (QStringList{"2_Belt2_RK4", "5_Belt5_RK4", "10_Belt10_RK4"}));
    // Groups from each drive's data file.
    QCOMPARE(childTexts(at({kPlant, kDrives, kTcp, "127.0.0.2_Pump_RK4", kGroups})).first(),
             QString("DRV"));
    // M2 is absent from the RK4 1.00 data file, so finding it shows that this drive got the groups
    // of its own version.
    QCOMPARE(childTexts(at({kPlant, kDrives, kRtu, "5_Belt5_RK4", kGroups})).last(), QString("M2"));
    QVERIFY(childTexts(at({kPlant, kDrives, kTcp, "127.0.0.4_Steps_SEQ", kGroups})).contains("USS"));
    QCOMPARE(childTexts(at({kPlant, kDrives, kTcp, "127.0.0.2_Pump_RK4", kPages})),
             (QStringList{"Page2.drw", "main.drw"}));
    QCOMPARE(childTexts(at({kPlant, kDrives, kTcp, "127.0.0.3_Clock_TEV"})).last(),
             QString("Timer Events"));
    QCOMPARE(childTexts(at({kPlant, kDrives, kTcp, "127.0.0.4_Steps_SEQ"})).last(),
             QString("Step Sequence"));
    QVERIFY(prompts->failures().empty());
}

void ExplorerDrivesTest::deleteDriveAnsweredOkRemovesIt()
{
    start();
    QTreeWidgetItem *drive = at({kPlant, kDrives, kTcp, "127.0.0.3_Clock_TEV"});
    QVERIFY(drive);
    // Checked beforehand, so that the count of 0 at the end proves a connection was closed.
    QVERIFY(clock->openConnections() > 0);
    // Selecting the node makes the drive current, and the delete handler takes its address from
    // the current station.
    pane->Tree()->setCurrentItem(drive);
    QCOMPARE(host->current.key, QString("TCP_127.0.0.3"));
    // Must be scripted before the command, which asks its question before it returns. The text is
    // a part of the whole message.
    prompts->expectMessage("IP : 127.0.0.3", PromptAnswer::Ok);
    pane->PopupItems();
    pane->OnPopupCommand(CExplorerPane::IdDeleteStation);
    QVERIFY(prompts->failures().empty());
    QCOMPARE(prompts->pending(), std::size_t(0));
    QCOMPARE(childTexts(at({kPlant, kDrives, kTcp})),
             (QStringList{"127.0.0.2_Pump_RK4", "127.0.0.4_Steps_SEQ", "127.0.0.5_Ghost_RK4"}));
    QVERIFY(!host->config.IsTcpStationListed(0, "127.0.0.3"));
    QCOMPARE(host->registry.Lookup("TCP_127.0.0.3"), nullptr);
    // Polled, since the simulator may notice the closed connection a little later.
    QTRY_COMPARE(clock->openConnections(), 0);
    QCOMPARE(host->current.key, QString());
}

void ExplorerDrivesTest::deleteDriveAnsweredCancelKeepsIt()
{
    start();
    pane->Tree()->setCurrentItem(at({kPlant, kDrives, kTcp, "127.0.0.3_Clock_TEV"}));
    prompts->expectMessage("IP : 127.0.0.3", PromptAnswer::Cancel);
    pane->PopupItems();
    pane->OnPopupCommand(CExplorerPane::IdDeleteStation);
    QVERIFY(prompts->failures().empty());
    QVERIFY(at({kPlant, kDrives, kTcp, "127.0.0.3_Clock_TEV"}));
    QVERIFY(host->config.IsTcpStationListed(0, "127.0.0.3"));
    QVERIFY(host->registry.Lookup("TCP_127.0.0.3"));
    QCOMPARE(host->current.key, QString("TCP_127.0.0.3"));
}

void ExplorerDrivesTest::deleteWithTheKeypadCurrentAsksNothing()
{
    start();
    TestKeypadLink link;
    // The keypad borrows the parameter groups of the connected pump.
    link.spec = host->registry.Lookup("TCP_127.0.0.2")->GetParaSpec();
    corvane::explorer::SetKeypadLinkProvider([&link] { return &link; });
    QCOMPARE(pane->AddKeypadNode(), 0);
    host->keypadConnected = true;
    QCOMPARE(host->current.key, QString("Keypad"));
    pane->PopupItems();
    pane->OnPopupCommand(CExplorerPane::IdDeleteStation);
    // Cleared after the command, which closes the link through the provider, and before the
    // captured local goes out of scope.
    corvane::explorer::SetKeypadLinkProvider({});
    QVERIFY(prompts->prompts().empty());
    QVERIFY(!at({kPlant, kDrives, kKeypad}));
    QVERIFY(!link.open);
}

void ExplorerDrivesTest::rightClickMakesTheDriveCurrent()
{
    start();
    QTreeWidgetItem *drive = at({kPlant, kDrives, kRtu, "10_Belt10_RK4"});
    QVERIFY(drive);
    pane->resize(400, 900);
    pane->show();
    pane->Tree()->scrollToItem(drive);
    // In viewport coordinates, which is why OnRClick also gets the mapped global position for the
    // menu.
    const QPoint pos = pane->Tree()->visualItemRect(drive).center();
    // OnRClick blocks while its menu is open. The timer fires inside the menu's own event loop and
    // closes it, so that the call returns.
    QTimer::singleShot(0, [] {
        if (QWidget *menu = QApplication::activePopupWidget())
            menu->close();
    });
    pane->OnRClick(pos, pane->Tree()->viewport()->mapToGlobal(pos));
    QCOMPARE(host->current.key, QString("RTU_10"));
    // The title shows the data file version, 1.02, not the code version, 1.03.
    QCOMPARE(host->title, kRtu + " Addr:10 MX-RK4 V1.02");
}

// A picture of the tree after start-up with the program's English texts,
// every node expanded, written to CORVANE_SCREENSHOT_DIR for a person to
// look at.
void ExplorerDrivesTest::screenshotOfTheStartUpTree()
{
    programFolder().copy("Lang/English.ini");
    start();
    host->LoadTexts("English.ini");
    // Existing nodes keep the texts they were built with, so loading a language needs a rebuild to
    // show.
    pane->RebuildTree();
    QVERIFY(nodeAt(pane->Tree(), {"Workspace", "Drives", "Modbus-TCP", "127.0.0.2_Pump_RK4"}));
    pane->Tree()->expandAll();
    pane->resize(320, 1400);
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QVERIFY(QDir().mkpath(dir));
    const QString file = QDir(dir).filePath(QStringLiteral("explorer_tree.png"));
    QVERIFY(pane->grab().save(file));
    QVERIFY(QFileInfo(file).size() > 0);
}

QTEST_MAIN(ExplorerDrivesTest)
#include "ExplorerDrivesTest.moc"
