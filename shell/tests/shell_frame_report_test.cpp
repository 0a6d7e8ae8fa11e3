// The frame's report commands: the report source that the explorer's
// selected node names, the enable rule of 32945, 32988 and 704, and the
// report window made once and shown by OnReport.
#include "shell_frame_host.h"

#include "corvane/explorer/ExplorerPane.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QDialog>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QtTest>

using corvane::shell::CMainFrame;
using corvane::shell::IReportWindow;
namespace explorer = corvane::explorer;
namespace testkit = corvane::testkit;

namespace {

// The texts are loaded in the constructor, so a frame built on this host finds the staged
// English.ini already read. The host must therefore be declared before the frame that takes it.
class EnglishHost : public FrameTestHost
{
public:
    EnglishHost()
    {
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        texts.Load();
    }
};

// File-level counters, because the frame owns the fake and hands it out only as an IReportWindow.
// Each FakeReport built adds to g_made, including those of the resolveReportSource rows, so a test
// that compares the counts has to zero them first.
int g_made = 0;
int g_shown = 0;

// Stands in for the report window and counts what the frame does with it. ShowReport does not
// touch the dialog, so a dialog that turns visible was shown by the frame through Widget().
class FakeReport final : public IReportWindow
{
public:
    explicit FakeReport(QWidget *frame) : m_window(new QDialog(frame)) { ++g_made; }
    // The dialog is also a child of the frame. Deleting it here takes it off the frame's child
    // list, which avoids a second delete as long as this object goes before the frame's QWidget
    // base does.
    ~FakeReport() override { delete m_window; }
    QWidget *Widget() override { return m_window; }
    void ShowReport() override { ++g_shown; }
    int Layout() const override { return 0; }

private:
    QDialog *m_window;
};

// The hook is shared by the whole process, so it is put back in a destructor, which also runs when
// a failing QVERIFY returns early. Declared ahead of the frame, it restores the hook only after
// the frame is gone.
struct HookScope {
    HookScope() : saved(corvane::shell::shellHooks().createReportWindow) {}
    ~HookScope() { corvane::shell::shellHooks().createReportWindow = saved; }
    std::function<std::unique_ptr<IReportWindow>(QWidget *)> saved;
};

QTreeWidgetItem *child(QTreeWidgetItem *parent, const QString &text)
{
    // Takes the first child whose text matches exactly, including case. Without a match the new
    // item is appended to the parent, which then owns it.
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return new QTreeWidgetItem(parent, QStringList{text});
}

// The node at a path of texts from the tree's first top-level node; missing
// nodes are added.
QTreeWidgetItem *node(QTreeWidget *tree, const QStringList &path)
{
    // The tree must have been rebuilt before this, since an empty tree gives a null item here. An
    // empty path returns the first top-level node itself, which the "root" row relies on.
    QTreeWidgetItem *at = tree->topLevelItem(0);
    for (const QString &text : path)
        at = child(at, text);
    return at;
}

} // namespace

class FrameReportTest : public QObject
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

    void resolveReportSource_data()
    {
        // Kind is 0 for a drive's parameter groups, 1 for a parameter file, 2 for a user group, 3
        // for the keypad and -1 for a node without a report. Item is "ALL" for a whole set and the
        // group's name for one group. Only kind 2 fills userGroup and only kind 1 fills parmFile.
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("userGroup");
        QTest::addColumn<QString>("parmFile");
        const QStringList drive = {"Drives", "Modbus-TCP", "Drive_127.0.0.2"};
        QTest::newRow("parameter folder") << drive + QStringList{"Parameter Groups"} << 0 << "ALL"
                                          << "" << "";
        QTest::newRow("drive group") << drive + QStringList{"Parameter Groups", "Basic"} << 0
                                     << "Basic" << "" << "";
        QTest::newRow("keypad") << QStringList{"Drives", "Keypad"} << 3 << "ALL" << "" << "";
        QTest::newRow("keypad group") << QStringList{"Drives", "Keypad", "Basic"} << 3 << "Basic"
                                      << "" << "";
        QTest::newRow("user group") << drive + QStringList{"User Groups", "Mine"} << 2 << ""
                                    << "Mine" << "";
        QTest::newRow("file") << QStringList{"Parameter Files", "/tmp/a.hxp"} << 1 << "ALL" << ""
                              << "/tmp/a.hxp";
        QTest::newRow("file group") << QStringList{"Parameter Files", "/tmp/a.hxp", "Basic"} << 1
                                    << "Basic" << "" << "/tmp/a.hxp";
        // From here on the rows have no report source. A drive or a folder of user groups or files
        // is not enough: the node has to be a set of parameters or a group in one.
        QTest::newRow("drive") << drive << -1 << "" << "" << "";
        QTest::newRow("user-groups folder") << drive + QStringList{"User Groups"} << -1 << ""
                                            << "" << "";
        QTest::newRow("page") << drive + QStringList{"Application", "Main"} << -1 << "" << ""
                              << "";
        QTest::newRow("parameter-files folder") << QStringList{"Parameter Files"} << -1 << ""
                                                << "" << "";
        QTest::newRow("root") << QStringList{} << -1 << "" << "" << "";
    }

    // Each node's kind and texts; any other node clears the selection of the
    // node before it and disables the three report commands.
    void resolveReportSource()
    {
        QFETCH(QStringList, path);
        QFETCH(int, kind);
        QFETCH(QString, item);
        QFETCH(QString, userGroup);
        QFETCH(QString, parmFile);
        HookScope hooks;
        // The enable rule asks for the report window too, so the fake has to be in place before
        // the frame is created.
        corvane::shell::shellHooks().createReportWindow = [](QWidget *frame) {
            return std::make_unique<FakeReport>(frame);
        };
        EnglishHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.RegisterReportCommands();
        explorer::CExplorerPane *pane = frame.ExplorerPane();
        pane->RebuildTree();
        QTreeWidget *tree = pane->Tree();
        // The tree's own selection handling (views, title) stays out of it.
        const QSignalBlocker quiet(tree);

        // Fills the fields with values that no row expects. In the "drive" row, for example, the
        // item goes from "Other" to empty and the file from "/tmp/b.hxp" to empty, so a value left
        // behind fails the comparison.
        tree->setCurrentItem(node(tree, {"Parameter Files", "/tmp/b.hxp", "Other"}));
        QVERIFY(frame.ResolveReportSource());
        tree->setCurrentItem(node(tree, path));
        QCOMPARE(frame.ResolveReportSource(), kind >= 0);
        QCOMPARE(frame.m_nReportKind, kind);
        QCOMPARE(frame.m_strReportItem, item);
        QCOMPARE(frame.m_strReportUserGroup, userGroup);
        QCOMPARE(frame.m_strReportParmFile, parmFile);
        for (int id : {CMainFrame::IdReport, CMainFrame::IdReportButton, CMainFrame::IdMenuReport})
            QCOMPARE(frame.IsCommandEnabled(id), kind >= 0);
    }

    // The window is made once, when the rule is first asked; OnReport
    // re-targets and shows it. No window: the frame's two boxes.
    void onReportShowsTheOneWindow()
    {
        HookScope hooks;
        g_made = g_shown = 0;
        corvane::shell::shellHooks().createReportWindow = [](QWidget *frame) {
            return std::make_unique<FakeReport>(frame);
        };
        {
            // The inner block destroys this frame and its fake window before the loop below
            // replaces the hook.
            EnglishHost host;
            CMainFrame frame(testResources(), host);
            QVERIFY(frame.Create());
            frame.RegisterReportCommands();
            frame.ExplorerPane()->RebuildTree();
            QTreeWidget *tree = frame.ExplorerPane()->Tree();
            const QSignalBlocker quiet(tree);
            // The keypad node is a valid source of kind 3, so the report commands are enabled when
            // they are dispatched.
            tree->setCurrentItem(node(tree, {"Drives", "Keypad"}));
            frame.UpdateCommandStates();
            QCOMPARE(g_made, 1);
            // Asking for the states has made the window but must not have shown it.
            QVERIFY(!frame.ReportWindow(false)->Widget()->isVisible());
            QVERIFY(frame.DispatchCommand(CMainFrame::IdReportButton));
            QVERIFY(frame.DispatchCommand(CMainFrame::IdMenuReport));
            // Two commands give two shows but still one window: g_shown is 2 while g_made stays at
            // 1.
            QCOMPARE(g_made, 1);
            QCOMPARE(g_shown, 2);
            QVERIFY(frame.ReportWindow(false)->Widget()->isVisible());
        }

        // The two ways to have no window give different boxes: a hook that returns null leads to
        // "Error creating Report Dialog", an empty hook to "Error Creating Dialog Object".
        for (const bool hookSet : {true, false}) {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage(hookSet ? "Error creating Report Dialog"
                                          : "Error Creating Dialog Object",
                                  corvane::PromptAnswer::Ok);
            if (hookSet)
                corvane::shell::shellHooks().createReportWindow = [](QWidget *) {
                    return std::unique_ptr<IReportWindow>();
                };
            else
                corvane::shell::shellHooks().createReportWindow = {};
            EnglishHost host;
            CMainFrame frame(testResources(), host);
            QVERIFY(frame.Create());
            // Called directly, with no report commands registered and no node selected, so the box
            // comes from OnReport alone.
            frame.OnReport();
            QVERIFY(prompts.failures().empty());
            // Nothing pending means the expected box did appear; an empty failure list alone would
            // not show that.
            QCOMPARE(prompts.pending(), std::size_t(0));
        }
    }
};

QTEST_MAIN(FrameReportTest)
#include "shell_frame_report_test.moc"
