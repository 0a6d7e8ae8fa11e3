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

#include "corvane/controls/HxGrid.h"

#include <QApplication>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>
#include <filesystem>
#include <memory>

using namespace corvane;
using corvane::shell::CMainFrame;

namespace {

// Drives a main frame's parameter-file commands by id and checks the outcome in the file store,
// the explorer tree and an offline view. The command tests build their own host, frame and tree,
// register the handlers and dispatch. Dialogs are answered in advance, by answers queued on a
// ScriptedPrompt or by a timer for the model dialog, because a dispatch does not return until they
// close. The last test opens a converted file through the frame and compares the view's red rows
// with ranges it works out itself. All tests share one program folder and write there under
// different file names.
class EnglishHost : public FrameTestHost
{
public:
    EnglishHost()
    {
        // The texts come from the staged application, since the test's own folder links only
        // DataFile. The name must be set before Load.
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        texts.Load();
    }
};

// Ties an offline view to the frame: the view finds its files in the frame's own store, and a
// change it reports makes the frame work out its command states again. It holds a reference, so
// the frame must outlive it. The maker's groups stay off, which the range test counts on when it
// leaves out hidden parameters.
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
    // Call this before the dispatch that opens the dialog: the dispatch blocks in the dialog's
    // event loop, and the timer fires there. If another window or none is modal at that moment,
    // nothing is accepted.
    QTimer::singleShot(0, [] {
        if (auto *d = qobject_cast<parmviews::CDlgSelectModel *>(QApplication::activeModalWidget()))
            d->accept();
    });
}

} // namespace

// QtTest runs initTestCase first and cleanupTestCase last, so the one program folder serves all
// the tests between them.
class ParmFileCommandsTest : public QObject
{
    Q_OBJECT

    testkit::TempProgramFolder *m_home = nullptr;

private slots:
    void initTestCase()
    {
        m_home = new testkit::TempProgramFolder;
        m_home->link("DataFile");
        // A failure here makes QtTest skip the test functions, so missing resources are reported
        // once.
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
        // 802 and 32985 save, 803 closes, 702 undoes and 703 redoes, so with no file open they
        // have nothing to act on.
        for (const int id : {802, 32985, 803, 702, 703, 810, 811, 812, 813})
            QVERIFY2(!frame.IsCommandEnabled(id), qPrintable(QString::number(id)));

        testkit::ScriptedPrompt prompts;
        parameters::CParmFileStore &store = frame.FileStore();
        acceptModelDialogSoon();
        QVERIFY(frame.DispatchCommand(32960));
        QCOMPARE(store.OpenFiles().size(), std::size_t(1));
        // The copied pointer is still used after the file is closed below, to compare its values
        // with those read back.
        const auto file = store.OpenFiles().begin()->second;
        // A new file goes by a provisional name until a save puts the chosen path in its place.
        QVERIFY(file->path.starts_with("NewFile_"));
        QTreeWidgetItem *node = frame.ExplorerPane()->ParmFileNode(file.get());
        QVERIFY(node);
        QVERIFY(node->childCount() > 0);   // its groups

        // The offline view shows it; an edit enables undo, undo redo.
        OfflineHost offlineHost(frame);
        auto *view = new parmviews::CParmOfflineView(offlineHost);
        view->ShowParmFile(QString::fromStdString(file->path), 0);
        QVERIFY(!frame.IsCommandEnabled(702));
        // The arguments are the value's index, the new value and the old one that undo restores.
        // One edit makes one undo step, so the single undo below disables 702 and enables redo.
        file->CommitValue(1, 4321, file->values[1].nValue);
        frame.UpdateCommandStates();
        QVERIFY(frame.IsCommandEnabled(32986));
        QVERIFY(frame.DispatchCommand(702));
        QVERIFY(!frame.IsCommandEnabled(702));
        QVERIFY(frame.IsCommandEnabled(32987));

        // 32985 only while the file's node is chosen.
        QVERIFY(frame.IsCommandEnabled(802));
        // Choosing the node is enough to enable 32985; no explicit update of the command states is
        // needed.
        frame.ExplorerPane()->Tree()->setCurrentItem(node);
        QVERIFY(frame.IsParmFileNodeChosen());
        QVERIFY(frame.IsCommandEnabled(32985));
        const std::string saved = (m_home->path() / "cmd.hxp").string();
        // The answers are queued in the order the command asks: first the question, then the path.
        prompts.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", saved);
        QVERIFY(frame.DispatchCommand(32985));
        QCOMPARE(file->path, saved);
        QCOMPARE(node->text(0), QString::fromStdString(saved));
        QVERIFY(!frame.IsCommandEnabled(32985));   // saved: nothing to save

        // Close from the node, then open again: the shown grid empties.
        QVERIFY(frame.DispatchCommand(32961));
        QVERIFY(store.OpenFiles().empty());
        // Nothing here tells the view about the close; it has to learn of it by itself.
        QVERIFY(view->NoFile());
        QVERIFY(!frame.IsCommandEnabled(32986));
        prompts.expectOpenFile("", saved);
        QVERIFY(frame.DispatchCommand(801));
        QCOMPARE(store.OpenFiles().size(), std::size_t(1));
        const auto again = store.FindOpenFile(saved);
        QVERIFY(again);
        // The undo ran before the save, so the value compared is the one from before the edit, not
        // 4321.
        QCOMPARE(again->values[1].nValue, file->values[1].nValue);
        // Opening a file also selects its node. The node is looked up through the reopened file,
        // as the earlier pointer belonged to the closed one.
        QCOMPARE(frame.ExplorerPane()->Tree()->currentItem(), frame.ExplorerPane()->ParmFileNode(again.get()));
        const auto asked = prompts.prompts();
        QCOMPARE(asked.back().request.filter, testResources().string(9).toStdString());
        // The view goes before offlineHost and frame, which it works through.
        delete view;
        QVERIFY(prompts.failures().empty());
    }

    // Each alias of a file command (menu, toolbar, pop-up) runs the command;
    // the open dialogs offer existing parameter files only.
    void everyFileIdRunsItsCommand()
    {
        EnglishHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.ExplorerPane()->RebuildTree();
        parmviews::registerParmFileCommands(frame, testResources(),
                                            [](const QString &, const QString &) { return QString(); });
        frame.UpdateCommandStates();
        testkit::ScriptedPrompt prompts;
        parameters::CParmFileStore &store = frame.FileStore();

        for (const int id : {32960, 32983, 800}) {
            const std::size_t before = store.OpenFiles().size();
            // The timer accepts a single dialog, so it is set again on each pass.
            acceptModelDialogSoon();
            QVERIFY2(frame.DispatchCommand(id), qPrintable(QString::number(id)));
            QCOMPARE(store.OpenFiles().size(), before + 1);
        }
        const std::string missing = (m_home->path() / "missing.hxp").string();
        for (const int id : {32937, 32984, 801}) {
            prompts.expectOpenFile("", missing);
            // The dispatch counts as handled although no file is opened: its result tells that the
            // command ran, not that it succeeded.
            QVERIFY2(frame.DispatchCommand(id), qPrintable(QString::number(id)));
            const testkit::PromptRecord asked = prompts.prompts().back();
            QCOMPARE(int(asked.kind), int(testkit::PromptKind::OpenFile));
            QCOMPARE(asked.request.filter, testResources().string(9).toStdString());
            QCOMPARE(asked.request.defaultExtension, std::string("hxp"));
            QVERIFY(!store.FindOpenFile(missing));   // a missing file opens nothing
        }
        // Still the three files of the first loop; the attempts to open a missing file added none.
        QCOMPARE(store.OpenFiles().size(), std::size_t(3));

        // The offline view shows one of them: save, undo, redo and close
        // act on it through every alias.
        const auto file = store.OpenFiles().begin()->second;
        OfflineHost offlineHost(frame);
        auto view = std::make_unique<parmviews::CParmOfflineView>(offlineHost);
        view->ShowParmFile(QString::fromStdString(file->path), 0);
        const int first = file->values[1].nValue;
        // Two edits make two undo steps, each naming the value before it as the old one. If first
        // is 10, the value is now 12, and the four dispatches below take it to 11, 10, 11 and 12,
        // once through each alias of undo and redo.
        file->CommitValue(1, first + 1, first);
        file->CommitValue(1, first + 2, first + 1);
        frame.UpdateCommandStates();
        // The check macros return from the lambda only, so the test goes on after a failed call.
        // Each expected value depends on the calls before it.
        const auto expectValue = [&](int id, int value) {
            QVERIFY2(frame.DispatchCommand(id), qPrintable(QString::number(id)));
            QCOMPARE(file->values[1].nValue, value);
        };
        expectValue(32986, first + 1);
        expectValue(702, first);
        expectValue(32987, first + 1);
        expectValue(703, first + 2);
        QVERIFY(!frame.IsCommandEnabled(703));
        for (const int id : {32938, 802}) {
            const std::string path = (m_home->path() / ("alias" + std::to_string(id) + ".hxp")).string();
            // The save of the previous pass cleared the flag, so it is set by hand to give each
            // alias something to save. A plain assignment notifies nobody, hence the update that
            // follows.
            file->modified = true;
            frame.UpdateCommandStates();
            // Saving asks for a path even when the file already has one: the second pass starts
            // with alias32938.hxp and ends with alias802.hxp.
            prompts.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", path);
            QVERIFY2(frame.DispatchCommand(id), qPrintable(QString::number(id)));
            QCOMPARE(file->path, path);
            QVERIFY(!file->modified);
            QVERIFY(std::filesystem::exists(path));
        }
        // The last save left the file unmodified, so closing asks nothing and no answer is queued.
        // Only the file in the view closes; the other two stay open.
        QVERIFY(frame.DispatchCommand(803));
        QVERIFY(!store.FindOpenFile(file->path));
        QVERIFY(view->NoFile());
        QCOMPARE(store.OpenFiles().size(), std::size_t(2));
        view.reset();
        QVERIFY(prompts.failures().empty());
    }

    // Closing a new file whose close saves it under a chosen name: the
    // offline view showing it lets go of it, whatever name it had last.
    void closeThatSavesUnderANewNameEmptiesTheView()
    {
        EnglishHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.ExplorerPane()->RebuildTree();
        parmviews::registerParmFileCommands(frame, testResources(),
                                            [](const QString &, const QString &) { return QString(); });
        testkit::ScriptedPrompt prompts;
        parameters::CParmFileStore &store = frame.FileStore();
        acceptModelDialogSoon();
        QVERIFY(frame.DispatchCommand(32960));
        const auto file = store.OpenFiles().begin()->second;
        OfflineHost offlineHost(frame);
        auto view = std::make_unique<parmviews::CParmOfflineView>(offlineHost);
        view->ShowParmFile(QString::fromStdString(file->path), 0);
        QVERIFY(view->Grid()->Rows() > 1);
        // 32961 closes the file whose node is chosen, so the node has to be current before the
        // dispatch.
        frame.ExplorerPane()->Tree()->setCurrentItem(frame.ExplorerPane()->ParmFileNode(file.get()));
        frame.UpdateCommandStates();

        const std::string saved = (m_home->path() / "closed-new.hxp").string();
        // Closing a new file asks to save it even though no value was edited. The path changes
        // from the provisional name to closed-new.hxp during the close, so a view that compared
        // only the name it was given would miss it.
        prompts.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", saved);
        QVERIFY(frame.DispatchCommand(32961));
        QVERIFY(store.OpenFiles().empty());
        QVERIFY(std::filesystem::exists(saved));
        QVERIFY(view->NoFile());
        QVERIFY(view->Path().isEmpty());
        // The one row left is the header.
        QCOMPARE(view->Grid()->Rows(), 1);
        QVERIFY(!frame.IsCommandEnabled(702));
        QVERIFY(prompts.failures().empty());
    }

    // A converted RK2 file opens; rows whose value RK4's range refuses are
    // red. RK2's drive mode (DRV 3) becomes RK4's command source (DRV 6,
    // 0 to 4): the fixture stores 7 there.
    void convertedFileOpensWithItsRangeMarks()
    {
        EnglishHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.ExplorerPane()->RebuildTree();
        // The data passes through three files: seeded is generated from the RK2 model, par is a
        // copy with one value replaced, and hxp is the converted result.
        const std::string seeded = (m_home->path() / "seed7.par").string();
        const std::string par = (m_home->path() / "seed7-out.par").string();
        const std::string hxp = (m_home->path() / "seed7.hxp").string();
        const auto made = testkit::runBuildTool(
            "parmtool",
            {"write-par", (testkit::folderFromEnv("CORVANE_SOURCE_DIR") / "tools/models/RK2.json").string(),
             "--seed", "7", "-o", seeded},
            std::chrono::seconds(60));
        QCOMPARE(made.exitCode, 0);
        // The body word that holds the value of parameter 3: the fields
        // (model code, code version, count) follow the 8-byte frame head.
        QFile in(QString::fromStdString(seeded));
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        // Reads four bytes in the host's byte order; memcpy is used because the offset need not be
        // aligned.
        const auto word = [&](qsizetype at) {
            qint32 v = 0;
            std::memcpy(&v, bytes.constData() + at, sizeof v);
            return v;
        };
        // The header length is stored low byte first: bytes 12 and 0 give 12. The casts keep a
        // byte of 0x80 or more from turning negative.
        const int headerLength = static_cast<quint8>(bytes[6]) | (static_cast<quint8>(bytes[7]) << 8);
        // Count is the third 4-byte field after the frame head, so it starts at byte 16.
        const int count = word(8 + 8);
        int valueWord = -1;
        // The body is a list of 8-byte entries, a parameter number followed by its value. Entry i
        // has its value in word 2 * i + 1, so a match at i = 2 gives word 5. The search ends at
        // the first match.
        for (int i = 0; i < count && valueWord < 0; ++i)
            if (word(8 + headerLength + i * 8) == 3)
                valueWord = 2 * i + 1;
        // Stays -1 when parameter 3 is not in the file; a found entry gives at least 1.
        QVERIFY(valueWord > 0);
        const auto damaged = testkit::runBuildTool(
            "parmtool", {"damage", seeded, "-o", par, "--set", "body." + std::to_string(valueWord) + "=7"},
            std::chrono::seconds(60));
        QCOMPARE(damaged.exitCode, 0);
        // Converting and opening both return 0 despite the value 7: the range is judged when the
        // view shows the file.
        QCOMPARE(::ConvertParmFile(par.c_str(), hxp.c_str()), 0);
        QCOMPARE(frame.OpenParmFile(QString::fromStdString(hxp)), 0);
        const auto file = frame.FileStore().FindOpenFile(hxp);
        QVERIFY(file);
        // A value's index is its group number times 100 plus its code, so group 1, code 6 is 106.
        QCOMPARE(file->values[106].nValue, 7);   // DRV is group 1

        OfflineHost offlineHost(frame);
        parmviews::CParmOfflineView view(offlineHost);
        testkit::ScriptedPrompt prompts;
        // Every row the range refuses, by group and code.
        QSet<QString> outside;
        const S_PARA_SPEC &spec = *file->paraSpec;
        for (int g = 0; g < spec.nGroup; ++g)
            for (int i = 0; i < spec.pGroup[g].nParam; ++i) {
                const S_PARA_INFO &p = spec.pGroup[g].pParam[i];
                // The bit hides a parameter when it is set on the group or on the parameter
                // itself.
                if ((spec.pGroup[g].nAttr | p.nAttr) & 0x8000)
                    continue;   // not shown without the maker's groups
                const int raw = file->values[spec.pGroup[g].nGroupNo * 100 + p.nCode].nValue;
                // With nDisplay 0 the stored number is a signed 16-bit one: 65535 stands for -1
                // and must not be taken as above the maximum.
                const int v = p.nDisplay == 0 ? parm::ToSigned16(raw) : raw;
                // Bit 0x4 permits a zero outside the range: with limits 5 to 50, a value of 0 is
                // refused only if the bit is clear. DRV 6 holds 7 against a maximum of 4, so it is
                // refused.
                if ((v < p.nMin || v > p.nMax) && !(v == 0 && (p.nAttr & 0x4)))
                {
                    const char *name = spec.pGroup[g].szName;
                    // The name may fill its field without a terminator, so the length is bounded
                    // by the field. Trimming matches the group name as the grid shows it.
                    outside.insert(QString::fromLatin1(name, qstrnlen(name, sizeof spec.pGroup[g].szName))
                                       .trimmed()
                                   + '.' + QString::number(p.nCode));
                }
            }
        // Makes sure the comparison below has at least one row that must be red.
        QVERIFY(outside.contains("DRV.6"));
        // Showing the file raises this message, so the answer has to be queued before the call.
        prompts.expectMessage("out of range", PromptAnswer::Ok);
        view.ShowParmFile(QString::fromStdString(hxp), -1);
        QVERIFY(view.OutOfRange());
        const controls::CHxGrid &g = *view.Grid();
        int rows = 0;
        for (int r = 1; r < g.Rows(); ++r) {
            const QString name = g.TextMatrix(r, 0) + '.' + g.TextMatrix(r, 1);
            // The color value has red in its lowest byte. Both the group and the value column must
            // have it for the row to count as red.
            const bool red = g.CellForeColor(r, 0) == controls::CHxGrid::colorRef(0x0000FF)
                             && g.CellForeColor(r, 3) == controls::CHxGrid::colorRef(0x0000FF);
            // Checks both directions: a red row within its range fails just like a plain row
            // outside it.
            QVERIFY2(red == outside.contains(name), qPrintable(name));
            rows += name == "DRV.6";
        }
        // The loop checks only rows that exist, so this count proves that DRV 6 was shown, and
        // just once.
        QCOMPARE(rows, 1);
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(ParmFileCommandsTest)
#include "ParmFileCommandsTest.moc"
