// The connection overview without drives: run-status texts, the rows of
// each mode, the station-list notices, the popup menu, the current station,
// the explorer selection, Delete and the language.
#include "UiTestHost.h"

#include "FakeServices.h"

#include "corvane/connectionsui/ConnectionInfoView.h"
#include "corvane/connectionsui/ConnectionsUiRegistration.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/explorer/ExplorerInterfaces.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>
#include <QtTest>

#include <fstream>

using corvane::PromptAnswer;
using corvane::connections::CCommConfig;
using corvane::connectionsui::CConnectionInfoView;
using corvane::connectionsui::testing::UiTestHost;
using corvane::connectionsui::testing::setText;
using corvane::controls::CHxGrid;
using corvane::shell::ViewKind;
namespace connections = corvane::connections;
namespace testkit = corvane::testkit;

namespace {

// The station goes straight into the configuration data and no view is told. A test that wants it
// on screen adds it before opening the view, shows the view again or sends the notice itself.
void addTcp(CCommConfig &config, const char *ip, const char *name)
{
    config.Modify([&](CCommConfig::Data &d) {
        auto s = std::make_unique<connections::_S_TCP_STN>();
        setText(s->stationIp, ip);
        setText(s->stationName, name);
        d.tcpStations.push_back(std::move(s));
    });
}

// Bus 1 goes to the RTU list and any other value to the ZP485 list, so callers pass 1 or 2 to keep
// the stored bus type in step with the list.
void addSerial(CCommConfig &config, int bus, int number, const char *name)
{
    config.Modify([&](CCommConfig::Data &d) {
        auto s = std::make_unique<connections::_S_SRL_STN>();
        s->busType = bus;
        s->stationNo = number;
        setText(s->stationName, name);
        (bus == 1 ? d.rtuStations : d.zp485Stations).push_back(std::move(s));
    });
}

// Row 0 holds the headers, so the data starts at row 1. Columns 1 to 3 are joined with bars,
// giving for instance the RTU title followed by "|2|Two".
QStringList rows(const CHxGrid &grid)
{
    QStringList out;
    for (int row = 1; row < grid.Rows(); ++row)
        out << grid.TextMatrix(row, 1) + "|" + grid.TextMatrix(row, 2) + "|" + grid.TextMatrix(row, 3);
    return out;
}

// "text=id" per entry, submenus as "text[...]".
QString describe(const QMenu &menu)
{
    QStringList parts;
    // A submenu is recognised by its own menu and described by recursion, so the result keeps
    // nesting and order. The id is read from the action's data, the same place the menu runner
    // looks for it.
    for (QAction *a : menu.actions()) {
        if (a->menu())
            parts << a->text() + "[" + describe(*a->menu()) + "]";
        else
            parts << a->text() + "=" + a->data().toString();
    }
    return parts.join(", ");
}

// The add dialogs as the frame opens them.
class RecordingDialogs : public corvane::explorer::IAddStationDialogs
{
public:
    // Registration is global and holds a bare pointer to this object. The destructor clears it
    // instead of restoring the earlier dialogs, so an instance has to be created after the normal
    // registration and outlive the commands under test.
    RecordingDialogs() { corvane::explorer::SetAddStationDialogs(this); }
    ~RecordingDialogs() override { corvane::explorer::SetAddStationDialogs(nullptr); }
    void OpenTcp(corvane::shell::CMainFrame &) override { opened << "tcp"; }
    void OpenSerial(corvane::shell::CMainFrame &, int bus, int mode) override
    {
        // Bus and mode are kept in the text, so an RTU add shows up as "serial 1 0" and a ZP485
        // add as "serial 2 0".
        opened << QStringLiteral("serial %1 %2").arg(bus).arg(mode);
    }
    QStringList opened;
};

QPoint cellCentre(const CHxGrid &grid, int row, int col)
{
    // Grid rows count the header as 0, while item() starts at the first data row, hence the minus
    // one; row must be 1 or more. The point is in viewport coordinates, which is why the clicks
    // are sent to the viewport.
    return grid.visualItemRect(grid.item(row - 1, col)).center();
}

} // namespace

class ConnectionInfoViewTest : public QObject
{
    Q_OBJECT

private:
    // A frame with the overview opened through its template in `mode`.
    struct Opened {
        // Members are destroyed in reverse order, so the folder outlives the host and the host
        // outlives the services.
        testkit::TempProgramFolder home;
        UiTestHost host;
        connections::testing::FakeServices services;
        CConnectionInfoView *view = nullptr;

        // The frame must exist before its registry is handed out, and the view's template must be
        // registered before Show can create the view. Stations meant for the first build are added
        // before this call. A false result means no frame, or no view of the expected class.
        bool open(int mode)
        {
            if (!host.MakeFrame())
                return false;
            services.SetRegistry(&host.frame->Registry());
            corvane::connectionsui::registerConnectionsUi(host.views, host);
            host.views.Show(ViewKind::ConnectionInfo, {mode, {}});
            view = qobject_cast<CConnectionInfoView *>(host.views.View(ViewKind::ConnectionInfo));
            if (view && view->parentWidget())
                view->parentWidget()->showMaximized();
            return view != nullptr;
        }
        // The services drop their registry pointer here, before the members go, because the
        // registry belongs to the frame inside host.
        ~Opened() { services.SetRegistry(nullptr); }
    };

private slots:
    // Qt Test runs this once ahead of the other slots and skips them all if it fails, so unloaded
    // resources show as one failure.
    void initTestCase() { QVERIFY(corvane::connectionsui::testing::testResources().isLoaded()); }

    void runStatusTexts_data()
    {
        // In these rows bits 0-3 choose the run text and bits 4-7 add a suffix or replace it:
        // 0x0042 has 2 for RRun and 4 for RED. The top four bits come first.
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("text");
        // The lower bits alone would read "FRun ACC", as in the next row; the 1 in bits 12-15
        // blanks the text.
        QTest::newRow("bits 12-15 = 1") << 0x1021 << "";
        QTest::newRow("forward acc") << 0x0021 << "FRun ACC";
        QTest::newRow("forward fix") << 0x0031 << "FRun FIX";
        QTest::newRow("reverse red") << 0x0042 << "RRun RED";
        QTest::newRow("reverse redstop") << 0x0052 << "RRun REDSTOP";
        QTest::newRow("forward, no suffix") << 0x0091 << "FRun";
        QTest::newRow("dc run") << 0x0003 << "DCRun";
        // Bits 4-7 are 2, which adds ACC to a forward run but is dropped for a DC run.
        QTest::newRow("dc run keeps no suffix") << 0x0023 << "DCRun";
        // Bits 0-3 are 3, which alone gives DCRun, but a 1 in bits 4-7 replaces it. The values 6,
        // 7 and 8 replace the forward text in the same way below.
        QTest::newRow("speed search wins") << 0x0013 << "SSearch";
        QTest::newRow("hwocs") << 0x0061 << "HWOCS";
        QTest::newRow("swocs") << 0x0071 << "SWOCS";
        QTest::newRow("dwell") << 0x0081 << "Dwell";
        QTest::newRow("bits 0-3 = 4") << 0x0004 << "";
        QTest::newRow("stop") << 0x0000 << "Stop";
        QTest::newRow("stop keeps no suffix") << 0x0020 << "Stop";
        // Bits 0-3 would give FRun, but a 4 in the top bits takes precedence.
        QTest::newRow("warn") << 0x4001 << "Warn";
        QTest::newRow("trip") << 0x8000 << "Trip";
    }

    void runStatusTexts()
    {
        QFETCH(int, word);
        QFETCH(QString, text);
        UiTestHost host;
        // The text function needs neither a frame nor a view: it receives the word and a lookup,
        // which here reads the "Run Status" section of the language file.
        const QString got = CConnectionInfoView::RunStatusText(
            word, [&](const char *key) { return host.Text("Run Status", key); });
        QCOMPARE(got, text);
    }

    // Modes 0, 2 and 3 over a configuration with ZP485 stations; numbers
    // sort as numbers, addresses as text; the notices rebuild what the
    // mode shows.
    void rowsOfEachMode()
    {
        Opened o;
        // Stations are added out of order, so the expected rows can only come from sorting.
        addTcp(o.host.config, "127.0.0.9", "Nine");
        addSerial(o.host.config, 1, 10, "Ten");
        addSerial(o.host.config, 2, 4, "Bus485");
        addTcp(o.host.config, "127.0.0.10", "Ten TCP");
        addSerial(o.host.config, 1, 2, "Two");
        QVERIFY(o.open(0));
        const QString tcp = o.host.Text("Tree Title", "2");
        const QString rtu = o.host.Text("Tree Title", "3");
        QCOMPARE(rows(o.view->Grid()),
                 QStringList({rtu + "|2|Two", rtu + "|10|Ten", tcp + "|127.0.0.10|Ten TCP",
                              tcp + "|127.0.0.9|Nine"}));
        QCOMPARE(o.view->windowTitle(), o.host.Text("Tree Title", "1"));
        QVERIFY(!o.view->Grid().CellPicture(1, 1).isNull());
        QVERIFY(o.view->Grid().CellPicture(1, 1).toImage()
                != o.view->Grid().CellPicture(3, 1).toImage());
        QVERIFY(o.view->Grid().ColHidden(0) && o.view->Grid().ColHidden(9));
        QCOMPARE(o.view->Grid().TextMatrix(0, 7), QString("Status"));
        QVERIFY(o.view->RefreshTimer().isActive());
        QCOMPARE(o.view->RefreshTimer().interval(), 1000);
        // A single-shot timer fires once per start, so each further refresh needs the timer
        // started again.
        QVERIFY(o.view->RefreshTimer().isSingleShot());

        o.host.views.Show(ViewKind::ConnectionInfo, {2, {}});
        QCOMPARE(rows(o.view->Grid()),
                 QStringList({tcp + "|127.0.0.10|Ten TCP", tcp + "|127.0.0.9|Nine"}));
        o.host.views.Show(ViewKind::ConnectionInfo, {3, {}});
        QCOMPARE(rows(o.view->Grid()), QStringList({rtu + "|2|Two", rtu + "|10|Ten"}));

        // Mode 3 follows RTU notices only.
        addSerial(o.host.config, 1, 1, "One");
        addTcp(o.host.config, "127.0.0.8", "Eight");
        // Notice 0 stands for TCP, 1 for RTU and 2 for ZP485. The count stays at 3, the header and
        // two old RTU rows, although the configuration already holds a third RTU station.
        o.view->OnStationListChanged(0);
        o.view->OnStationListChanged(2);
        QCOMPARE(o.view->Grid().Rows(), 3);
        o.view->OnStationListChanged(1);
        QCOMPARE(rows(o.view->Grid()), QStringList({rtu + "|1|One", rtu + "|2|Two", rtu + "|10|Ten"}));
        // Mode 2 TCP only; the shell's notice reaches the view.
        o.host.views.Show(ViewKind::ConnectionInfo, {2, {}});
        addTcp(o.host.config, "127.0.0.7", "Seven");
        // An RTU notice leaves mode 2 at 4 rows: the header and the addresses ending in 8, 9 and
        // 10. The TCP notice after it brings in the one ending in 7.
        corvane::shell::shellHooks().stationListChanged(1);
        QCOMPARE(o.view->Grid().Rows(), 4);
        corvane::shell::shellHooks().stationListChanged(0);
        QCOMPARE(o.view->Grid().Rows(), 5);
        // Mode 0 follows every bus.
        o.host.views.Show(ViewKind::ConnectionInfo, {0, {}});
        addSerial(o.host.config, 1, 3, "Three");
        // Even a ZP485 notice rebuilds mode 0. The 9 rows are the header, four RTU stations and
        // four TCP stations.
        o.view->OnStationListChanged(2);
        QCOMPARE(o.view->Grid().Rows(), 9);
    }

    // Entries by mode, communication mode and place; each entry reaches the
    // frame's add or delete handler.
    void popupMenu_data()
    {
        QTest::addColumn<int>("viewMode");
        QTest::addColumn<int>("commMode");
        QTest::addColumn<bool>("onRow");
        QTest::addColumn<QString>("entries");
        const QString tcp = "Add Drive : Modbus-TCP=32886";
        const QString rtu = "Add Drive : Modbus-RTU=32887";
        const QString zp = "Add Drive : ZP485=32888";
        const QString del = "Delete Drive=32881";
        struct Bus {
            int mode;
            QStringList entries;
        };
        // Each hex digit of the communication mode enables one bus: 0x001 TCP, 0x010 RTU, 0x100
        // ZP485. A mode of 0 offers all three, just like 0x111.
        const QList<Bus> buses = {{0x001, {tcp}},      {0x010, {rtu}},      {0x100, {zp}},
                                  {0x011, {tcp, rtu}}, {0x101, {tcp, zp}},  {0x110, {rtu, zp}},
                                  {0, {tcp, rtu, zp}}, {0x111, {tcp, rtu, zp}}};
        for (const Bus &b : buses) {
            const QString name = QString::number(b.mode, 16);
            QTest::newRow(qPrintable("all, below, " + name)) << 0 << b.mode << false << b.entries.join(", ");
            QTest::newRow(qPrintable("all, row, " + name))
                << 0 << b.mode << true << "Add Drive[" + b.entries.join(", ") + "], " + del;
            // A single-bus view has one plain add entry whatever the communication mode is; the
            // bus follows from the view mode when the command runs.
            QTest::newRow(qPrintable("tcp, below, " + name)) << 2 << b.mode << false << "Add Drive=32880";
            QTest::newRow(qPrintable("rtu, row, " + name))
                << 3 << b.mode << true << "Add Drive=32880, " + del;
        }
    }

    void popupMenu()
    {
        QFETCH(int, viewMode);
        QFETCH(int, commMode);
        QFETCH(bool, onRow);
        QFETCH(QString, entries);
        Opened o;
        o.host.config.Modify([commMode](CCommConfig::Data &d) { d.commMode = commMode; });
        QVERIFY(o.open(viewMode));
        // The menu is built without a parent, so the test owns it and has to delete it.
        std::unique_ptr<QMenu> menu(o.view->BuildPopupMenu(onRow, nullptr));
        QCOMPARE(describe(*menu), entries);
    }

    // A right click on a row makes it current before the menu; the chosen
    // entries reach the frame's handlers.
    void rightClickAndCommands()
    {
        Opened o;
        testkit::ScriptedPrompt prompts;
        o.host.config.Modify([](CCommConfig::Data &d) {
            setText(d.rtuSettings.comPort, "COM1");
            setText(d.zp485Settings.comPort, "COM2");
            d.commMode = 0x111;
        });
        addTcp(o.host.config, "127.0.0.5", "Five");
        addSerial(o.host.config, 1, 4, "Four");
        QVERIFY(o.open(0));
        RecordingDialogs dialogs; // in place of the registered ones
        o.host.frame->RegisterStationCommands();
        o.host.frame->resize(1000, 700);
        o.host.frame->show();
        // The click positions come from the laid-out cells, so the window has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(o.host.frame.get()));
        CHxGrid &grid = o.view->Grid();
        QStringList menus;
        // The menu runner captures this by reference, so changing it before a click chooses the
        // entry that click will trigger.
        int pick = 32881;
        // The runner stands in for showing the menu. It notes the current station at the moment
        // the menu would open, which proves the row was made current beforehand, and it searches
        // submenus because the add entries of a row are nested.
        o.view->SetMenuRunner([&](QMenu &menu, const QPoint &) -> QAction * {
            menus << o.host.frame->m_strCurStationKey + ": " + describe(menu);
            for (QAction *a : menu.actions()) {
                if (a->data().toInt() == pick)
                    return a;
                if (a->menu())
                    for (QAction *s : a->menu()->actions())
                        if (s->data().toInt() == pick)
                            return s;
            }
            return nullptr;
        });
        // Row 2 is TCP 127.0.0.5; the delete question is asked and refused.
        prompts.expectMessage("IP : 127.0.0.5\nDelete Station?", PromptAnswer::Cancel);
        QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 2, 3));
        QCOMPARE(grid.Row(), 2);
        QCOMPARE(o.host.frame->m_strCurStationKey, QString("TCP_127.0.0.5"));
        QVERIFY(o.host.frame->FrameTitle().contains("IP:127.0.0.5"));
        QCOMPARE(menus.size(), 1);
        QVERIFY2(menus[0].startsWith("TCP_127.0.0.5: Add Drive["), qPrintable(menus[0]));
        QCOMPARE(prompts.prompts().size(), std::size_t(1));
        // All three clicks land on the RTU row, so the dialog opened depends on the entry chosen
        // and not on the station clicked.
        for (int id : {32886, 32887, 32888}) {
            pick = id;
            QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 1, 3));
        }
        QCOMPARE(o.host.frame->m_strCurStationKey, QString("RTU_4"));
        QCOMPARE(dialogs.opened, QStringList({"tcp", "serial 1 0", "serial 2 0"}));
        // Below the rows: only the add entries.
        pick = 0;
        QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, QPoint(20, grid.viewport()->height() - 5));
        QVERIFY(!menus.last().contains("Delete"));
        // A left click makes the row current without a menu.
        const int before = menus.size();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, 2));
        QCOMPARE(o.host.frame->m_strCurStationKey, QString("TCP_127.0.0.5"));
        QCOMPARE(menus.size(), before);
        // The single-bus "Add" follows the view's mode.
        o.host.views.Show(ViewKind::ConnectionInfo, {3, {}});
        // The same command id opens the RTU dialog in mode 3 and the TCP dialog in mode 2.
        o.view->OnCommand(32880);
        o.host.views.Show(ViewKind::ConnectionInfo, {2, {}});
        o.view->OnCommand(32880);
        QCOMPARE(dialogs.opened.join(","), QString("tcp,serial 1 0,serial 2 0,serial 1 0,tcp"));
        QVERIFY(prompts.failures().empty());
    }

    // Keyboard moves make the row current; double-click and Enter select the
    // drive in the explorer by its exact address; Delete asks.
    void explorerSelectionAndKeys()
    {
        Opened o;
        testkit::ScriptedPrompt prompts;
        // One address is the beginning of the other, so a search by prefix could select the wrong
        // drive.
        addTcp(o.host.config, "127.0.0.10", "Ten");
        addTcp(o.host.config, "127.0.0.1", "One");
        QVERIFY(o.open(0));
        o.host.frame->resize(1000, 700);
        o.host.frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(o.host.frame.get()));
        o.host.frame->ExplorerPane()->RebuildTree();
        CHxGrid &grid = o.view->Grid();
        QCOMPARE(grid.TextMatrix(1, 2), QString("127.0.0.1"));

        // Row 2 goes first so that the step to row 1 is a real change of row.
        grid.SetRow(2);
        QCOMPARE(o.host.frame->m_strCurStationKey, QString("TCP_127.0.0.10"));
        grid.SetRow(1);
        QCOMPARE(o.host.frame->m_strCurStationKey, QString("TCP_127.0.0.1"));

        QTreeWidget *tree = o.host.frame->ExplorerPane()->Tree();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 2));
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 2));
        QVERIFY(tree->currentItem());
        QVERIFY(tree->currentItem()->text(0).startsWith("127.0.0.1_"));
        // Clearing the selection means the next check can pass only if Enter selects the drive
        // again.
        tree->setCurrentItem(nullptr);
        grid.setFocus();
        grid.SetRow(2);
        grid.SetRow(1);
        QTest::keyClick(&grid, Qt::Key_Return);
        QVERIFY(tree->currentItem());
        QVERIFY(tree->currentItem()->text(0).startsWith("127.0.0.1_"));

        prompts.expectMessage("TYPE : Modbus-TCP\nIP : 127.0.0.1\nDelete Station?", PromptAnswer::Cancel);
        o.host.frame->SetCurrentStation(o.host.Text("Tree Title", "2"), "127.0.0.1");
        QTest::keyClick(&grid, Qt::Key_Delete);
        QCOMPARE(prompts.prompts().size(), std::size_t(1));
        QVERIFY(prompts.failures().empty());
    }

    // A second language file, then SetViewMode: new headers, and the next
    // refresh rebuilds the capacity texts.
    void languageSwitch()
    {
        Opened o;
        QVERIFY(o.open(0));
        QCOMPARE(o.view->Grid().TextMatrix(0, 4), QString("Model"));
        const auto path = o.home.path() / "Other.ini";
        std::ifstream in(o.host.lang.GetFileName());
        std::string content((std::istreambuf_iterator<char>(in)), {});
        // The 7 is the length of "4=Model". If that text were absent, replace would throw and the
        // test would fail here.
        content.replace(content.find("4=Model"), 7, "4=Modell");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Load reads it.
        std::ofstream(path) << content;
        o.host.lang.SetFileName(path.string());
        QVERIFY(o.host.lang.Load());
        o.host.views.Show(ViewKind::ConnectionInfo, {0, {}});
        QCOMPARE(o.view->Grid().TextMatrix(0, 4), QString("Model")); // same language name
        // The view compares language names, so changing this name is what makes the next Show
        // fetch the headers again.
        o.host.frame->m_strCurLanguage = "Other";
        o.host.views.Show(ViewKind::ConnectionInfo, {0, {}});
        QCOMPARE(o.view->Grid().TextMatrix(0, 4), QString("Modell"));
    }

    // Closing the view lets the notices go; a new one takes them again.
    void closeAndReopen()
    {
        Opened o;
        QVERIFY(o.open(0));
        QVERIFY(corvane::shell::shellHooks().stationListChanged);
        o.host.views.View(ViewKind::ConnectionInfo)->parentWidget()->close();
        // The view goes away some time after close returns, so the test waits for Current to
        // become null.
        QVERIFY(corvane::connectionsui::testing::eventually([&] { return CConnectionInfoView::Current() == nullptr; }));
        // An empty hook keeps a later station notice from calling into the closed view.
        QVERIFY(!corvane::shell::shellHooks().stationListChanged);
        o.host.views.Show(ViewKind::ConnectionInfo, {3, {}});
        QVERIFY(CConnectionInfoView::Current());
        QVERIFY(corvane::shell::shellHooks().stationListChanged);
    }
};

// The macro supplies main with an application object, which the widgets need. The moc output is
// included below it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(ConnectionInfoViewTest)
#include "ConnectionInfoViewTest.moc"
