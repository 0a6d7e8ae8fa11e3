// The main frame's commands: handlers with enable rules, when the rules are
// asked again, the explorer's pop-up asking the same, and the commands that
// the program's parts register once the frame exists.
#include "shell_frame_host.h"

#include "corvane/explorer/ExplorerInterfaces.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/shell/CommandTable.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <vector>

using corvane::shell::CMainFrame;
namespace explorer = corvane::explorer;
namespace testkit = corvane::testkit;

namespace {

// The shipped English texts, so that the tree has its real node texts.
class EnglishHost : public FrameTestHost
{
public:
    EnglishHost()
    {
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        texts.Load();
    }
};

// The frame-command entries of the test, taken out again at the end.
struct FrameCommandsScope {
    FrameCommandsScope() : saved(corvane::shell::shellHooks().frameCommands) {}
    ~FrameCommandsScope() { corvane::shell::shellHooks().frameCommands = saved; }
    std::vector<std::function<void(CMainFrame &)>> saved;
};

class NoDialogs : public explorer::IAddStationDialogs
{
public:
    NoDialogs() { explorer::SetAddStationDialogs(this); }
    ~NoDialogs() override { explorer::SetAddStationDialogs(nullptr); }
    void OpenTcp(CMainFrame &) override {}
    void OpenSerial(CMainFrame &, int, int) override {}
};

constexpr int kId = 32992; // a main toolbar button without a table rule

} // namespace

class FrameCommandsTest : public QObject
{
    Q_OBJECT

    testkit::TempProgramFolder *m_home = nullptr;

private slots:
    void initTestCase()
    {
        m_home = new testkit::TempProgramFolder;
        QVERIFY(testResources().isLoaded());
    }
    void cleanupTestCase() { delete m_home; }

    // Enabled = a handler and (no rule or the rule says yes); a refused id
    // does not run; a rule that asks for an update starts no second round.
    void aRuleGatesTheHandler()
    {
        FrameTestHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        QAction *action = frame.CommandAction(kId);
        bool allowed = false;
        int ran = 0;
        int asked = 0;

        frame.SetCommandRule(kId, [&] {
            ++asked;
            frame.UpdateCommandStates();
            return allowed;
        });
        QVERIFY(!frame.IsCommandEnabled(kId)); // a rule alone enables nothing
        QCOMPARE(asked, 0);
        frame.SetCommandHandler(kId, [&](int) { ++ran; });
        QVERIFY(!action->isEnabled());
        QVERIFY(!frame.DispatchCommand(kId));
        action->trigger();
        QCOMPARE(ran, 0);

        allowed = true;
        QVERIFY(frame.IsCommandEnabled(kId));
        asked = 0;
        frame.UpdateCommandStates();
        QCOMPARE(asked, 1);
        QVERIFY(action->isEnabled());
        QVERIFY(frame.DispatchCommand(kId));
        QCOMPARE(ran, 1);

        allowed = false;
        frame.SetCommandRule(kId, {});
        QVERIFY(action->isEnabled());
        frame.SetCommandHandler(kId, {});
        QVERIFY(!action->isEnabled());
        QVERIFY(!frame.DispatchCommand(kId));
    }

    // The rules are asked again after each command, on a change of current
    // station, explorer selection or active view, before a menu opens and on
    // request.
    void statesAreAskedAgainWhenTheFrameChanges()
    {
        EnglishHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        explorer::CExplorerPane *pane = frame.ExplorerPane();
        pane->RebuildTree();
        QTreeWidget *tree = pane->Tree();
        QVERIFY(tree->topLevelItemCount() > 0);
        frame.AddSubWindow(new QWidget)->show();
        frame.AddSubWindow(new QWidget)->show();

        bool allowed = false;
        frame.SetCommandHandler(kId, [](int) {});
        frame.SetCommandRule(kId, [&] { return allowed; });
        frame.SetCommandHandler(905, [&](int) { allowed = !allowed; });
        QAction *action = frame.CommandAction(kId);
        QVERIFY(!action->isEnabled());

        const QString tcp = QString::fromStdString(host.texts.GetString("Tree Title", "2"));
        QMenu menu;
        menu.addAction(QStringLiteral("item"));
        const std::vector<std::pair<const char *, std::function<void()>>> changes = {
            {"after a command", [&] { frame.DispatchCommand(905); }},
            {"current station", [&] {
                 allowed = !allowed;
                 frame.SetCurrentStation(tcp, QStringLiteral("10.0.0.9"));
             }},
            {"explorer selection", [&] {
                 allowed = !allowed;
                 QTreeWidgetItem *root = tree->topLevelItem(0);
                 tree->setCurrentItem(tree->currentItem() == root ? root->child(0) : root);
             }},
            {"active view", [&] {
                 allowed = !allowed;
                 frame.MdiArea()->activateNextSubWindow();
             }},
            {"a menu opens", [&] {
                 allowed = !allowed;
                 menu.popup(frame.geometry().center());
                 QVERIFY(QTest::qWaitForWindowExposed(&menu));
                 menu.hide();
             }},
            {"on request", [&] {
                 allowed = !allowed;
                 frame.UpdateCommandStates();
             }},
        };
        for (const auto &[what, change] : changes) {
            const bool before = action->isEnabled();
            change();
            QVERIFY2(action->isEnabled() != before, what);
            QCOMPARE(action->isEnabled(), allowed);
        }
    }

    // The pop-up offers a command as the frame's rule says at that moment.
    void thePopupAsksTheSameRule()
    {
        EnglishHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.ExplorerPane()->RebuildTree(); // selects the drives node
        const NoDialogs dialogs;
        bool allowed = true;
        frame.SetCommandHandler(32886, [](int) {});
        frame.SetCommandRule(32886, [&] { return allowed; });
        const auto offered = [&frame] {
            for (const auto &item : frame.ExplorerPane()->PopupItems()) {
                if (item.command == 32886)
                    return item.enabled ? 1 : 0;
            }
            return -1;
        };
        QCOMPARE(offered(), 1);
        allowed = false;
        QCOMPARE(offered(), 0);
    }

    // A command of other work, registered once the frame exists: with a
    // recording handler in every slot of other work, parameter-file save
    // is offered by its rule alike on the main toolbar (32985), in the File
    // menu (802) and in the explorer's pop-up (32938), and each runs its
    // handler.
    void aLaterHandlerIsOfferedOnEverySurface()
    {
        EnglishHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        explorer::CExplorerPane *pane = frame.ExplorerPane();
        pane->RebuildTree();
        const QString filesText = QString::fromStdString(host.texts.GetString("Tree Title", "4"));
        const QList<QTreeWidgetItem *> found =
            pane->Tree()->findItems(filesText, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        auto *file = new QTreeWidgetItem(found[0], QStringList{QStringLiteral("Line.hxp")});
        const NoDialogs dialogs;

        const auto onToolbar = [&frame](int id) {
            for (QAction *action : frame.MainToolBar()->actions())
                if (action->data().toInt() == id)
                    return action->isEnabled() ? 1 : 0;
            return -1;
        };
        const auto inMenu = [&frame](int id) {
            QMenu *top = frame.TopMenu(0);
            emit top->aboutToShow();
            for (QAction *action : top->actions()) {
                QMenu *sub = action->menu();
                if (!sub)
                    continue;
                emit sub->aboutToShow();
                for (QAction *item : sub->actions())
                    if (item->data().toInt() == id)
                        return item->isEnabled() ? 1 : 0;
            }
            return -1;
        };
        const auto inPopup = [pane](int id) {
            for (const auto &item : pane->PopupItems())
                if (item.command == id)
                    return item.enabled ? 1 : 0;
            return -1;
        };
        const auto surfaces = [&] {
            return QList<int>{onToolbar(32985), inMenu(802), inPopup(32938)};
        };

        // The file node chosen, nothing registered yet: offered nowhere.
        pane->Tree()->setCurrentItem(file);
        QVERIFY(frame.m_bParmFileChosen);
        QCOMPARE(surfaces(), (QList<int>{0, 0, 0}));

        std::vector<int> ran;
        for (const auto &entry : corvane::shell::commandTable()) {
            const std::string_view owner(entry.owner);
            if (owner != "frame" && owner != "program")
                frame.SetCommandHandler(entry.id, [&ran](int id) { ran.push_back(id); });
        }
        QCOMPARE(surfaces(), (QList<int>{1, 1, 1}));
        for (int id : {32985, 802, 32938}) {
            ran.clear();
            QVERIFY2(frame.DispatchCommand(id), qPrintable(QString::number(id)));
            QCOMPARE(ran, std::vector<int>{id});
        }

        // Another node chosen: the toolbar and the menu take the rule's
        // answer; the pop-up of the drives node has no file commands.
        pane->Tree()->setCurrentItem(found[0]->parent()->child(0));
        QVERIFY(!frame.m_bParmFileChosen);
        QCOMPARE(surfaces(), (QList<int>{0, 0, -1}));
        // And back.
        pane->Tree()->setCurrentItem(file);
        QCOMPARE(surfaces(), (QList<int>{1, 1, 1}));
    }

    // The entries of frameCommands run in order on the frame; the station
    // commands come that way, delete while a station is current and the add
    // commands while add dialogs are registered.
    void partsRegisterTheirCommandsOnTheNewFrame()
    {
        FrameCommandsScope scope;
        auto &entries = corvane::shell::shellHooks().frameCommands;
        entries.clear();
        QStringList order;
        entries.push_back([&](CMainFrame &f) {
            order << QStringLiteral("first");
            f.SetCommandHandler(kId, [](int) {});
            f.SetCommandRule(kId, [&f] { return f.IsDriveCurrent(); });
        });
        corvane::shell::registerStationCommands();
        entries.push_back([&](CMainFrame &f) {
            order << QStringLiteral("last");
            QVERIFY(f.HasCommandHandler(CMainFrame::IdDeleteStation));
        });

        FrameTestHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        QVERIFY(!frame.HasCommandHandler(CMainFrame::IdDeleteStation));
        frame.RegisterFrameCommands();
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
        for (int id : {32880, 32881, 32886, 32887, 32888, 32975})
            QVERIFY2(frame.HasCommandHandler(id), qPrintable(QString::number(id)));

        const auto enabled = [&frame](int id) { return frame.CommandAction(id)->isEnabled(); };
        QVERIFY(!enabled(kId));
        QVERIFY(!enabled(CMainFrame::IdDeleteStation));
        QVERIFY(!enabled(CMainFrame::IdAddTcpStation));
        QVERIFY(enabled(CMainFrame::IdRefreshStatusFields));
        {
            const NoDialogs dialogs;
            frame.m_strCurStationKey = QStringLiteral("Keypad");
            frame.UpdateCommandStates();
            QVERIFY(!enabled(kId));
            QVERIFY(enabled(CMainFrame::IdDeleteStation));
            QVERIFY(enabled(CMainFrame::IdAddTcpStation));
            QVERIFY(enabled(CMainFrame::IdAddStation));
            frame.m_strCurStationKey = QStringLiteral("RTU_3");
            frame.UpdateCommandStates();
            QVERIFY(enabled(kId));
        }
        frame.m_strCurStationKey.clear();
        frame.UpdateCommandStates();
        QVERIFY(!enabled(CMainFrame::IdDeleteStation));
        QVERIFY(!enabled(CMainFrame::IdAdd485Station));
        QVERIFY(!frame.DispatchCommand(CMainFrame::IdDeleteStation));
    }

    // A handler may close and delete the frame; the update after it is
    // skipped.
    void aHandlerMayDeleteTheFrame()
    {
        FrameTestHost host;
        auto *frame = new CMainFrame(testResources(), host);
        QVERIFY(frame->Create());
        frame->AddSubWindow(new QWidget)->show();
        frame->SetCommandHandler(kId, [](int) {});
        frame->SetCommandRule(kId, [frame] { return frame->isEnabled(); });
        frame->SetCommandHandler(905, [frame](int) { delete frame; });
        QPointer<CMainFrame> watch(frame);
        QVERIFY(frame->DispatchCommand(905));
        QVERIFY(!watch);
    }
};

QTEST_MAIN(FrameCommandsTest)
#include "shell_frame_commands_test.moc"
