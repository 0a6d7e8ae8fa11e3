// The parameter-file and user-group commands on a real main frame with its
// explorer: every id reaches its handler, the enable rules follow the chosen
// node and the offline view's undo lists, and new, save, close and open run
// through the store with the tree's nodes.
#include "shell_frame_host.h"

#include "corvane/explorer/ExplorerPane.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parmviews/DlgSelectModel.h"
#include "corvane/parmviews/ParmFileRegistration.h"
#include "corvane/parmviews/ParmOfflineView.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "hxParmMan.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace corvane;
using corvane::shell::CMainFrame;

namespace {

class EnglishHost : public FrameTestHost
{
public:
    EnglishHost()
    {
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        texts.Load();
    }
};

class OfflineHost final : public parmviews::IOfflineViewHost
{
public:
    explicit OfflineHost(CMainFrame &frame) : m_frame(frame) {}
    QString CurrentLanguage() const override { return {}; }
    QString LanguageText(const QString &, const QString &) const override { return {}; }
    parameters::CParmFileStore *FileStore() const override { return &m_frame.FileStore(); }
    bool MakerGroup() const override { return false; }
    void CommandStatesChanged() override { m_frame.UpdateCommandStates(); }

private:
    CMainFrame &m_frame;
};

// Accepts the model dialog as soon as it shows.
void acceptModelDialogSoon()
{
    QTimer::singleShot(0, [] {
        if (auto *d = qobject_cast<parmviews::CDlgSelectModel *>(QApplication::activeModalWidget()))
            d->accept();
    });
}

} // namespace

class ParmFileCommandsTest : public QObject
{
    Q_OBJECT

    testkit::TempProgramFolder *m_home = nullptr;

private slots:
    void initTestCase()
    {
        m_home = new testkit::TempProgramFolder;
        m_home->link("DataFile");
        QVERIFY(testResources().isLoaded());
    }
    void cleanupTestCase() { delete m_home; }

    void commandsRunThroughTheStoreAndTheTree()
    {
        EnglishHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.ExplorerPane()->RebuildTree();
        parmviews::registerParmFileCommands(frame, testResources(),
                                            [](const QString &, const QString &) { return QString(); });
        frame.UpdateCommandStates();
        for (const int id : {32960, 32983, 800, 32937, 32984, 801, 32938, 32985, 802, 32961, 803, 32986,
                             702, 32987, 703, 32917, 810, 32918, 811, 32919, 812, 32920, 813})
            QVERIFY2(frame.HasCommandHandler(id), qPrintable(QString::number(id)));
        // Nothing open, no offline view, no drive: only new and open files.
        QVERIFY(frame.IsCommandEnabled(800));
        QVERIFY(frame.IsCommandEnabled(801));
        for (const int id : {802, 32985, 803, 702, 703, 810, 811, 812, 813})
            QVERIFY2(!frame.IsCommandEnabled(id), qPrintable(QString::number(id)));

        testkit::ScriptedPrompt prompts;
        parameters::CParmFileStore &store = frame.FileStore();
        acceptModelDialogSoon();
        QVERIFY(frame.DispatchCommand(32960));
        QCOMPARE(store.OpenFiles().size(), std::size_t(1));
        const auto file = store.OpenFiles().begin()->second;
        QVERIFY(file->path.starts_with("NewFile_"));
        QTreeWidgetItem *node = frame.ExplorerPane()->ParmFileNode(file.get());
        QVERIFY(node);
        QVERIFY(node->childCount() > 0);   // its groups

        // The offline view shows it; an edit enables undo, undo redo.
        OfflineHost offlineHost(frame);
        auto *view = new parmviews::CParmOfflineView(offlineHost);
        view->ShowParmFile(QString::fromStdString(file->path), 0);
        QVERIFY(!frame.IsCommandEnabled(702));
        file->CommitValue(1, 4321, file->values[1].nValue);
        frame.UpdateCommandStates();
        QVERIFY(frame.IsCommandEnabled(32986));
        QVERIFY(frame.DispatchCommand(702));
        QVERIFY(!frame.IsCommandEnabled(702));
        QVERIFY(frame.IsCommandEnabled(32987));

        // 32985 only while the file's node is chosen.
        QVERIFY(frame.IsCommandEnabled(802));
        frame.ExplorerPane()->Tree()->setCurrentItem(node);
        QVERIFY(frame.IsParmFileNodeChosen());
        QVERIFY(frame.IsCommandEnabled(32985));
        const std::string saved = (m_home->path() / "cmd.hxp").string();
        prompts.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", saved);
        QVERIFY(frame.DispatchCommand(32985));
        QCOMPARE(file->path, saved);
        QCOMPARE(node->text(0), QString::fromStdString(saved));
        QVERIFY(!frame.IsCommandEnabled(32985));   // saved: nothing to save

        // Close from the node, then open again: the shown grid empties.
        QVERIFY(frame.DispatchCommand(32961));
        QVERIFY(store.OpenFiles().empty());
        QVERIFY(view->NoFile());
        QVERIFY(!frame.IsCommandEnabled(32986));
        prompts.expectOpenFile("", saved);
        QVERIFY(frame.DispatchCommand(801));
        QCOMPARE(store.OpenFiles().size(), std::size_t(1));
        const auto again = store.FindOpenFile(saved);
        QVERIFY(again);
        QCOMPARE(again->values[1].nValue, file->values[1].nValue);
        QCOMPARE(frame.ExplorerPane()->Tree()->currentItem(), frame.ExplorerPane()->ParmFileNode(again.get()));
        const auto asked = prompts.prompts();
        QCOMPARE(asked.back().request.filter, testResources().string(9).toStdString());
        delete view;
        QVERIFY(prompts.failures().empty());
    }

    // A converted RK2 file opens; rows whose value RK4's range refuses are red.
    void convertedFileOpensWithItsRangeMarks()
    {
        EnglishHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.ExplorerPane()->RebuildTree();
        const std::string par = (m_home->path() / "seed7.par").string();
        const std::string hxp = (m_home->path() / "seed7.hxp").string();
        const auto made = testkit::runBuildTool(
            "parmtool",
            {"write-par", (testkit::folderFromEnv("CORVANE_SOURCE_DIR") / "tools/models/RK2.json").string(),
             "--seed", "7", "-o", par},
            std::chrono::seconds(60));
        QCOMPARE(made.exitCode, 0);
        QCOMPARE(::ConvertParmFile(par.c_str(), hxp.c_str()), 0);
        QCOMPARE(frame.OpenParmFile(QString::fromStdString(hxp)), 0);
        const auto file = frame.FileStore().FindOpenFile(hxp);
        QVERIFY(file);

        OfflineHost offlineHost(frame);
        parmviews::CParmOfflineView view(offlineHost);
        testkit::ScriptedPrompt prompts;
        int outside = 0;
        const S_PARA_SPEC &spec = *file->paraSpec;
        for (int g = 0; g < spec.nGroup; ++g)
            for (int i = 0; i < spec.pGroup[g].nParam; ++i) {
                const S_PARA_INFO &p = spec.pGroup[g].pParam[i];
                if ((spec.pGroup[g].nAttr | p.nAttr) & 0x8000)
                    continue;   // not shown without the maker's groups
                const int raw = file->values[spec.pGroup[g].nGroupNo * 100 + p.nCode].nValue;
                const int v = p.nDisplay == 0 ? parm::ToSigned16(raw) : raw;
                outside += (v < p.nMin || v > p.nMax) && !(v == 0 && (p.nAttr & 0x4));
            }
        if (outside > 0)
            prompts.expectMessage("out of range", PromptAnswer::Ok);
        view.ShowParmFile(QString::fromStdString(hxp), -1);
        QCOMPARE(view.OutOfRange(), outside > 0);
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(ParmFileCommandsTest)
#include "ParmFileCommandsTest.moc"
