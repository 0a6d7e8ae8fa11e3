// The user-group view against RK4 drives served by drivesim on TCP and RTU:
// rows of a group, read-all through the wait dialog in row order, rows the
// model lacks, Delete, a group closed and a drive deleted under the view.
#include "OnlineDriveFixture.h"

#include "corvane/parameters/ParmUserStore.h"
#include "corvane/parmviews/ParmUserView.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QtTest>

#ifdef CORVANE_HAVE_PARMEDITOR
#include "corvane/controls/NumericEdit.h"
#include "corvane/parmeditor/ParmEditor.h"
#endif

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;

namespace {

// Stands in for the program around the view. Station key, registry, language and progress calls go
// to the online fixture's host, so this view sees the same drives as that fixture. Only the store
// and the explorer text are held here. The remaining answers are fixed, among them not the maker
// group and communication not paused.
class UserTestHost final : public IUserViewHost
{
public:
    explicit UserTestHost(OnlineTestHost &online) : o(online) {}
    QString CurrentLanguage() const override { return o.CurrentLanguage(); }
    QString LanguageText(const QString &s, const QString &k) const override { return o.LanguageText(s, k); }
    QString CurrentStationKey() const override { return o.CurrentStationKey(); }
    connections::CParmOnlineMap *Registry() const override { return o.Registry(); }
    bool MakerGroup() const override { return false; }
    bool CommunicationPaused() const override { return false; }
    int HzRpmMode() const override { return 0; }
    void SetExplorerDragText(const QString &) override {}
    void ProgressRange(int l, int u) override { o.ProgressRange(l, u); }
    void ProgressPos(int p) override { o.ProgressPos(p); }
    void ProgressShow(bool v) override { o.ProgressShow(v); }
    parameters::CParmUserStore *UserStore() const override { return store; }
    QString ExplorerCurrentText() const override { return currentText; }

    // Held by reference, so the online host has to outlive this object.
    OnlineTestHost &o;
    // Null until the test assigns it; each test does so before it builds a view.
    parameters::CParmUserStore *store = nullptr;
    QString currentText;
};

// At namespace scope because the runner is passed as a plain function pointer, which cannot carry
// a captured counter.
int editorRuns = 0;
void countEditor(CParmUserView &, int) { ++editorRuns; }

// Runs the wait dialog modally. It is told only the kind of view, not which one, so the view under
// test must already exist and show its group.
void readAll()
{
    transfer::CDlgReadParm dialog;
    dialog.SetViewKind(transfer::ViewJobUser);
    dialog.exec();
}

} // namespace

class ParmUserViewTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest skips slots ending in _data when it collects tests, so this helper can sit among
    // them. The number, 0 for TCP and 1 for RTU, is the index passed to the fixture's calls.
    void buses_data()
    {
        QTest::addColumn<int>("bus");
        QTest::newRow("tcp") << 0;
        QTest::newRow("rtu") << 1;
    }

    void readAllReadsResolvedRowsInOrder_data() { buses_data(); }
    void readAllReadsResolvedRowsInOrder()
    {
        QFETCH(int, bus);
        OnlineDrives drives("127.0.0.71");
        QVERIFY(drives.connect(bus));
        const QString key = QString::fromStdString(drives.key(bus));
        drives.host.currentKey = key;
        parameters::CParmUserStore store;
        UserTestHost host(drives.host);
        host.store = &store;
        QCOMPARE(store.AddNewGroup(key.toStdString()), 0);
        // 9999: group 99 is not in the model; its row stays empty at the end.
        // Group 0 is the maker's: its parameters are hidden, so Rows shrinks.
        QCOMPARE(store.AddParameters(key.toStdString(), "NewCustom_1", {104, 1, 9999, 101, 106}), 0);

        // Declared after the store, host and drives, so it is destroyed before them.
        CParmUserView view(host);
        CParmUserView::SetEditorRunner(&countEditor);
        view.ShowCurrentStation("NewCustom_1");
        QCOMPARE(view.DocumentTitle(), QString("User-NewCustom_1"));
        controls::CHxGrid &g = *view.Grid();
        // Five numbers were added and 1 is hidden, which leaves four rows plus the header.
        QCOMPARE(g.Rows(), 5);
        QCOMPARE(g.TextMatrix(4, 0), QString());
        // A number is group times 100 plus the parameter's place in it: 106 is group 1, parameter
        // 6, so column 1 of rowC shows "6".
        const int rowA = 1, rowC = 3;   // 101, 104, 106 ascending, then the empty row
        QCOMPARE(g.TextMatrix(rowA, 1), QString("1"));
        QCOMPARE(g.TextMatrix(rowC, 1), QString("6"));

        readAll();
        // Waits on the last row that has a parameter. Reads follow row order, so once it has a
        // value the rows above must have theirs too.
        QVERIFY(eventually([&] { return !g.TextMatrix(rowC, 3).isEmpty(); }));
        for (int r = 1; r <= 3; ++r)
            QVERIFY2(!g.TextMatrix(r, 3).isEmpty(), qPrintable(QString::number(r)));
        QCOMPARE(g.TextMatrix(4, 3), QString());
        // Comparing the whole list also catches a repeated read or one sent for 1 or 9999.
        const std::vector<int> reads = drives.parameterReads(bus);
        QCOMPARE(reads, (std::vector<int>{OnlineDrives::address(1, 1), OnlineDrives::address(1, 4),
                                          OnlineDrives::address(1, 6)}));

        const QByteArray shots = qgetenv("CORVANE_SCREENSHOT_DIR");
        // Only the TCP run saves the picture, since both runs would write the same file name.
        if (!shots.isEmpty() && bus == 0) {
            std::filesystem::create_directories(shots.toStdString());
            view.resize(720, 260);
            view.show();
            QVERIFY(view.grab().save(QString::fromUtf8(shots) + "/usergroup_view.png"));
        }

        // The empty row opens nothing.
        editorRuns = 0;
        g.SetRow(4);
        view.OnGridDblClick();
        QCOMPARE(editorRuns, 0);
        // The runner is static and would outlast this view, so it is put back before the real
        // editor is opened.
        CParmUserView::SetEditorRunner(nullptr);

#ifdef CORVANE_HAVE_PARMEDITOR
        // The kind-1 editor writes to the view's drive: DRV 4, Dec Time.
        auto *editor = static_cast<parmeditor::CParmEditor *>(view.Editor());
        QVERIFY(editor);
        QCOMPARE(editor->Kind(), int(parmeditor::EditorUserGroup));
        // Queued before OpenEditor, which does not return until the editor closes. The closing
        // reject ends that modal loop; without it the test would hang.
        QTimer::singleShot(100, editor, [editor] {
            editor->ValueEdit()->SetValue(12.3);
            QTest::keyClick(editor->ValueEdit(), Qt::Key_Return);
            editor->reject();
        });
        view.OpenEditor(2);
        // The drive holds tenths here: 12.3 typed in row 2, number 104, arrives as 123, and the
        // grid shows it as 12.3 again.
        QCOMPARE(int(drives.station(bus).get(OnlineDrives::address(1, 4))), 123);
        QCOMPARE(g.TextMatrix(2, 3), QString("12.3"));
#endif
    }

    void deleteGroupClosedAndDriveDeleted()
    {
        OnlineDrives drives("127.0.0.72");
        QVERIFY(drives.connect(0));
        const QString key = QString::fromStdString(drives.key(0));
        drives.host.currentKey = key;
        parameters::CParmUserStore store;
        UserTestHost host(drives.host);
        host.store = &store;
        store.AddNewGroup(key.toStdString());
        store.AddParameters(key.toStdString(), "NewCustom_1", {101, 103, 104, 9999});
        CParmUserView view(host);
        view.ShowCurrentStation("NewCustom_1");
        controls::CHxGrid &g = *view.Grid();

        // Delete with nothing selected does nothing; with two rows (and the
        // empty one) selected removes both.
        for (int r = 1; r < g.Rows(); ++r)
            g.SetIsSelected(r, false);
        view.OnGridKeyDown(Qt::Key_Delete);
        QCOMPARE(store.Groups().front()->numbers.size(), std::size_t(4));
        g.SetIsSelected(1, true);
        g.SetIsSelected(3, true);
        g.SetIsSelected(4, true);
        view.OnGridKeyDown(Qt::Key_Delete);
        // Rows 1 and 3 were 101 and 104. Row 4 was selected too, yet 9999 stays because its row is
        // empty.
        QCOMPARE(store.Groups().front()->numbers, (std::vector<int>{103, 9999}));
        QCOMPARE(g.Rows(), 3);

        // Each drive lists its own groups.
        QVERIFY(drives.connect(1));
        store.AddNewGroup(drives.key(1));
        QVERIFY(store.FindGroup(drives.key(1), "NewCustom_2"));
        QVERIFY(!store.FindGroup(key.toStdString(), "NewCustom_2"));

        // The drive deleted and added again: the view looks it up afresh.
        QVERIFY(drives.disconnect(0));
        // The store still has the group, but its drive has left the registry, so the grid is
        // hidden rather than destroyed and the reference g stays valid.
        view.FillGrid();
        QVERIFY(view.Grid()->isHidden());
        QVERIFY(drives.connect(0));
        view.OnActivateView();
        host.currentText = "NewCustom_1";
        view.ShowCurrentStation("NewCustom_1");
        QVERIFY(!view.Grid()->isHidden());
        QCOMPARE(g.Rows(), 3);

        // Saved under a file's title, the group stays shown.
        {
            // Scoped so that this script is gone before the next one is set up.
            testkit::ScriptedPrompt saving;
            const std::string file = (std::filesystem::temp_directory_path() / "pump.cus").string();
            saving.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", file);
            QCOMPARE(store.SaveCurrentGroup(key.toStdString(), "NewCustom_1"), 0);
            // Saving renamed the group in the store, and the view must be told or it would look
            // for the old name. The store finds it as "pump", while the title shows the full path.
            view.FollowRename("NewCustom_1", "pump");
            view.FillGrid();
            QVERIFY(!view.Grid()->isHidden());
            QCOMPARE(view.DocumentTitle(), QString::fromStdString("User-" + file));
            QVERIFY(saving.failures().empty());
        }

        // The group closed: the hidden grid, and nothing is read.
        testkit::ScriptedPrompt prompts;
        // Changes the group after its save, so that closing it asks about saving. Cancel declines
        // the save but the group still closes, with result 0.
        store.AddParameters(key.toStdString(), "pump", {106});
        prompts.expectMessage("Save File?", PromptAnswer::Cancel);
        QCOMPARE(store.CloseGroup(store.FindGroup(key.toStdString(), "pump")), 0);
        view.FillGrid();
        QVERIFY(view.Grid()->isHidden());
        // With no group to show, the call returns 1 before any dialog is needed, hence the null
        // argument.
        QCOMPARE(view.ReadAllParameters(nullptr), 1);
        view.OnActivateView();
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(ParmUserViewTest)
#include "ParmUserViewTest.moc"
