// Parameter files and user groups inside the running program, as a user
// works with them: the program object started on a throw-away program folder
// with one Modbus TCP drive that drivesim serves and the views registered as
// main() registers them. A new file from the toolbar, an edit in place with
// its range message, undo and redo from the toolbar, save, close from the
// node's pop-up command and open again; then a new user group of the drive
// from the File menu, rows of the online view dropped on it, read, saved,
// closed and opened again.
#include "corvane/controls/HxGrid.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/explorer/ExplorerInterfaces.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parameters/ParmUserStore.h"
#include "corvane/parmviews/DlgSelectModel.h"
#include "corvane/parmviews/ParmOfflineView.h"
#include "corvane/parmviews/ParmOnlineView.h"
#include "corvane/parmviews/ParmUserView.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"
#include "hxParmMan.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

using namespace corvane;
using controls::CHxGrid;
using shell::CMainFrame;

namespace {

constexpr char kHost[] = "127.0.0.73";
constexpr int kDrv = 1;   // the DRV group's position in the model

std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

using testkit::eventually;

std::string configuration(int port)
{
    return "[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=0\nLANGUAGE=\n"
           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\n"
           "[COMM_CONFIG_RTU]\nCOM_PORT=\n"
           "[TCP_STATIONS]\nTOT_COUNT=1\n"
           "[TCP_Station_0]\nStatin_Name=Drive\nStatin_IP="
           + std::string(kHost) + "\nSockPort=" + std::to_string(port)
           + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n"
             "[RTU_STATIONS]\nTOT_COUNT=0\n";
}

// The model dialog, once it shows: RK4 and its first version, then OK.
void chooseRk4Soon()
{
    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<parmviews::CDlgSelectModel *>(QApplication::activeModalWidget());
        if (!d)
            return;
        d->ModelBox()->setCurrentIndex(d->ModelBox()->findText(QStringLiteral("RK4")));
        d->accept();
    });
}

QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.front();
}

} // namespace

class ParmFilesInProgramTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<testkit::TempProgramFolder> m_home;
    drivesim::Simulator m_sim;
    drivesim::Station *m_drive = nullptr;
    std::unique_ptr<testkit::ScriptedPrompt> m_prompts;
    std::unique_ptr<shell::CHalvexApp> m_app;
    CMainFrame *m_frame = nullptr;

    std::string key() const { return std::string("TCP_") + kHost; }
    QTreeWidget *tree() const { return m_frame->ExplorerPane()->Tree(); }
    bool trigger(int id)
    {
        QAction *action = m_frame->CommandAction(id);
        if (!action->isEnabled())
            return false;
        action->trigger();
        return true;
    }


    // The menu's item of that caption, its pop-up filled as when it opens.
    static QAction *menuItem(QMenu *menu, const QString &caption)
    {
        if (!menu)
            return nullptr;
        emit menu->aboutToShow();
        for (QAction *a : menu->actions())
            if (a->text() == caption)
                return a;
        return nullptr;
    }
    static QAction *menuItem(QAction *item, const QString &caption)
    {
        return item ? menuItem(item->menu(), caption) : nullptr;
    }

    // Drags the DRV rows of `codes` from the drive's online view onto
    // `target`. The offscreen platform ends every drag at once, so the drop
    // is the explorer's own handling of a drop from this program at the
    // node's position, with the text the grid's drag carries; a drop event
    // from outside the program at the same place must change nothing. True
    // when the explorer took the rows.
    bool dragRows(const std::vector<int> &codes, QTreeWidgetItem *target)
    {
        m_app->ShowParmOnline(kDrv);
        auto *online = parmviews::CParmOnlineView::Current();
        if (!online)
            return false;
        CHxGrid &g = *online->Grid();
        g.SetIsSelected(-1, false);
        for (int r = 1; r < g.Rows(); ++r)
            for (const int code : codes)
                if (g.TextMatrix(r, 0) == QLatin1String("DRV") && g.TextMatrix(r, 1) == QString::number(code))
                    g.SetIsSelected(r, true);
        std::unique_ptr<QMimeData> mime(g.ClipMimeData());
        if (mime->text().count(QLatin1Char('\t')) < int(codes.size()))
            return false;
        g.DragClip();

        explorer::CExplorerPane &pane = *m_frame->ExplorerPane();
        const QPoint at = tree()->visualItemRect(target).center();
        const auto before = m_frame->UserStore().FindGroup(key(), target->text(0).toStdString())->numbers;
        QDropEvent foreign(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree()->viewport(), &foreign);
        if (foreign.isAccepted()
            || m_frame->UserStore().FindGroup(key(), target->text(0).toStdString())->numbers != before)
            return false;
        return pane.IsDropTarget(at) && pane.DropRows(at, mime->text(), true) == 0;
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<testkit::TempProgramFolder>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_home->path().string()));
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        m_home->link("DataFile");
        m_drive = &m_sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json"));
        m_home->write("hxConfig.ini", configuration(m_drive->port()));
        m_prompts = std::make_unique<testkit::ScriptedPrompt>();
        m_app = std::make_unique<shell::CHalvexApp>();
        shell::registerStationCommands();
        parmviews::registerParmViews(*m_app);
        QVERIFY(m_app->InitInstance({"Corvane"}));
        m_frame = m_app->MainFrame();
        QVERIFY(m_frame);
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
    }

    void cleanupTestCase()
    {
        if (m_app) {
            if (m_frame)
                m_frame->close();
            m_app->ExitInstance();
            m_app.reset();
        }
        QVERIFY(m_prompts->failures().empty());
        m_prompts.reset();
        m_home.reset();
    }

    void parameterFileFromNewToOpenAgain()
    {
        parameters::CParmFileStore &store = m_frame->FileStore();
        // 1. Toolbar New, RK4 1.00: a node with its groups.
        chooseRk4Soon();
        QVERIFY(trigger(32983));
        const auto file = store.FindOpenFile("NewFile_RK4_1");
        QVERIFY(file);
        QCOMPARE(file->codeVersionText, std::string("1.00"));
        QTreeWidgetItem *node = m_frame->ExplorerPane()->ParmFileNode(file.get());
        QVERIFY(node && node->childCount() > 1);

        // 2. A group node chosen: the offline view shows it; an edit in
        // place, and a value out of range gets its message.
        tree()->setCurrentItem(node->child(0));
        auto *view = parmviews::CParmOfflineView::Current();
        QVERIFY(view);
        QCOMPARE(view->Path(), QString::fromStdString(file->path));
        CHxGrid &g = *view->Grid();
        int row = 1;
        while (row < g.Rows() && g.TextMatrix(row, 3).contains(QLatin1Char(']')))
            ++row;
        QVERIFY(row < g.Rows());
        const auto edit = [&](double x) {
            bool cancel = false;
            view->OnGridBeforeEdit(row, 3, &cancel);
            view->NumericEdit()->SetValue(x);
            view->OnEditKillFocus();
        };
        // DRV 0, Jump Code: 0 to 99, 1 by default.
        QCOMPARE(g.TextMatrix(row, 1), QString("0"));
        m_prompts->expectMessage("Put a value between range", PromptAnswer::Ok);
        edit(100);
        const QString before = g.TextMatrix(row, 3);
        QCOMPARE(before, QString("1"));
        edit(42);
        QCOMPARE(g.TextMatrix(row, 3), QString("42"));

        // 3. Undo and redo from the toolbar; save from the toolbar while the
        // file's node is chosen.
        QVERIFY(trigger(32986));
        QCOMPARE(g.TextMatrix(row, 3), before);
        QVERIFY(trigger(32987));
        QVERIFY(!m_frame->CommandAction(32987)->isEnabled());
        const QString edited = g.TextMatrix(row, 3);
        const std::string path = (m_home->path() / "pump.hxp").string();
        m_prompts->expectMessage("New Parameter File : NewFile_RK4_1\nSave File?", PromptAnswer::Ok)
            .expectSaveFile("Save Parameter File", path);
        QVERIFY(trigger(32985));
        QCOMPARE(node->text(0), QString::fromStdString(path));
        QVERIFY(std::filesystem::exists(path));

        // 4. Close from the node's pop-up, open again: the saved values.
        tree()->setCurrentItem(node);
        QVERIFY(m_frame->DispatchCommand(32961));
        QVERIFY(store.OpenFiles().empty());
        QVERIFY(view->NoFile());
        m_prompts->expectOpenFile("", path);
        QVERIFY(trigger(32984));
        const auto again = store.FindOpenFile(path);
        QVERIFY(again);
        QTreeWidgetItem *reopened = m_frame->ExplorerPane()->ParmFileNode(again.get());
        QCOMPARE(tree()->currentItem(), reopened);
        tree()->setCurrentItem(reopened->child(0));
        QCOMPARE(view->Grid()->TextMatrix(row, 3), edited);
    }

    void userGroupOfTheDrive()
    {
        const QString channel = QString::fromStdString(m_app->GetLanguageText("Tree Title", "2"));
        QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kHost)), 0);
        parameters::CParmUserStore &groups = m_frame->UserStore();
        // File -> User Group -> New from the run-time menu.
        QAction *newGroup = menuItem(menuItem(m_frame->findChild<QMenu *>("menu0"), "User Group"), "New");
        QVERIFY(newGroup && newGroup->isEnabled());
        newGroup->trigger();
        QVERIFY(groups.FindGroup(key(), "NewCustom_1"));
        // The toolbar's New makes another; the pop-up's Close removes it.
        QVERIFY(m_frame->DispatchCommand(32917));
        QTreeWidgetItem *second = findNode(tree(), QStringLiteral("NewCustom_2"));
        QVERIFY(second);
        tree()->setCurrentItem(second);
        QVERIFY(m_frame->DispatchCommand(813));
        QVERIFY(!groups.FindGroup(key(), "NewCustom_2"));
        QVERIFY(!findNode(tree(), QStringLiteral("NewCustom_2")));

        // Rows of the online view dropped on the group's node.
        QTreeWidgetItem *node = findNode(tree(), QStringLiteral("NewCustom_1"));
        QVERIFY(node);
        QVERIFY(dragRows({1, 4, 6}, node));
        QCOMPARE(groups.FindGroup(key(), "NewCustom_1")->numbers, (std::vector<int>{101, 104, 106}));
        node = findNode(tree(), QStringLiteral("NewCustom_1"));
        QVERIFY(node);
        tree()->setCurrentItem(node);
        auto *view = parmviews::CParmUserView::Current();
        QVERIFY(view);
        QCOMPARE(view->Grid()->Rows(), 4);
        QCOMPARE(view->Grid()->TextMatrix(3, 1), QString("6"));

        // Read it.
        transfer::RunReadJob(transfer::ViewJobUser, m_frame);
        QVERIFY(eventually([&] { return !view->Grid()->TextMatrix(3, 3).isEmpty(); }));

        // Save: named after its file, still shown.
        const std::string path = (m_home->path() / "fans.cus").string();
        m_prompts->expectMessage("New User File : NewCustom_1\nSave File?", PromptAnswer::Ok)
            .expectSaveFile("Save User Group File", path);
        QVERIFY(m_frame->IsCommandEnabled(32919));
        QVERIFY(m_frame->DispatchCommand(32919));
        QVERIFY(groups.FindGroup(key(), "fans"));
        QCOMPARE(view->ShownDisplayName(), QString("fans"));
        QVERIFY(!view->Grid()->isHidden());

        // Close, open again; the toolbar's Open asks for an existing user
        // group file (Cancel here), the menu's opens it.
        node = findNode(tree(), QStringLiteral("fans"));
        QVERIFY(node);
        tree()->setCurrentItem(node);
        QVERIFY(m_frame->DispatchCommand(32920));
        QVERIFY(!groups.FindGroup(key(), "fans"));
        QVERIFY(view->Grid()->isHidden());
        m_prompts->expectOpenFile("", std::nullopt);
        QVERIFY(m_frame->DispatchCommand(32918));
        const testkit::PromptRecord asked = m_prompts->prompts().back();
        QCOMPARE(int(asked.kind), int(testkit::PromptKind::OpenFile));
        QCOMPARE(asked.request.filter, m_app->Resources().string(8).toStdString());
        QCOMPARE(asked.request.defaultExtension, std::string("cus"));
        QVERIFY(!groups.FindGroup(key(), "fans"));
        m_prompts->expectOpenFile("", path);
        QVERIFY(m_frame->DispatchCommand(811));
        const auto group = groups.FindGroup(key(), "fans");
        QVERIFY(group);
        QCOMPARE(group->numbers, (std::vector<int>{101, 104, 106}));
        node = findNode(tree(), QStringLiteral("fans"));
        QVERIFY(node);

        // One more row dropped; the menu's Save writes it to its own file.
        QVERIFY(dragRows({3}, node));
        QVERIFY(group->modified);
        m_prompts->expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", path);
        tree()->setCurrentItem(findNode(tree(), QStringLiteral("fans")));
        QVERIFY(m_frame->DispatchCommand(812));
        QVERIFY(!group->modified);
        S_USER_GROUP_INFO info{};
        QCOMPARE(::GetUserGrpInfo(path.c_str(), &info), 0);
        QCOMPARE(std::vector<int>(info.pNumber, info.pNumber + info.nCount),
                 (std::vector<int>{101, 103, 104, 106}));
        ::hx_free_parm(info.pNumber);
    }
};

QTEST_MAIN(ParmFilesInProgramTest)
#include "ParmFilesInProgramTest.moc"
