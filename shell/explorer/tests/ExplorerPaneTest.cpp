// The explorer tree on its test host: building, node texts and images,
// selection, pop-up menus, double-click and drop.
#include "ExplorerTestHost.h"

#include "corvane/parm/ParmServices.h"
#include "corvane/shell/ShellHooks.h"

#include <QApplication>
#include <QTimer>

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace explorer_test;
using corvane::explorer::CExplorerPane;
using corvane::connections::BusRtu;
using corvane::connections::BusZp485;

namespace {

// Texts of the test language by which nodes are found. They are compared exactly, so a text
// changed there has to be changed here too.
const QString kPlant = "Plant", kDrives = "All Drives", kTcp = "Net Bus", kRtu = "Serial Bus",
              kFiles = "Open Files", kKeypad = "Hand Keypad";
const QString kPages = "App Pages", kGroups = "Param Groups", kUser = "My Groups";

// RK4 1.00's groups in data-file order (it has no M2); MAK (position 0) is
// maker-only.
const QStringList kRk4Groups = {"DRV", "BAS", "ADV", "CON", "IN", "OUT",
                                "COM", "APP", "AUT", "APO", "PRT"};

// A fresh host and pane for one case. The pane refers to the host, so the host is declared first
// and destroyed last. Registrations are shared by the whole process; the destructor's body clears
// them before the members go, so the pane is destroyed with no store, link or runner registered.
struct Fixture {
    TestHost host;
    CExplorerPane pane{host};
    // Starts from "no store", so that user-group folders stay empty unless the case registers its
    // own.
    Fixture() { corvane::explorer::SetUserGroupStore(nullptr); }
    ~Fixture()
    {
        corvane::explorer::SetUserGroupStore(nullptr);
        corvane::explorer::SetKeypadLinkProvider({});
        corvane::explorer::SetReadJobRunner({});
    }
    QTreeWidget *tree() { return pane.Tree(); }
    QTreeWidgetItem *at(const QStringList &path) { return nodeAt(tree(), path); }
    QTreeWidgetItem *drives() { return at({kPlant, kDrives}); }
    // Selects a node as a user would and lets the pane handle it. False when the path does not
    // exist or when the selection ended up elsewhere.
    bool select(const QStringList &path)
    {
        QTreeWidgetItem *node = at(path);
        if (!node)
            return false;
        // Away first, so that selecting the current node runs its handling.
        if (tree()->currentItem() == node)
            tree()->setCurrentItem(nullptr);
        // Cleared after the step away, so that the list afterwards holds just the Show calls
        // caused by this selection.
        host.shows.clear();
        tree()->setCurrentItem(node);
        return tree()->currentItem() == node;
    }
};

} // namespace

// Holds no state: each case makes its own Fixture or host. A slot with a partner named "_data"
// runs once for each row that the partner adds.
class ExplorerPaneTest : public QObject
{
    Q_OBJECT

private slots:
    void buildingTable_data();
    void buildingTable();
    void fixedNodesAndRebuildSelection();
    void pagesGroupsAndMakerFlag();
    void channelRebuildsKeepTheirPlace();
    void channelRebuildFollowsTheCurrentStation_data();
    void channelRebuildFollowsTheCurrentStation();
    void userGroupsFollowTheirOwnDrive();
    void languageTexts();
    void parameterFileNodes();
    void keypadNode();
    void stationTextAndPageRefill();
    void selectionTable_data();
    void selectionTable();
    void popupTable_data();
    void popupTable();
    void popupCommandsGoThroughTheDispatch();
    void doubleClickTable_data();
    void doubleClickTable();
    void dropRowsToNumbers_data();
    void dropRowsToNumbers();
    void dropTargets();
    void selectStationNodeNeedsTheWholeAddress();
    void rebuildFromTheSelectionHandlerWaits();
};

// ---- Building ----

void ExplorerPaneTest::buildingTable_data()
{
    // "setup" picks the stations in the test's switch. An expected line is the node text, "#" and
    // the image index, with one leading space for each level below the channel.
    QTest::addColumn<int>("setup");
    QTest::addColumn<QStringList>("expected");
    // The stations are added as A 5, B 2, C 10, D 5. Numbers sort as numbers, so 10 comes last,
    // and among equal numbers the later one, D, goes in front of A.
    QTest::newRow("rtu by number, a second 5 before the first")
        << 0
        << QStringList{kRtu + "#3", " 2_B_RK4#12", " 5_D_RK4#12", " 5_A_RK4#12", " 10_C_RK4#12"};
    // Addresses compare as text: after "10.0.0." the character "1" sorts before "9".
    QTest::newRow("tcp as text: .10 before .9")
        << 1 << QStringList{kTcp + "#2", " 10.0.0.10_Y_RK4#12", " 10.0.0.9_X_RK4#12"};
    // Setup 2 has no case in the switch and adds nothing. A channel without stations gets no node,
    // so even the channel lines are absent.
    QTest::newRow("no stations, no channel") << 2 << QStringList{};
    QTest::newRow("zp485 stations never show") << 3 << QStringList{};
    // The RTU station is added first, which shows that the channel order does not depend on the
    // order of adding.
    QTest::newRow("tcp channel before rtu")
        << 4 << QStringList{kTcp + "#2", " 10.0.0.1_T_RK4#12", kRtu + "#3", " 7_R_RK4#12"};
}

void ExplorerPaneTest::buildingTable()
{
    QFETCH(int, setup);
    QFETCH(QStringList, expected);
    Fixture f;
    switch (setup) {
    case 0:
        // The order of this list matters for the two stations numbered 5.
        for (auto [n, name] : {std::pair{5, "A"}, {2, "B"}, {10, "C"}, {5, "D"}})
            f.host.addSerial(BusRtu, n, name);
        break;
    case 1:
        f.host.addTcp("10.0.0.9", "X");
        f.host.addTcp("10.0.0.10", "Y");
        break;
    case 3:
        f.host.addSerial(BusZp485, 3, "Z");
        // Turns on the ZP485 bit as well, so the station's absence from the tree cannot come from
        // a disabled bus.
        f.host.config.Modify([](CCommConfig::Data &d) { d.commMode = 0x111; });
        break;
    case 4:
        f.host.addSerial(BusRtu, 7, "R");
        f.host.addTcp("10.0.0.1", "T");
        break;
    default:
        break;
    }
    f.pane.RebuildTree();
    // Two levels, channels and drives; the folders inside the drives are left out.
    QCOMPARE(dump(f.pane, f.drives(), 2), expected);
}

void ExplorerPaneTest::fixedNodesAndRebuildSelection()
{
    Fixture f;
    // Neither drive is registered, so their group folders stay empty. The two models differ in
    // their last node, one with the time-event editor and the other with the user-sequence editor.
    f.host.addTcp("127.0.0.3", "Clock", "TEV");
    f.host.addTcp("127.0.0.4", "Steps", "SEQ");
    f.pane.RebuildTree();
    // Leading spaces give the depth and "#n" the image index. This fixes the order of all nodes as
    // well as their texts and images.
    const QStringList expected = {
        kPlant + "#0",
        " " + kDrives + "#1",
        "  " + kTcp + "#2",
        "   127.0.0.3_Clock_TEV#12",
        "    " + kPages + "#5",
        "    " + kGroups + "#6",
        "    " + kUser + "#7",
        "    Timer Events#15",
        "   127.0.0.4_Steps_SEQ#12",
        "    " + kPages + "#5",
        "    " + kGroups + "#6",
        "    " + kUser + "#7",
        "    Step Sequence#16",
        " " + kFiles + "#8",
        " Events Pane#9",
        " Trips Pane#10",
        " Results Pane#11",
    };
    QStringList all;
    // dump() lists just the nodes below the one it is given, so the root's line is added by hand
    // and the others move one level in.
    all << kPlant + "#" + QString::number(f.pane.NodeImage(f.tree()->topLevelItem(0)));
    for (const QString &line : dump(f.pane, f.tree()->topLevelItem(0)))
        all << " " + line;
    QCOMPARE(all, expected);
    QVERIFY(f.tree()->topLevelItem(0)->font(0).bold());
    QCOMPARE(f.tree()->topLevelItem(0)->foreground(0).color(), QColor(0, 0, 255));
    // A rebuild ends by selecting the drives node, with its handling.
    QCOMPARE(f.tree()->currentItem(), f.drives());
    // Exactly one call: clearing and refilling the tree must not open views for nodes that become
    // current on the way.
    QCOMPARE(f.host.shows, QStringList{"ConnectionInfo(0,)"});
    QCOMPARE(f.host.title, QString("Corvane"));
    QVERIFY(!f.tree()->expandsOnDoubleClick());
    QVERIFY(f.tree()->isHeaderHidden());
}

void ExplorerPaneTest::pagesGroupsAndMakerFlag()
{
    Fixture f;
    // Two drives of the same model and version. Only the first has an application and a registered
    // record, so the second shows what remains without them.
    f.host.addTcp("127.0.0.2", "Pump_1", "RK4", "1.00", "App1");
    f.host.addTcp("127.0.0.6", "Fan", "RK4", "1.00", "");
    // The groups come from the record's data file, so registration has to come before the rebuild.
    QVERIFY(f.host.registerDrive("TCP_127.0.0.2", "RK4", "1.00", "1.00"));
    f.pane.RebuildTree();
    const QString pump = "127.0.0.2_Pump_1_RK4", fan = "127.0.0.6_Fan_RK4";
    // "Main.drw" is the folder itself; "main.drw" is another page; the
    // text file and the subfolder are no pages.
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kTcp, pump, kPages})),
             (QStringList{"Page2.drw", "main.drw"}));
    QCOMPARE(f.pane.NodeImage(f.at({kPlant, kDrives, kTcp, pump, kPages, "main.drw"})), 5);
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kTcp, fan, kPages})), QStringList{});
    // Groups from the registered drive's data file, MAK hidden; the
    // unregistered drive has none.
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kTcp, pump, kGroups})), kRk4Groups);
    QCOMPARE(f.pane.NodeImage(f.at({kPlant, kDrives, kTcp, pump, kGroups, "DRV"})), 13);
    // An empty folder is still a folder: the drive is listed even though no group is known for it.
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kTcp, fan, kGroups})), QStringList{});
    // A station name with "_" still decodes by the first "_".
    QVERIFY(f.select({kPlant, kDrives, kTcp, pump}));
    QCOMPARE(f.host.current.key, QString("TCP_127.0.0.2"));
    QCOMPARE(f.host.current.ip, QString("127.0.0.2"));

    f.host.maker = true;
    // The flag is read while group nodes are inserted, so changing it leaves the present nodes
    // alone until the refresh below.
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kTcp, pump, kGroups})), kRk4Groups);
    f.pane.RefreshTree();
    // MAK is position 0 of the data file and therefore comes first once it is visible.
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kTcp, pump, kGroups})),
             QStringList{"MAK"} + kRk4Groups);
}

void ExplorerPaneTest::channelRebuildsKeepTheirPlace()
{
    Fixture f;
    f.host.addSerial(BusRtu, 2, "R");
    f.pane.RebuildTree();
    // With no TCP station there is no TCP channel node at this point, so the next rebuild has to
    // create one and put it in front of the RTU channel.
    QCOMPARE(childTexts(f.drives()), QStringList{kRtu});
    f.host.addTcp("10.0.0.1", "T");
    f.pane.RebuildChannelNodes(2);
    QCOMPARE(childTexts(f.drives()), (QStringList{kTcp, kRtu}));
    f.host.addSerial(BusRtu, 1, "S");
    // Rebuilding the second channel must leave it behind the first, and must sort the new station
    // 1 before 2.
    f.pane.RebuildChannelNodes(3);
    QCOMPARE(childTexts(f.drives()), (QStringList{kTcp, kRtu}));
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kRtu})), (QStringList{"1_S_RK4", "2_R_RK4"}));
    f.host.config.Modify([](CCommConfig::Data &d) { d.tcpStations.clear(); });
    // With its last station gone, the channel node disappears too.
    f.pane.RebuildChannelNodes(2);
    f.pane.RebuildChannelNodes(4); // only expands
    QCOMPARE(childTexts(f.drives()), QStringList{kRtu});
}

// What happens to the configuration before a channel rebuild.
enum StationChange { AddTcp, RemoveA, RenameA, AddRtu };

void ExplorerPaneTest::channelRebuildFollowsTheCurrentStation_data()
{
    // A row selects a node, changes the configuration, rebuilds the channels of "kind" and states
    // what is selected and current afterwards. An empty "selectedAfter" means the drives node
    // itself.
    QTest::addColumn<QStringList>("selected"); // below the drives node
    QTest::addColumn<QString>("current");      // current key, when not the selection's
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("selectedAfter");
    QTest::addColumn<QString>("currentAfter");
    QTest::addColumn<QStringList>("shows"); // selection handling run by the rebuild

    const QString a = "10.0.0.1_A_RK4", r = "2_R_RK4";
    const QStringList none;
    // The drive's item is replaced by a new one, yet no view may open again: the selection is put
    // back without running its handling.
    QTest::newRow("drive kept, another added")
        << QStringList{kTcp, a} << QString() << int(AddTcp) << 2 << QStringList{kTcp, a}
        << "TCP_10.0.0.1" << none;
    // Kind 0 replaces both channels, so the selected folder has to be found again inside the new
    // drive node.
    QTest::newRow("folder of a kept drive, all channels")
        << QStringList{kTcp, a, kGroups} << QString() << int(AddRtu) << 0
        << QStringList{kTcp, a, kGroups} << "TCP_10.0.0.1" << none;
    // The node text changes with the name, but the key is made from the address, so the drive is
    // still recognised and its folder selected again.
    QTest::newRow("renamed drive")
        << QStringList{kTcp, a, kPages} << QString() << int(RenameA) << 2
        << QStringList{kTcp, "10.0.0.1_Pump_RK4", kPages} << "TCP_10.0.0.1" << none;
    // The selected node lies in a channel that is not rebuilt, so its selection has to survive
    // untouched.
    QTest::newRow("other channel rebuilt") << QStringList{kRtu, r} << QString() << int(AddTcp) << 2
                                           << QStringList{kRtu, r} << "RTU_2" << none;
    // A channel node makes no station current, so the selection has to be restored by the channel
    // alone.
    QTest::newRow("channel node selected") << QStringList{kTcp} << QString() << int(AddTcp) << 2
                                           << QStringList{kTcp} << QString() << none;
    // With nothing left to return to, the drives node is selected with its normal handling, hence
    // the one ConnectionInfo call.
    QTest::newRow("selected drive gone")
        << QStringList{kTcp, a} << QString() << int(RemoveA) << 2 << QStringList{}
        << QString() << QStringList{"ConnectionInfo(0,)"};
    QTest::newRow("folder of a gone drive, all channels")
        << QStringList{kTcp, a, kPages} << QString() << int(RemoveA) << 0 << QStringList{}
        << QString() << QStringList{"ConnectionInfo(0,)"};
    // The overview made the drive current while the tree shows another.
    QTest::newRow("current drive gone, selection elsewhere")
        << QStringList{kRtu, r} << "TCP_10.0.0.1" << int(RemoveA) << 2 << QStringList{kRtu, r}
        << QString() << none;
    // The current drive's node is rebuilt, but the tree had another drive selected; the selection
    // must not jump to the current one.
    QTest::newRow("current drive kept, selection elsewhere")
        << QStringList{kRtu, r} << "TCP_10.0.0.1" << int(AddTcp) << 2 << QStringList{kRtu, r}
        << "TCP_10.0.0.1" << none;
}

// After a rebuild the current drive's node is selected again, or the
// drive stops being current when it is no longer listed.
void ExplorerPaneTest::channelRebuildFollowsTheCurrentStation()
{
    QFETCH(QStringList, selected);
    QFETCH(QString, current);
    QFETCH(int, change);
    QFETCH(int, kind);
    QFETCH(QStringList, selectedAfter);
    QFETCH(QString, currentAfter);
    QFETCH(QStringList, shows);
    Fixture f;
    f.host.addTcp("10.0.0.1", "A");
    f.host.addTcp("10.0.0.2", "B");
    f.host.addSerial(BusRtu, 2, "R");
    f.pane.RebuildTree();
    // Selection comes before the override below, because selecting a drive makes that drive the
    // current station.
    QVERIFY(f.select(QStringList{kPlant, kDrives} + selected));
    if (!current.isEmpty()) {
        f.host.current.key = current;
        f.host.current.busType = 0;
        f.host.current.ip = current.mid(4);
    }
    // A marker text: if it is still there after the rebuild, the title was not set again.
    f.host.title = QStringLiteral("before");
    f.host.shows.clear();

    f.host.config.Modify([change](CCommConfig::Data &d) {
        auto isA = [](const auto &s) { return std::string_view(s->stationIp) == "10.0.0.1"; };
        switch (change) {
        case RemoveA:
            std::erase_if(d.tcpStations, isA);
            break;
        case RenameA:
            for (auto &s : d.tcpStations) {
                if (isA(s))
                    corvane::text::setField(s->stationName, "Pump",
                                            corvane::text::FieldPolicy::Terminated);
            }
            break;
        default:
            break;
        }
    });
    // The two additions use the host's helpers; for them the switch above changes nothing.
    if (change == AddTcp)
        f.host.addTcp("10.0.0.3", "C");
    if (change == AddRtu)
        f.host.addSerial(BusRtu, 7, "S");
    f.pane.RebuildChannelNodes(kind);

    QVERIFY(f.tree()->currentItem());
    // Looked up again after the rebuild, since the items from before it may have been deleted.
    QCOMPARE(f.tree()->currentItem(), f.at(QStringList{kPlant, kDrives} + selectedAfter));
    QCOMPARE(f.host.current.key, currentAfter);
    QCOMPARE(f.host.shows, shows);
    // A drive that stops being current leaves the product name as title.
    const bool cleared = currentAfter.isEmpty() && !(current.isEmpty() && selected.size() < 2);
    QCOMPARE(f.host.title, cleared ? QStringLiteral("Corvane") : QStringLiteral("before"));
}

void ExplorerPaneTest::userGroupsFollowTheirOwnDrive()
{
    Fixture f;
    TestUserGroups groups;
    corvane::explorer::SetUserGroupStore(&groups);
    f.host.addTcp("127.0.0.2", "A");
    f.host.addSerial(BusRtu, 5, "B");
    QVERIFY(f.host.registerDrive("TCP_127.0.0.2", "RK4", "1.00", "1.00"));
    QVERIFY(f.host.registerDrive("RTU_5", "RK4", "1.02", "1.03"));
    groups.add("A one", 11, "TCP_127.0.0.2");
    groups.add("B one", 11, "RTU_5");
    // Same station but another model code than the drive's 11, so this group must not show in its
    // folder.
    groups.add("B other model", 6, "RTU_5");
    f.pane.RebuildTree();
    const QStringList aFolder = {kPlant, kDrives, kTcp, "127.0.0.2_A_RK4", kUser};
    const QStringList bFolder = {kPlant, kDrives, kRtu, "5_B_RK4", kUser};
    // Drive A is current during the rebuild, so a folder filled from the current drive instead of
    // its own would show "A one" under B.
    QVERIFY(f.select({kPlant, kDrives, kTcp, "127.0.0.2_A_RK4"}));
    f.pane.RebuildChannelNodes(0);
    QCOMPARE(childTexts(f.at(aFolder)), QStringList{"A one"});
    QCOMPARE(childTexts(f.at(bFolder)), QStringList{"B one"});

    groups.add("A two", 11, "TCP_127.0.0.2");
    groups.add("B two", 11, "RTU_5");
    // Refills the current drive's folder alone. "B two" is in the store but stays out of B's
    // folder, which is the point of the last check.
    f.pane.RefreshUserGroupNodes();
    QCOMPARE(childTexts(f.at(aFolder)), (QStringList{"A one", "A two"}));
    QCOMPARE(childTexts(f.at(bFolder)), QStringList{"B one"});
}

void ExplorerPaneTest::languageTexts()
{
    Fixture f;
    // Leaves out title keys 3 to 8 and the whole section of drive titles.
    programFolder().write("Lang/Missing.ini", "[Tree Title]\n0=Root Only\n1=Units\n2=Ether\n");
    programFolder().write("Lang/Second.ini",
                          "[Tree Title]\n0=Zweig\n1=Antriebe\n2=Netz\n3=Seriell\n4=Dateien\n"
                          "5=Stoerungen\n6=Ereignisse\n7=Ergebnisse\n8=Bedienteil\n"
                          "[Tree Drive Title]\n0=Seiten\n1=Gruppen\n2=Eigene\n");
    f.host.addTcp("127.0.0.2", "A");
    f.host.LoadTexts("Missing.ini");
    f.pane.RebuildTree();
    // Keys missing from the file give nodes with empty texts, still there.
    QTreeWidgetItem *root = f.tree()->topLevelItem(0);
    // The four empty texts are the parameter files, the event log, the trip history and the result
    // list.
    QCOMPARE(childTexts(root), (QStringList{"Units", "", "", "", ""}));
    QCOMPARE(childTexts(f.at({"Root Only", "Units", "Ether", "127.0.0.2_A_RK4"})),
             (QStringList{"", "", ""}));
    // Selecting a node outside the drives with an empty text makes no
    // station current.
    f.tree()->setCurrentItem(root->child(2));
    QCOMPARE(f.host.current.key, QString());

    // A second file, then the language switch's rebuild.
    corvane::explorer::InstallShellHooks(f.pane);
    // Loading texts does not touch the tree. The hook call that follows stands for the language
    // switch and rebuilds it.
    f.host.LoadTexts("Second.ini");
    corvane::shell::shellHooks().rebuildTree();
    // The hooks refer to this pane, so they are removed before it is destroyed.
    corvane::explorer::RemoveShellHooks();
    // Order of the nodes, not of the keys: the event log, key 6, stands before the trip history,
    // key 5.
    QCOMPARE(childTexts(f.tree()->topLevelItem(0)),
             (QStringList{"Antriebe", "Dateien", "Ereignisse", "Stoerungen", "Ergebnisse"}));
    // Nodes are decoded by comparing texts, so this selection works only if the pane compares with
    // the newly loaded titles.
    QVERIFY(f.select({"Zweig", "Antriebe", "Netz", "127.0.0.2_A_RK4", "Gruppen"}));
    QCOMPARE(f.host.current.key, QString("TCP_127.0.0.2"));
    // -1 stands for the folder as a whole, with no single group chosen.
    QCOMPARE(f.host.shows, QStringList{"ParmOnline(-1,)"});
}

void ExplorerPaneTest::parameterFileNodes()
{
    Fixture f;
    const corvane::parameters::CParmFileInfo *tpl = f.host.store->FindTemplate("RK4_1.00_1.00");
    QVERIFY(tpl);
    auto file = std::make_unique<corvane::parameters::CParmFileInfo>();
    file->path = "/data/pump.hxp";
    // Uses the template's groups, so the file node should list the same names as an RK4 1.00
    // drive.
    file->paraSpec = tpl->paraSpec;
    // Taken before ownership moves to the store. The object stays where it is, so the pointer goes
    // on identifying the record when its node is looked up.
    corvane::parameters::CParmFileInfo *record = file.get();
    f.host.store->OpenFiles().emplace(file->path, std::move(file));
    f.pane.RebuildTree();
    QTreeWidgetItem *node = f.pane.ParmFileNode(record);
    QVERIFY(node);
    QCOMPARE(node->text(0), QString("/data/pump.hxp"));
    QCOMPARE(node->parent(), f.at({kPlant, kFiles}));
    QCOMPARE(childTexts(node), kRk4Groups);
    // A rebuild makes a new item and stores it again.
    f.pane.RebuildTree();
    QTreeWidgetItem *again = f.pane.ParmFileNode(record);
    QVERIFY(again);
    QCOMPARE(again, f.at({kPlant, kFiles, "/data/pump.hxp"}));
    // Removes the node and the pane's memory of it; the record itself stays among the store's open
    // files.
    f.pane.RemoveParmFileNode(record);
    QCOMPARE(childTexts(f.at({kPlant, kFiles})), QStringList{});
    QCOMPARE(f.pane.ParmFileNode(record), nullptr);
    f.pane.RemoveParmFileNode(record); // gone already: nothing happens
}

void ExplorerPaneTest::keypadNode()
{
    Fixture f;
    const auto *tpl = f.host.store->FindTemplate("RK4_1.00_1.00");
    QVERIFY(tpl);
    f.pane.RebuildTree();
    // Without a link the keypad counts as not open.
    QCOMPARE(f.pane.AddKeypadNode(), 1);
    QCOMPARE(childTexts(f.drives()), QStringList{});

    TestKeypadLink link;
    link.spec = tpl->paraSpec;
    corvane::explorer::SetKeypadLinkProvider([&link] { return &link; });
    // The open attempt fails: nothing may be read from the link, and with nothing open there is
    // nothing to close.
    link.openWorks = false;
    QCOMPARE(f.pane.AddKeypadNode(), 1);
    QCOMPARE(childTexts(f.drives()), QStringList{});
    QCOMPARE(link.calls, QStringList{"open"});

    link.calls.clear();
    link.openWorks = true;
    // The link opens but reading the drive fails; any non-zero result counts. The pane then has to
    // close the link it opened, so "close" follows "load".
    link.loadResult = 3;
    QCOMPARE(f.pane.AddKeypadNode(), 1);
    QCOMPARE(childTexts(f.drives()), QStringList{});
    QCOMPARE(link.calls, (QStringList{"open", "load", "close"}));
    QVERIFY(!link.open);

    link.calls.clear();
    link.loadResult = 0;
    f.host.shows.clear();
    // On success the new node is selected, which makes the keypad current and opens its view
    // without a group.
    QCOMPARE(f.pane.AddKeypadNode(), 0);
    QCOMPARE(childTexts(f.drives()), QStringList{kKeypad});
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kKeypad})), kRk4Groups);
    QCOMPARE(f.tree()->currentItem(), f.at({kPlant, kDrives, kKeypad}));
    QCOMPARE(f.pane.NodeImage(f.tree()->currentItem()), 14);
    QCOMPARE(f.host.current.key, QString("Keypad"));
    QCOMPARE(f.host.shows.first(), QString("ParmKeypad(-1,)"));

    // A rebuild while connected keeps the open link and shows the node again.
    f.host.keypadConnected = true;
    link.calls.clear();
    f.pane.RebuildTree();
    QCOMPARE(link.calls, QStringList{});
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kKeypad})), kRk4Groups);
    // Removing the node also closes the link, exactly once.
    f.pane.RemoveKeypadNode();
    QCOMPARE(link.calls, QStringList{"close"});
    QCOMPARE(childTexts(f.drives()), QStringList{});
}

void ExplorerPaneTest::stationTextAndPageRefill()
{
    Fixture f;
    f.host.addTcp("127.0.0.2", "Old", "RK4", "1.00", "App1");
    f.host.addTcp("127.0.0.6", "Other", "RK4", "1.00", "App1");
    f.host.addSerial(BusRtu, 5, "Five");
    f.pane.RebuildTree();
    QVERIFY(f.select({kPlant, kDrives, kTcp, "127.0.0.2_Old_RK4"}));
    // Changes the station records alone. Node texts are not tied to them and change when
    // UpdateStationText rewrites the selected node.
    f.host.config.Modify([](CCommConfig::Data &d) {
        corvane::text::setField(d.tcpStations.front()->stationName, "New",
                                corvane::text::FieldPolicy::Terminated);
        corvane::text::setField(d.rtuStations.front()->stationName, "Funf",
                                corvane::text::FieldPolicy::Terminated);
    });
    f.pane.UpdateStationText(3); // no RTU station 127: the text stays
    QCOMPARE(f.tree()->currentItem()->text(0), QString("127.0.0.2_Old_RK4"));
    // Kind 2 looks the station up by the address in the selected node's text, then writes the new
    // name into that text.
    f.pane.UpdateStationText(2);
    QCOMPARE(f.tree()->currentItem()->text(0), QString("127.0.0.2_New_RK4"));
    QVERIFY(f.select({kPlant, kDrives, kRtu, "5_Five_RK4"}));
    f.pane.UpdateStationText(3);
    QCOMPARE(f.tree()->currentItem()->text(0), QString("5_Funf_RK4"));

    // Only the selected drive's pages folder is refilled.
    QVERIFY(f.select({kPlant, kDrives, kTcp, "127.0.0.2_New_RK4"}));
    // Without an application there are no pages, so refilling empties the folder. The other drive
    // has the same application and keeps its two pages.
    f.pane.FillPageNodes("RK4", "1.00", "");
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kTcp, "127.0.0.2_New_RK4", kPages})),
             QStringList{});
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kTcp, "127.0.0.6_Other_RK4", kPages})).size(), 2);
    // Filling again must bring back each page once, with nothing left over from before.
    f.pane.FillPageNodes("RK4", "1.00", "App1");
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kTcp, "127.0.0.2_New_RK4", kPages})),
             (QStringList{"Page2.drw", "main.drw"}));
}

// ---- Selection ----

void ExplorerPaneTest::selectionTable_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("address"); // IP, or the number on RTU
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("show");    // recorded Show call, or "pane:<id>"
    QTest::addColumn<int>("flags");       // 1 parameter-file node, 2 user-group node

    const QString pump = "127.0.0.2_Pump_RK4", spare = "127.0.0.9_Spare_RK4";
    const QString tcpTitle = kTcp + " IP:127.0.0.2 MX-RK4 V1.00";
    const QStringList drive = {kPlant, kDrives, kTcp, pump};
    QTest::newRow("drive") << drive << "TCP_127.0.0.2" << 0 << "127.0.0.2" << tcpTitle
                           << "NodeDetail(0,)" << 0;
    // A view gets -1 when the folder is chosen and not one of its groups.
    QTest::newRow("parameter folder") << drive + QStringList{kGroups} << "TCP_127.0.0.2" << 0
                                      << "127.0.0.2" << tcpTitle << "ParmOnline(-1,)" << 0;
    // The number passed to the view is the position in the data file. The hidden MAK still counts
    // as 0, so DRV is 1 and BAS is 2, although BAS is the second visible node.
    QTest::newRow("group by its data-file position")
        << drive + QStringList{kGroups, "BAS"} << "TCP_127.0.0.2" << 0 << "127.0.0.2" << tcpTitle
        << "ParmOnline(2,)" << 0;
    // USS is none of the standard names, so its position, 12, can come only from the drive's own
    // data file.
    QTest::newRow("group outside the standard names")
        << QStringList{kPlant, kDrives, kTcp, "127.0.0.4_Steps_SEQ", kGroups, "USS"}
        << "TCP_127.0.0.4" << 0 << "127.0.0.4" << kTcp + " IP:127.0.0.4 MX-SEQ V1.00"
        << "ParmOnline(12,)" << 0;
    // The test removes the drive's record after the tree is built. The group node is still there,
    // and its number now comes from the standard names, where IN is 5.
    QTest::newRow("group without a record: by standard name")
        << QStringList{kPlant, kDrives, kRtu, "5_Five_RK4", kGroups, "IN"} << "RTU_5" << 1 << "5"
        << kRtu + " Addr:5 MX-RK4 V1.00" << "ParmOnline(5,)" << 0;
    QTest::newRow("unregistered drive")
        << QStringList{kPlant, kDrives, kTcp, spare} << "TCP_127.0.0.9" << 0
        << "127.0.0.9" << kTcp + " IP:127.0.0.9 MX-RK4 V1.00" << "NodeDetail(0,)" << 0;
    // The folder itself stands for the start page, which is why Main.drw does not appear among the
    // pages below it.
    QTest::newRow("pages folder") << drive + QStringList{kPages} << "TCP_127.0.0.2" << 0
                                  << "127.0.0.2" << tcpTitle << "Application(0,Main.drw)" << 0;
    QTest::newRow("page") << drive + QStringList{kPages, "Page2.drw"} << "TCP_127.0.0.2" << 0
                          << "127.0.0.2" << tcpTitle << "Application(0,Page2.drw)" << 0;
    QTest::newRow("user-group folder") << drive + QStringList{kUser} << "TCP_127.0.0.2" << 0
                                       << "127.0.0.2" << tcpTitle << "ParmUser(0,)" << 0;
    // Besides opening the view, this node sets the user-group flag that the save and close
    // commands use.
    QTest::newRow("user group") << drive + QStringList{kUser, "Favourites"} << "TCP_127.0.0.2"
                                << 0 << "127.0.0.2" << tcpTitle << "ParmUser(0,Favourites)" << 2;
    // The keypad changes the key and the title but leaves bus and address as they were.
    QTest::newRow("keypad") << QStringList{kPlant, kDrives, kKeypad} << "Keypad" << 0 << "127.0.0.2"
                            << "Keypad" << "ParmKeypad(-1,)" << 0;
    QTest::newRow("keypad group") << QStringList{kPlant, kDrives, kKeypad, "DRV"} << "Keypad" << 0
                                  << "127.0.0.2" << "Keypad" << "ParmKeypad(1,)" << 0;
    QTest::newRow("time event")
        << QStringList{kPlant, kDrives, kTcp, "127.0.0.3_Clock_TEV", "Timer Events"}
        << "TCP_127.0.0.3" << 0 << "127.0.0.3" << kTcp + " IP:127.0.0.3 MX-RK4 V1.00"
        << "TimeEvent(0,)" << 0;
    QTest::newRow("user sequence")
        << QStringList{kPlant, kDrives, kTcp, "127.0.0.4_Steps_SEQ", "Step Sequence"}
        << "TCP_127.0.0.4" << 0 << "127.0.0.4" << kTcp + " IP:127.0.0.4 MX-SEQ V1.00"
        << "UserSeq(0,)" << 0;
    QTest::newRow("parameter files") << QStringList{kPlant, kFiles} << "" << 0 << "127.0.0.2"
                                     << "Corvane" << "ParmOffline(-1,)" << 0;
    // The title keeps its trailing line break here; dropping it is left to the frame's caption.
    QTest::newRow("file") << QStringList{kPlant, kFiles, "/data/pump.hxp"} << "" << 0
                          << "127.0.0.2" << "파라미터파일 : /data/pump.hxp\n"
                          << "ParmOffline(-1,/data/pump.hxp)" << 1;
    // ADV is position 3 in the data file. A group inside a file still counts as a parameter-file
    // node, so flag 1 stays set.
    QTest::newRow("file group") << QStringList{kPlant, kFiles, "/data/pump.hxp", "ADV"} << "" << 0
                                << "127.0.0.2" << "파라미터파일:/data/pump.hxp, 선택그룹:ADV\n"
                                << "ParmOffline(3,/data/pump.hxp)" << 1;
    QTest::newRow("root") << QStringList{kPlant} << "" << 0 << "127.0.0.2" << "Corvane"
                          << "ConnectionInfo(0,)" << 0;
    QTest::newRow("drives") << QStringList{kPlant, kDrives} << "" << 0 << "127.0.0.2" << "Corvane"
                            << "ConnectionInfo(0,)" << 0;
    // The channel nodes pass their kind, 2 or 3, while the root and the drives node pass 0 for
    // both channels.
    QTest::newRow("tcp channel") << QStringList{kPlant, kDrives, kTcp} << "" << 0 << "127.0.0.2"
                                 << "Corvane" << "ConnectionInfo(2,)" << 0;
    QTest::newRow("rtu channel") << QStringList{kPlant, kDrives, kRtu} << "" << 0 << "127.0.0.2"
                                 << "Corvane" << "ConnectionInfo(3,)" << 0;
    // The three pane nodes bring a bottom pane to the front and open no view.
    QTest::newRow("event log") << QStringList{kPlant, "Events Pane"} << "" << 0 << "127.0.0.2"
                               << "Corvane" << "pane:102" << 0;
    QTest::newRow("trip history") << QStringList{kPlant, "Trips Pane"} << "" << 0 << "127.0.0.2"
                                  << "Corvane" << "pane:106" << 0;
    QTest::newRow("result list") << QStringList{kPlant, "Results Pane"} << "" << 0 << "127.0.0.2"
                                 << "Corvane" << "pane:105" << 0;
    // With a record the title takes the registered data file version, 1.02. Without one, as in the
    // row for the group without a record, it shows 1.00 for the same drive.
    QTest::newRow("registered rtu drive")
        << QStringList{kPlant, kDrives, kRtu, "5_Five_RK4"} << "RTU_5" << 1 << "5"
        << kRtu + " Addr:5 MX-RK4 V1.02" << "NodeDetail(0,)" << 0;
}

// The tree of the selection, pop-up and double-click tables.
static void buildSelectionTree(Fixture &f, TestUserGroups &groups, TestKeypadLink &link)
{
    f.host.addTcp("127.0.0.2", "Pump", "RK4", "1.00", "App1");
    f.host.addTcp("127.0.0.3", "Clock", "TEV");
    f.host.addTcp("127.0.0.4", "Steps", "SEQ");
    f.host.addTcp("127.0.0.9", "Spare");
    f.host.addSerial(BusRtu, 5, "Five");
    QVERIFY(f.host.registerDrive("TCP_127.0.0.2", "RK4", "1.00", "1.00"));
    QVERIFY(f.host.registerDrive("TCP_127.0.0.4", "SEQ", "1.00", "1.00"));
    QVERIFY(f.host.registerDrive("RTU_5", "RK4", "1.02", "1.03"));
    groups.add("Favourites", 11, "TCP_127.0.0.2");
    groups.add("Fives", 11, "RTU_5");
    corvane::explorer::SetUserGroupStore(&groups);
    // One template supplies the groups of both the keypad and the open file, so their positions
    // are the same: DRV is 1, ADV is 3.
    const auto *tpl = f.host.store->FindTemplate("RK4_1.00_1.00");
    QVERIFY(tpl);
    link.spec = tpl->paraSpec;
    corvane::explorer::SetKeypadLinkProvider([&link] { return &link; });
    auto file = std::make_unique<corvane::parameters::CParmFileInfo>();
    file->path = "/data/pump.hxp";
    file->paraSpec = tpl->paraSpec;
    f.host.store->OpenFiles().emplace(file->path, std::move(file));
    f.pane.RebuildTree();
    // Comes after the rebuild, which clears the tree. It selects the keypad node, so callers start
    // with the keypad as current station.
    QCOMPARE(f.pane.AddKeypadNode(), 0);
}

void ExplorerPaneTest::selectionTable()
{
    QFETCH(QStringList, path);
    QFETCH(QString, key);
    QFETCH(int, bus);
    QFETCH(QString, address);
    QFETCH(QString, title);
    QFETCH(QString, show);
    QFETCH(int, flags);
    Fixture f;
    TestUserGroups groups;
    TestKeypadLink link;
    buildSelectionTree(f, groups, link);
    // A known station before, so that what a node leaves alone shows.
    f.host.current = {0, 0, "127.0.0.2", "TCP_127.0.0.2"};
    // Both flags start as true, so that a node which should clear them is seen to do so.
    f.host.parmFileChosen = f.host.userGroupChosen = true;
    f.host.panes.clear();
    // Tied to the wording of the row's name: renaming that row would silently drop this step. It
    // has to follow the building of the tree, or the group node would not exist.
    if (QString(QTest::currentDataTag()).contains("without a record"))
        f.host.registry.RemoveStation("RTU_5");
    QVERIFY2(f.select(path), qPrintable(path.join('/')));
    QCOMPARE(f.host.current.key, key);
    QCOMPARE(f.host.current.busType, bus);
    // The address column holds the IP on bus 0 and the station number on a serial bus.
    QCOMPARE(bus == 0 ? f.host.current.ip : QString::number(f.host.current.stationNo), address);
    QCOMPARE(f.host.title, title);
    // The number after "pane:" is the pane id. The empty list of Show calls proves that no view
    // opened in addition.
    if (show.startsWith("pane:")) {
        QCOMPARE(f.host.panes, QList<int>{show.mid(5).toInt()});
        QCOMPARE(f.host.shows, QStringList{});
    } else {
        QCOMPARE(f.host.shows, QStringList{show});
    }
    // Bit 1 is the parameter-file flag and bit 2 the user-group flag.
    QCOMPARE(f.host.parmFileChosen, (flags & 1) != 0);
    QCOMPARE(f.host.userGroupChosen, (flags & 2) != 0);
}

// ---- Pop-up menu ----

void ExplorerPaneTest::popupTable_data()
{
    // Each row states the whole menu of one node in order, which items are enabled, and the bus
    // that "Add" would use.
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<int>("commMode");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected"); // "text=id" items, enabled ones with "*"
    QTest::addColumn<int>("addBus");
    const QStringList drivesNode = {kPlant, kDrives};
    // On the drives node each bit of the mode offers one bus: 0x001 TCP, 0x010 RTU, 0x100 ZP485.
    // The test gives handlers to commands 32886 and 32881 only, so the serial items are listed but
    // disabled.
    QTest::newRow("drives 0x001") << drivesNode << 0x001 << "Test.ini" << "+Net=32886*" << 0;
    QTest::newRow("drives 0x010") << drivesNode << 0x010 << "Test.ini" << "+Serial=32887" << 0;
    QTest::newRow("drives 0x011") << drivesNode << 0x011 << "Test.ini"
                                  << "+Net=32886* +Serial=32887" << 0;
    QTest::newRow("drives 0x100") << drivesNode << 0x100 << "Test.ini" << "+485=32888" << 0;
    QTest::newRow("drives 0x101") << drivesNode << 0x101 << "Test.ini"
                                  << "+Net=32886* +485=32888" << 0;
    QTest::newRow("drives 0x110") << drivesNode << 0x110 << "Test.ini"
                                  << "+Serial=32887 +485=32888" << 0;
    // A mode of 0 offers all three buses, the same as 0x111.
    QTest::newRow("drives 0") << drivesNode << 0 << "Test.ini"
                              << "+Net=32886* +Serial=32887 +485=32888" << 0;
    QTest::newRow("drives 0x111") << drivesNode << 0x111 << "Test.ini"
                                  << "+Net=32886* +Serial=32887 +485=32888" << 0;
    // "Add" has the general id 32880 but follows the add command of its bus. On TCP that is 32886,
    // which has a handler, so the item is enabled.
    QTest::newRow("tcp channel") << QStringList{kPlant, kDrives, kTcp} << 0x011 << "Test.ini"
                                 << "+Drive=32880*" << 2;
    // The same item on the RTU channel depends on 32887, which has no handler, so it is disabled.
    QTest::newRow("rtu channel") << QStringList{kPlant, kDrives, kRtu} << 0x011 << "Test.ini"
                                 << "+Drive=32880" << 3;
    QTest::newRow("tcp drive") << QStringList{kPlant, kDrives, kTcp, "127.0.0.2_Pump_RK4"}
                               << 0x011 << "Test.ini" << "+Drive=32880* -Drive=32881*" << 2;
    QTest::newRow("rtu drive") << QStringList{kPlant, kDrives, kRtu, "5_Five_RK4"} << 0x011
                               << "Test.ini" << "+Drive=32880 -Drive=32881*" << 3;
    QTest::newRow("file") << QStringList{kPlant, kFiles, "/data/pump.hxp"} << 0x011 << "Test.ini"
                          << "File Save=32938 File Close=32961" << 0;
    QTest::newRow("user group")
        << QStringList{kPlant, kDrives, kTcp, "127.0.0.2_Pump_RK4", kUser, "Favourites"} << 0x011
        << "Test.ini" << "Group Save=32919 Group Close=32920" << 0;
    // No items at all, and no bus for "Add".
    QTest::newRow("group: nothing")
        << QStringList{kPlant, kDrives, kTcp, "127.0.0.2_Pump_RK4", kGroups, "DRV"} << 0x011
        << "Test.ini" << "" << 0;
    // Without the popup section in the language file the menu falls back to texts of its own.
    QTest::newRow("built-in texts") << QStringList{"Plant", "All Drives"} << 0 << "NoPopup.ini"
                                    << "Add Drive : Modbus-TCP=32886* Add Drive : Modbus-RTU=32887 "
                                       "Add Drive : ZP485=32888"
                                    << 0;
    QTest::newRow("built-in drive texts")
        << QStringList{"Plant", "All Drives", kTcp, "127.0.0.2_Pump_RK4"} << 0 << "NoPopup.ini"
        << "Add Drive=32880* Delete Drive=32881*" << 2;
}

void ExplorerPaneTest::popupTable()
{
    QFETCH(QStringList, path);
    QFETCH(int, commMode);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QFETCH(int, addBus);
    QString noPopup = kLanguage;
    // Cuts the test language at the popup heading. Everything behind it goes as well, so the tree
    // titles must stand before that section.
    noPopup.truncate(noPopup.indexOf("[Popup Menu]"));
    programFolder().write("Lang/NoPopup.ini", noPopup.toStdString());
    Fixture f;
    TestUserGroups groups;
    TestKeypadLink link;
    // Before the tree is built, because nodes take their texts at that moment and are later
    // recognised by the same texts.
    f.host.LoadTexts(language.toUtf8().constData());
    buildSelectionTree(f, groups, link);
    // The mode matters when the menu is made, so setting it after the tree is built is enough.
    f.host.config.Modify([commMode](CCommConfig::Data &d) { d.commMode = commMode; });
    // Handlers of the frame that exist: TCP add and delete.
    f.host.handlers[32886] = [] {};
    f.host.handlers[32881] = [] {};
    QVERIFY(f.select(path));
    QStringList items;
    for (const corvane::explorer::PopupItem &item : f.pane.PopupItems())
        items << QStringLiteral("%1=%2%3").arg(item.text).arg(item.command).arg(item.enabled ? "*" : "");
    QCOMPARE(items.join(' '), expected);
    // Has to follow PopupItems(), which sets the bus as it decides on the items.
    QCOMPARE(f.pane.AddBus(), addBus);
}

void ExplorerPaneTest::popupCommandsGoThroughTheDispatch()
{
    Fixture f;
    TestUserGroups groups;
    TestKeypadLink link;
    buildSelectionTree(f, groups, link);
    f.host.handlers[32887] = [] {};
    QVERIFY(f.select({kPlant, kDrives, kRtu}));
    // Sets the bus to RTU for the "Add" command below.
    f.pane.PopupItems();
    f.pane.OnPopupCommand(32880); // "Add" on the RTU channel: the RTU add command
    f.pane.OnPopupCommand(32881);
    // 32880 reached the host as 32887, the add command of the chosen bus. 32881 is passed on under
    // its own id although it has no handler here.
    QCOMPARE(f.host.dispatched, (QList<int>{32887, 32881}));
    QVERIFY(f.select({kPlant, kFiles}));
    // Needed again after the new selection: this node has no bus, so the RTU bus of the earlier
    // menu must be replaced by 0.
    f.pane.PopupItems();
    f.host.dispatched.clear();
    f.pane.OnPopupCommand(32880); // no bus: nothing
    QCOMPARE(f.host.dispatched, QList<int>{});

    // A right click on a drive that is not selected makes it current first.
    QVERIFY(f.select({kPlant, kDrives, kTcp}));
    QTreeWidgetItem *drive = f.at({kPlant, kDrives, kRtu, "5_Five_RK4"});
    f.pane.show();
    // Opens the parents and scrolls, so that the item has a rectangle on screen to click at.
    f.tree()->scrollToItem(drive);
    const QPoint pos = f.tree()->visualItemRect(drive).center();
    // The menu runs its own event loop inside OnRClick. This timer fires there and closes it,
    // otherwise the test would wait for a user.
    QTimer::singleShot(0, [] {
        if (QWidget *menu = QApplication::activePopupWidget())
            menu->close();
    });
    f.pane.OnRClick(pos, f.tree()->viewport()->mapToGlobal(pos));
    QCOMPARE(f.tree()->currentItem(), drive);
    QCOMPARE(f.host.current.key, QString("RTU_5"));
    // 3 is the RTU bus, taken from the drive under the mouse; the TCP channel was selected before.
    QCOMPARE(f.pane.AddBus(), 3);
}

// ---- Double-click ----

void ExplorerPaneTest::doubleClickTable_data()
{
    // A double-click reads for the view that belongs to the node, and for most nodes only when
    // that view is open. "openViews" holds view kinds as numbers, "expected" the read kind given
    // to the runner.
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QStringList>("openViews"); // kinds open before the double-click
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("expected");          // read kind, -1 none
    QTest::addColumn<QString>("language");      // empty: the usual test texts
    const QStringList drive = {kPlant, kDrives, kTcp, "127.0.0.2_Pump_RK4"};
    const QStringList groupsFolder = drive + QStringList{kGroups};
    QTest::newRow("parameter folder, online open")
        << groupsFolder << QStringList{"2"} << false << 0 << QString();
    QTest::newRow("parameter folder, online closed")
        << groupsFolder << QStringList{} << false << -1 << QString();
    // The view is open, but paused communication stops the read.
    QTest::newRow("paused") << groupsFolder << QStringList{"2"} << true << -1 << QString();
    QTest::newRow("group")
        << groupsFolder + QStringList{"DRV"} << QStringList{"2"} << false << 0 << QString();
    QTest::newRow("user group, view open") << drive + QStringList{kUser, "Favourites"}
                                           << QStringList{"5"} << false << 1 << QString();
    // The online view is open instead of the user-group view, so an open view of the wrong kind
    // must not start a read.
    QTest::newRow("user group, view closed") << drive + QStringList{kUser, "Favourites"}
                                             << QStringList{"2"} << false << -1 << QString();
    QTest::newRow("page, application view") << drive + QStringList{kPages, "main.drw"}
                                            << QStringList{"7"} << false << 2 << QString();
    QTest::newRow("time event open")
        << QStringList{kPlant, kDrives, kTcp, "127.0.0.3_Clock_TEV", "Timer Events"}
        << QStringList{"8"} << false << 4 << QString();
    QTest::newRow("time event closed")
        << QStringList{kPlant, kDrives, kTcp, "127.0.0.3_Clock_TEV", "Timer Events"}
        << QStringList{} << false << -1 << QString();
    QTest::newRow("user sequence open")
        << QStringList{kPlant, kDrives, kTcp, "127.0.0.4_Steps_SEQ", "Step Sequence"}
        << QStringList{"9"} << false << 6 << QString();
    // The editor nodes are known by their own keys, whatever the drive
    // titles 3 and 4 say.
    QTest::newRow("time event open, other drive titles")
        << QStringList{kPlant, kDrives, kTcp, "127.0.0.3_Clock_TEV", "Timer Events"}
        << QStringList{"8"} << false << 4 << QStringLiteral("DistinctEditorTitles.ini");
    QTest::newRow("user sequence open, other drive titles")
        << QStringList{kPlant, kDrives, kTcp, "127.0.0.4_Steps_SEQ", "Step Sequence"}
        << QStringList{"9"} << false << 6 << QStringLiteral("DistinctEditorTitles.ini");
    // The keypad differs from the other nodes: it is read although its view is closed.
    QTest::newRow("keypad, view closed") << QStringList{kPlant, kDrives, kKeypad} << QStringList{}
                                         << false << 3 << QString();
    QTest::newRow("keypad group") << QStringList{kPlant, kDrives, kKeypad, "BAS"} << QStringList{}
                                  << false << 3 << QString();
    // The drive node itself has no read job, whatever views are open.
    QTest::newRow("drive: nothing") << drive << QStringList{"2", "4"} << false << -1 << QString();
}

void ExplorerPaneTest::doubleClickTable()
{
    QFETCH(QStringList, path);
    QFETCH(QStringList, openViews);
    QFETCH(bool, paused);
    QFETCH(int, expected);
    QFETCH(QString, language);
    Fixture f;
    if (!language.isEmpty())
        f.host.LoadTexts(language.toUtf8().constData());
    TestUserGroups groups;
    TestKeypadLink link;
    buildSelectionTree(f, groups, link);
    QList<int> reads;
    // Stands in for the read wait dialog and records the requested kind.
    corvane::explorer::SetReadJobRunner([&reads](int kind) {
        reads << kind;
        return 0;
    });
    QVERIFY(f.select(path));
    // Only the wanted views open (the keypad node opened the keypad view).
    for (auto *sub : f.host.area.subWindowList())
        sub->close();
    // Closed windows may still be waiting for their deferred deletion, which is normally left to
    // the event loop. Carrying it out here makes sure the old views are gone before the wanted
    // ones open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString &kind : openViews)
        f.host.views.Show(static_cast<corvane::shell::ViewKind>(kind.toInt()), {});
    f.host.paused = paused;
    QTreeWidgetItem *node = f.tree()->currentItem();
    // An item under a collapsed parent has no visible rectangle, and the click below needs one.
    for (QTreeWidgetItem *up = node->parent(); up; up = up->parent())
        up->setExpanded(true);
    // Compared afterwards: a double-click must neither open nor close the node.
    const bool expandedBefore = node->isExpanded();
    f.pane.resize(400, 900);
    f.pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.pane));
    f.tree()->scrollToItem(node);
    const QPoint pos = f.tree()->visualItemRect(node).center();
    QSignalSpy doubleClicks(f.tree(), &QTreeWidget::itemDoubleClicked);
    // A plain click first, as with a real mouse: the view reports a double-click only for an item
    // that was pressed before.
    QTest::mouseClick(f.tree()->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(f.tree()->viewport(), Qt::LeftButton, {}, pos);
    // Proves the click hit an item. Without this check the rows that expect no read could pass
    // because the mouse missed.
    QCOMPARE(doubleClicks.count(), 1);
    QCOMPARE(reads, expected < 0 ? QList<int>{} : QList<int>{expected});
    QCOMPARE(node->isExpanded(), expandedBefore);
    // Called directly for its result, and last, because it may start another read.
    QCOMPARE(f.pane.OnDblClick(), 1);
}

// ---- Drop ----

void ExplorerPaneTest::dropRowsToNumbers_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QList<int>>("expected");
    // Expected parameters as group position x 100 + code: DRV is position 1,
    // IN position 5.
    QTest::newRow("two rows") << "DRV\t12\tAcc Time\t5.0\rIN\t5\tP1 Define" << QList<int>{112, 505};
    // The result is ascending and holds each number once, whatever the order and repetition of the
    // rows.
    QTest::newRow("rows out of order, twice") << "IN\t5\rDRV\t12\rDRV\t12" << QList<int>{112, 505};
    // The CR at the end leaves an empty last row, which is ignored.
    QTest::newRow("trailing CR") << "DRV\t12\r" << QList<int>{112};
    QTest::newRow("empty") << "" << QList<int>{};
    // None of these rows has both a group and a code; "IN" is followed by a tab but by no number.
    QTest::newRow("short rows") << "D\rDR\rDRV\rIN\t" << QList<int>{};
    QTest::newRow("no tab") << "DRV 12\rIN 5" << QList<int>{};
    // Unchecked, DRV with code 150 would give 1 x 100 + 150 = 250, which is BAS with code 50. Such
    // a code must be left out instead of naming a parameter of another group.
    QTest::newRow("code out of range aliases nothing") << "DRV\t150\rDRV\t-1" << QList<int>{};
    // Two rows name nothing in the data file and are skipped; the good row after them is still
    // taken.
    QTest::newRow("unknown group, missing code") << "XYZ\t1\rDRV\t2\rIN\t5" << QList<int>{505};
    // After splitting at CR, the line feed stands in front of the next row's group name and must
    // not spoil the match.
    QTest::newRow("CR LF rows") << "DRV\t12\r\nIN\t5\r\n" << QList<int>{112, 505};
}

void ExplorerPaneTest::dropRowsToNumbers()
{
    QFETCH(QString, rows);
    QFETCH(QList<int>, expected);
    TestHost host;
    const auto *tpl = host.store->FindTemplate("RK4_1.00_1.00");
    QVERIFY(tpl);
    // The expected numbers: group number x 100 + code, from the data file.
    QList<int> want;
    // Turns the position in the table into the real group number: 112 is position 1 with code 12
    // and becomes pGroup[1].nGroupNo x 100 + 12.
    for (int n : expected) {
        const int position = n / 100, code = n % 100;
        want << tpl->paraSpec->pGroup[position].nGroupNo * 100 + code;
    }
    // Group numbers need not rise with the positions, so the expected list is sorted again after
    // the conversion.
    std::sort(want.begin(), want.end());
    const std::vector<int> got = CExplorerPane::DropRowsToNumbers(rows, tpl->paraSpec);
    QCOMPARE(QList<int>(got.begin(), got.end()), want);
    // Without a data file no name can be looked up, so any rows give an empty result.
    QCOMPARE(CExplorerPane::DropRowsToNumbers(rows, nullptr).size(), std::size_t(0));
}

void ExplorerPaneTest::dropTargets()
{
    Fixture f;
    TestUserGroups groups;
    TestKeypadLink link;
    buildSelectionTree(f, groups, link);
    QTreeWidgetItem *mine = f.at({kPlant, kDrives, kTcp, "127.0.0.2_Pump_RK4", kUser, "Favourites"});
    QTreeWidgetItem *other = f.at({kPlant, kDrives, kRtu, "5_Five_RK4", kUser, "Fives"});
    QVERIFY(mine && other);
    // Makes the pump's drive current; from here on a user group counts as a target only if it lies
    // under this drive.
    QVERIFY(f.select({kPlant, kDrives, kTcp, "127.0.0.2_Pump_RK4"}));
    QVERIFY(f.pane.AcceptsDrop(mine, true));
    QVERIFY(!f.pane.AcceptsDrop(mine, false));  // a drag from outside the program
    QVERIFY(!f.pane.AcceptsDrop(other, true));  // a user group of another drive
    // The folder around the user groups is no group and takes nothing.
    QVERIFY(!f.pane.AcceptsDrop(mine->parent(), true));
    QVERIFY(!f.pane.AcceptsDrop(nullptr, true));

    // A drop adds what its own data names, ascending.
    f.pane.show();
    f.tree()->scrollToItem(mine);
    const QPoint pos = f.tree()->visualItemRect(mine).center();
    QCOMPARE(f.pane.GetNodeTextAt(pos), QString("Favourites"));
    QVERIFY(f.pane.IsDropTarget(pos));
    // The rows come in falling order and with further columns. The columns after the code are
    // ignored, and the stored list has to be ascending.
    QCOMPARE(f.pane.DropRows(pos, "IN\t5\tx\rDRV\t12\tAcc", true), 0);
    QCOMPARE(f.pane.DropRows(pos, "DRV\t150", true), 1); // nothing found: nothing added
    // The row is valid; it is refused solely because the drag came from another process.
    QCOMPARE(f.pane.DropRows(pos, "BAS\t7", false), 1);
    const auto *spec = f.host.registry.Lookup("TCP_127.0.0.2")->GetParaSpec();
    const int drv = spec->pGroup[1].nGroupNo, in = spec->pGroup[5].nGroupNo;
    // Just the two numbers of the first drop, so the two refused drops left no trace in the group.
    QCOMPARE(QList<int>(groups.groups[0].numbers.begin(), groups.groups[0].numbers.end()),
             (QList<int>{drv * 100 + 12, in * 100 + 5}));

    // Without a store no node accepts a drop.
    corvane::explorer::SetUserGroupStore(nullptr);
    QVERIFY(!f.pane.AcceptsDrop(mine, true));
}

void ExplorerPaneTest::selectStationNodeNeedsTheWholeAddress()
{
    Fixture f;
    f.host.addTcp("10.0.0.1", "One");
    f.host.addTcp("10.0.0.10", "Ten");
    f.host.addSerial(BusRtu, 1, "A");
    f.host.addSerial(BusRtu, 12, "B");
    f.pane.RebuildTree();
    QCOMPARE(childTexts(f.at({kPlant, kDrives, kTcp})),
             (QStringList{"10.0.0.10_Ten_RK4", "10.0.0.1_One_RK4"}));
    QCOMPARE(f.pane.SelectStationNode(kTcp, "10.0.0.1"), 0);
    QCOMPARE(f.tree()->currentItem()->text(0), QString("10.0.0.1_One_RK4"));
    QCOMPARE(f.host.current.key, QString("TCP_10.0.0.1"));
    // The same trap with station numbers: "1" is also the beginning of "12".
    QCOMPARE(f.pane.SelectStationNode(kRtu, "1"), 0);
    QCOMPARE(f.host.current.key, QString("RTU_1"));
    // An empty channel text is refused with 1, whereas a station that is not found still gives 0.
    QCOMPARE(f.pane.SelectStationNode("", "12"), 1);
    QCOMPARE(f.pane.SelectStationNode(kRtu, "3"), 0); // none: the selection stays
    QCOMPARE(f.host.current.key, QString("RTU_1"));

    // SelectPageNode: under the pages folder, or under the selected node's parent.
    f.host.addTcp("127.0.0.2", "P", "RK4", "1.00", "App1");
    f.pane.RebuildTree();
    QVERIFY(f.select({kPlant, kDrives, kTcp, "127.0.0.2_P_RK4", kPages}));
    f.host.shows.clear();
    // With the folder selected, the page is looked for among its children.
    f.pane.SelectPageNode("main.drw");
    QCOMPARE(f.host.shows, QStringList{"Application(0,main.drw)"});
    // Now a page is selected, which has no children, so the search goes through its parent's.
    f.pane.SelectPageNode("Page2.drw");
    QCOMPARE(f.tree()->currentItem()->text(0), QString("Page2.drw"));
    // An unknown page leaves the selection where it was.
    f.pane.SelectPageNode("None.drw");
    QCOMPARE(f.tree()->currentItem()->text(0), QString("Page2.drw"));
    // SelectPagesFolder: from a page up to its folder, which opens the start
    // page; with the folder selected, the start page is opened again.
    f.host.shows.clear();
    f.pane.SelectPagesFolder();
    QCOMPARE(f.tree()->currentItem()->text(0), f.pane.TreeDriveTitle(0));
    f.pane.SelectPagesFolder();
    QCOMPARE(f.host.shows, (QStringList{"Application(0,Main.drw)", "Application(0,Main.drw)"}));
}

void ExplorerPaneTest::rebuildFromTheSelectionHandlerWaits()
{
    Fixture f;
    f.host.addTcp("127.0.0.2", "A");
    f.pane.RebuildTree();
    // A view whose Show asks for a rebuild, as the maker word does.
    f.host.views.RegisterHooks(corvane::shell::ViewKind::NodeDetail,
                               {[] { return new QWidget; },
                                [&f](QWidget &, const corvane::shell::ShowArgs &) {
                                    // Rebuilding at once would delete the very node whose
                                    // selection is in progress, so both requests have to be put
                                    // off.
                                    f.pane.RefreshTree();
                                    f.pane.RebuildChannelNodes(2);
                                    return 0;
                                }});
    QVERIFY(f.select({kPlant, kDrives, kTcp, "127.0.0.2_A_RK4"}));
    QVERIFY(f.tree()->currentItem()); // the handler's node is still there
    // The postponed rebuild runs once the event loop is reached, hence the waiting check. It ends
    // on the drives node, which opens another view, so the hook does not ask for a rebuild again.
    QTRY_COMPARE(f.tree()->currentItem(), f.drives());
}

QTEST_MAIN(ExplorerPaneTest)
#include "ExplorerPaneTest.moc"
