// The offline view on a new file of a small model written at test time:
// display, range marks, numeric and option edits with their refusals, Esc,
// undo and redo, a file closed during an edit, and the model dialog.
#include "corvane/parmviews/DlgSelectModel.h"
#include "corvane/parmviews/ParmOfflineView.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/invgen/DataFileWriter.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QComboBox>
#include <QImage>
#include <QtTest>

#include <filesystem>
#include <memory>

using namespace corvane;
using namespace corvane::parmviews;
using controls::CHxGrid;

namespace {

// Takes the maximum before the minimum, so swapped arguments compile but give an empty range. The
// second name is the first plus " rpm", which is why the refusal box for Acc is expected to say
// "Acc rpm". The option message has no argument here and must be set on the result.
invgen::Param param(int code, const char *name, int def, int max, int min, int display, int decimals,
                    int attribute = 0)
{
    invgen::Param p;
    p.code = code;
    p.name = name;
    p.name2 = std::string(name) + " rpm";
    p.defaultValue = def;
    p.max = max;
    p.min = min;
    p.display = display;
    p.decimals = decimals;
    p.attribute = attribute;
    return p;
}

// DRV: 1 Acc (2 decimals, 0 ... 5000), 2 Offset (signed 16, -100 ... 100),
// 3 Limit (0 allowed, 10 ... 50), 4 Mask (hex), 5 Mode (options, maximum 5
// beyond the 3 titles), 6 Output (read-only). BAS: 1 Step.
invgen::Model model()
{
    invgen::Model m;
    m.model = "OX";
    m.modelCode = 12;
    m.addressBase = 0x1000;
    m.version = "1.00";
    m.codeVersion = "1.00";
    // "On" carries trailing blanks on purpose: the option test expects the combo entry " 1] On"
    // without them.
    m.messages = {{"Modes", {"Off", "On   ", "Auto"}}};
    // Built apart from the other parameters because its message must name the "Modes" entry above;
    // that link gives the value its option titles.
    invgen::Param mode = param(5, "Mode", 0, 5, 0, 255, 0);
    mode.message = "Modes";
    // The order of groups and the codes decide where the tests look in the value table: group
    // position * 100 + code. DRV is position 0, so Acc is values[1]; BAS is position 1, so Step is
    // values[101].
    m.groups = {{"DRV", 0, 0,
                 {param(1, "Acc", 100, 5000, 0, 1, 2), param(2, "Offset", 0, 100, -100, 0, 0),
                  param(3, "Limit", 20, 50, 10, 1, 0, 0x4), param(4, "Mask", 15, 0xFFFF, 0, 3, 0), mode,
                  param(6, "Output", 0, 1000, 0, 1, 0, 0x1)}},
                {"BAS", 0, 1, {param(1, "Step", 7, 100, 0, 1, 0)}}};
    return m;
}

// Stands in for the application around the view. The store pointer is borrowed and each test sets
// it before building the view. Language lookups give empty text, and the tests still expect
// English messages.
class Host final : public IOfflineViewHost
{
public:
    parameters::CParmFileStore *store = nullptr;
    int changes = 0;
    QString CurrentLanguage() const override { return QStringLiteral("English"); }
    QString LanguageText(const QString &, const QString &) const override { return {}; }
    parameters::CParmFileStore *FileStore() const override { return store; }
    bool MakerGroup() const override { return false; }
    void CommandStatesChanged() override { ++changes; }
};

} // namespace

class ParmOfflineViewTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the store so that, by reverse destruction order, the store is gone before
    // its folder even if cleanupTestCase() did not run.
    std::unique_ptr<testkit::TempProgramFolder> home;
    std::unique_ptr<parameters::CParmFileStore> store;

    // Finds a row by the texts of columns 0 and 1, starting below the header. It works for a
    // single group too, where column 0 is hidden but still holds its text. Returns -1 when the
    // parameter's group is not shown, so show the group before editing.
    int rowOf(CParmOfflineView &view, const QString &group, int code)
    {
        CHxGrid &g = *view.Grid();
        for (int r = 1; r < g.Rows(); ++r)
            if (g.TextMatrix(r, 0) == group && g.TextMatrix(r, 1) == QString::number(code))
                return r;
        return -1;
    }
    std::shared_ptr<parameters::CParmFileInfo> newFile()
    {
        const int before = static_cast<int>(store->OpenFiles().size());
        store->NewFile("OX", "1.00", "1.00");
        std::shared_ptr<parameters::CParmFileInfo> made;
        // The new file is taken to be the open one with the greatest path. Files of earlier tests
        // stay open in the shared store, so this depends on a new path sorting after theirs.
        for (const auto &[k, r] : store->OpenFiles())
            if (!made || k > made->path)
                made = r;
        Q_ASSERT(static_cast<int>(store->OpenFiles().size()) == before + 1);
        return made;
    }
    // Types x into the numeric edit of (group, code) and leaves it.
    void type(CParmOfflineView &view, const QString &group, int code, double x)
    {
        // Calls the view's edit handlers directly, so no real focus change is needed. The value is
        // in displayed units: 12.34 for Acc means a stored 1234. A failed QVERIFY here leaves only
        // this helper; the calling test records the failure and runs on.
        bool cancel = false;
        view.OnGridBeforeEdit(rowOf(view, group, code), 3, &cancel);
        QVERIFY(cancel);   // the grid's own editor never opens on a number
        QVERIFY(!view.NumericEdit()->isHidden());
        view.NumericEdit()->SetValue(x);
        view.OnEditKillFocus();
        QVERIFY(view.NumericEdit()->isHidden());
    }

private slots:
    void initTestCase()
    {
        home = std::make_unique<testkit::TempProgramFolder>();
        std::filesystem::create_directories(home->path() / "DataFile" / "OX");
        // Written before the store is created, so the template is on disk whenever the store looks
        // for it. The folder must exist first.
        invgen::writeDataFile(model(), home->path() / "DataFile" / "OX" / "OX_1_00.inv");
        store = std::make_unique<parameters::CParmFileStore>();
        QVERIFY(store->FindTemplate("OX_1.00_1.00"));
    }
    void cleanupTestCase()
    {
        store.reset();
        home.reset();
    }

    void showsFilesGroupsAndNoFile()
    {
        Host host;
        host.store = store.get();
        CParmOfflineView view(host);
        testkit::ScriptedPrompt prompts;
        const auto file = newFile();
        view.ShowParmFile(QString::fromStdString(file->path), -1);
        QCOMPARE(view.DocumentTitle(), QString("OFF-ALL"));
        // Group -1 shows every group: the header, six DRV rows and one BAS row.
        QCOMPARE(view.Grid()->Rows(), 8);
        QVERIFY(!view.OutOfRange());
        for (int r = 1; r < 8; ++r)   // a new file holds the defaults: all black
            QCOMPARE(view.Grid()->CellForeColor(r, 3), QColor(Qt::black));
        view.ShowParmFile(QString::fromStdString(file->path), 1);
        QCOMPARE(view.DocumentTitle(), QString("OFF-BAS"));
        QVERIFY(view.Grid()->ColHidden(0));
        view.ShowParmFile(QString(), -1);
        QCOMPARE(view.DocumentTitle(), QString("OFF"));
        QVERIFY(view.NoFile());
        QCOMPARE(view.CanUndo(), 0);

        // Stored values outside their range: red rows, one box per display.
        file->values[1].nValue = 6000;
        // Read as unsigned, 0xFF00 is 65280; as signed it is 65280 - 65536 = -256, below the
        // minimum of -100.
        file->values[2].nValue = 0xFF00;   // -256 as signed 16-bit
        // Queued before the display because the box comes up inside ShowParmFile(). Two rows are
        // out of range but only one answer is scripted.
        prompts.expectMessage("There are some parameters out of range\nCheck Min, Max Value", PromptAnswer::Ok);
        view.ShowParmFile(QString::fromStdString(file->path), 0);
        QVERIFY(view.OutOfRange());
        // The colour number has red in its low byte, so 0x0000FF is red and 0xFF0000, used for
        // changed values, is blue. Columns 0 and 5 are checked because the mark covers the row,
        // not just the value cell.
        QCOMPARE(view.Grid()->CellForeColor(rowOf(view, "DRV", 1), 0), CHxGrid::colorRef(0x0000FF));
        QCOMPARE(view.Grid()->CellForeColor(rowOf(view, "DRV", 2), 5), CHxGrid::colorRef(0x0000FF));
        QCOMPARE(view.Grid()->CellForeColor(rowOf(view, "DRV", 3), 0), QColor(Qt::black));
        QVERIFY(prompts.failures().empty());
        QCOMPARE(prompts.pending(), std::size_t(0));
    }

    void numericEditsCommitInRangeAndRefuseOutside()
    {
        Host host;
        host.store = store.get();
        CParmOfflineView view(host);
        testkit::ScriptedPrompt prompts;
        const auto file = newFile();
        // Cleared so that the later check proves the edit itself set the flag.
        file->modified = false;
        view.ShowParmFile(QString::fromStdString(file->path), 0);

        type(view, "DRV", 1, 12.34);
        QCOMPARE(file->values[1].nValue, 1234);
        QCOMPARE(view.Grid()->TextMatrix(rowOf(view, "DRV", 1), 3), QString("12.34"));
        QCOMPARE(view.Grid()->CellForeColor(rowOf(view, "DRV", 1), 3), CHxGrid::colorRef(0xFF0000));
        QVERIFY(file->modified);
        // 0.29 * 100 comes to 28.999... in floating point, so cutting off the fraction would store
        // 28 instead of 29.
        type(view, "DRV", 1, 0.29);   // rounded to the nearest step
        QCOMPARE(file->values[1].nValue, 29);

        prompts.expectMessage("Parameter : Acc rpm \nMax : 50.00 \nMin : 0.00\nPut a value between range",
                              PromptAnswer::Ok);
        // 51 scales to 5100, above the maximum of 5000, so the stored 29 must survive.
        type(view, "DRV", 1, 51);
        QCOMPARE(file->values[1].nValue, 29);
        // Compares the whole text, since an expectation may be only a fragment, as in
        // screenshots().
        QCOMPARE(prompts.prompts().back().text,
                 std::string("Parameter : Acc rpm \nMax : 50.00 \nMin : 0.00\nPut a value between range"));

        // Negative values are stored as 16-bit two's complement: 65536 - 5 = 65531.
        type(view, "DRV", 2, -5);
        QCOMPARE(file->values[2].nValue, 65531);
        QCOMPARE(view.Grid()->TextMatrix(rowOf(view, "DRV", 2), 3), QString("-5"));
        // The same value again on a saved file: no undo entry, still clean.
        const std::size_t undo = file->UndoCount();
        file->modified = false;
        type(view, "DRV", 2, -5);
        QCOMPARE(file->UndoCount(), undo);
        QCOMPARE(file->values[2].nValue, 65531);
        QVERIFY(!file->modified);

        type(view, "DRV", 3, 0);    // 0 passes below the minimum with bit 0x4
        QCOMPARE(file->values[3].nValue, 0);
        QVERIFY(view.Grid()->CellForeColor(rowOf(view, "DRV", 3), 0) != CHxGrid::colorRef(0x0000FF));
        type(view, "DRV", 4, 255);  // hex: unscaled
        QCOMPARE(file->values[4].nValue, 255);

        // 50 typed over a stored 0.50 is a change.
        file->values[1].nValue = 50;
        // The typed 50 scales to 5000. Comparing it unscaled with the stored 50 would wrongly find
        // no change. 5000 is also the maximum itself, which is accepted.
        type(view, "DRV", 1, 50);
        QCOMPARE(file->values[1].nValue, 5000);
        QVERIFY(prompts.failures().empty());

        // Esc puts the shown value back; the edit then commits nothing.
        file->ClearUndo();
        file->modified = false;
        // Written behind the grid, which still shows the earlier 5000 as 50.00. After Esc, a
        // stored 700 would mean the typed 7 was committed, and 5000 that the grid's old text was.
        file->values[1].nValue = 1234;
        bool cancel = false;
        view.OnGridBeforeEdit(rowOf(view, "DRV", 1), 3, &cancel);
        view.NumericEdit()->SetValue(7);
        QTest::keyClick(view.NumericEdit(), Qt::Key_Escape);
        QVERIFY(view.NumericEdit()->isHidden());
        QCOMPARE(file->values[1].nValue, 1234);
        QVERIFY(!file->modified);
        QCOMPARE(file->UndoCount(), std::size_t(0));
    }

    void optionsReadOnlyAndOtherColumns()
    {
        Host host;
        host.store = store.get();
        CParmOfflineView view(host);
        const auto file = newFile();
        view.ShowParmFile(QString::fromStdString(file->path), 0);
        const int row = rowOf(view, "DRV", 5);
        bool cancel = false;
        // Unlike a number, an option leaves cancel false, so the grid opens its own combo list.
        view.OnGridBeforeEdit(row, 3, &cancel);
        QVERIFY(!cancel);
        // Bounded by the titles, though the maximum is 5.
        QCOMPARE(view.Grid()->ComboList(), QString(" 0] Off| 1] On| 2] Auto"));
        view.Grid()->SetComboIndex(2);
        view.OnGridAfterEdit(row, 3);
        QCOMPARE(file->values[5].nValue, 2);
        QCOMPARE(view.Grid()->TextMatrix(row, 3), QString("Auto"));
        QCOMPARE(view.Grid()->CellForeColor(row, 3), CHxGrid::colorRef(0xFF0000));
        view.OnGridBeforeEdit(row, 3, &cancel);
        // Index -1 means nothing was chosen; the edit then ends with the earlier option 2 and its
        // title kept.
        view.Grid()->SetComboIndex(-1);
        view.OnGridAfterEdit(row, 3);
        QCOMPARE(file->values[5].nValue, 2);
        QCOMPARE(view.Grid()->TextMatrix(row, 3), QString("Auto"));

        // Reset before each call, so a true result can only come from that call.
        cancel = false;
        view.OnGridBeforeEdit(rowOf(view, "DRV", 6), 3, &cancel);   // read-only
        QVERIFY(cancel);
        cancel = false;
        view.OnGridBeforeEdit(rowOf(view, "DRV", 1), 2, &cancel);   // not the value column
        QVERIFY(cancel);
        QVERIFY(view.NumericEdit()->isHidden());
    }

    void undoAndRedoFollowTheShownFile()
    {
        Host host;
        host.store = store.get();
        CParmOfflineView view(host);
        testkit::ScriptedPrompt prompts;
        const auto file = newFile();
        const QString path = QString::fromStdString(file->path);
        view.ShowParmFile(path, 0);
        // Acc starts at its default of 100, so typing 1 stores nothing new. Typing 2 makes it 200,
        // the one change that the undo takes back to 100.
        type(view, "DRV", 1, 1);
        type(view, "DRV", 1, 2);
        QCOMPARE(view.CanUndo(), 1);
        QCOMPARE(view.CanRedo(), 0);
        view.OnUndo();
        QCOMPARE(file->values[1].nValue, 100);
        QCOMPARE(view.Grid()->TextMatrix(rowOf(view, "DRV", 1), 3), QString("1.00"));
        QCOMPARE(view.CanRedo(), 1);
        view.OnRedo();
        QCOMPARE(file->values[1].nValue, 200);

        // An undo while another group is shown changes the table only.
        view.ShowParmFile(path, 1);
        // Undo history belongs to the file, not to the shown group: this change of Step from 7 to
        // 9 is undone while DRV is on screen.
        type(view, "BAS", 1, 9);
        view.ShowParmFile(path, 0);
        const QString before = view.Grid()->TextMatrix(rowOf(view, "DRV", 1), 3);
        view.OnUndo();
        QCOMPARE(file->values[101].nValue, 7);
        QCOMPARE(view.Grid()->TextMatrix(rowOf(view, "DRV", 1), 3), before);
        view.ShowParmFile(path, 1);
        QCOMPARE(view.Grid()->TextMatrix(1, 3), QString("7"));
        QVERIFY(host.changes > 0);

        // The shown file closed during an edit: nothing is stored.
        bool cancel = false;
        view.OnGridBeforeEdit(1, 3, &cancel);
        view.NumericEdit()->SetValue(55);
        prompts.expectMessage("Save File?", PromptAnswer::Cancel);
        // The editor is still open with 55 in it when the file goes, and the focus loss arrives
        // afterwards. The test's own shared pointer keeps the record alive, so its values can
        // still be checked.
        QCOMPARE(store->CloseFile(path.toStdString()), 0);
        view.OnEditKillFocus();
        QCOMPARE(file->values[101].nValue, 7);
        QCOMPARE(view.CanUndo(), 0);
        QCOMPARE(view.CanRedo(), 0);
        QVERIFY(prompts.failures().empty());
    }

    void modelDialogOffersTheTemplates()
    {
        // Supplies the label for the code version. It is only shown: the box reads "1.00
        // (Standard)", while the accepted result must be the plain "1.00".
        CDlgSelectModel dialog(*store, [](const QString &section, const QString &key) {
            return section == "Code Version Name" && key == "1" ? QString("Standard") : QString();
        });
        dialog.FillModels();
        QCOMPARE(dialog.ModelBox()->count(), 1);
        QCOMPARE(dialog.ModelBox()->currentText(), QString("OX"));
        QCOMPARE(dialog.VersionBox()->currentText(), QString("1.00 (Standard)"));
        dialog.accept();
        QCOMPARE(dialog.ChosenModel(), QString("OX"));
        QCOMPARE(dialog.DataFileVersion(), QString("1.00"));
        QCOMPARE(dialog.CodeVersion(), QString("1.00"));
        // Cancel keeps the last result.
        dialog.reject();
        QCOMPARE(dialog.CodeVersion(), QString("1.00"));
    }

    void screenshots()
    {
        // Runs only when the environment names an output folder; otherwise the test is skipped and
        // no images are written.
        const QByteArray dir = qgetenv("CORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("no screenshot folder");
        std::filesystem::create_directories(dir.toStdString());
        Host host;
        host.store = store.get();
        CParmOfflineView view(host);
        view.resize(720, 360);
        testkit::ScriptedPrompt prompts;
        const auto file = newFile();
        // 6000 exceeds Acc's maximum of 5000, so the picture includes a row marked out of range.
        file->values[1].nValue = 6000;
        prompts.expectMessage("out of range", PromptAnswer::Ok);
        view.ShowParmFile(QString::fromStdString(file->path), -1);
        view.show();
        bool cancel = false;
        // Opens the numeric edit over Limit so that the image shows an edit in progress.
        view.OnGridBeforeEdit(rowOf(view, "DRV", 3), 3, &cancel);
        QVERIFY(view.grab().save(QString::fromUtf8(dir) + "/offline_view.png"));
        CDlgSelectModel dialog(*store, [](const QString &, const QString &key) {
            return key == "Title" ? QString("Select Model") : key == "1" ? QString("Standard") : QString();
        });
        dialog.FillModels();
        dialog.resize(320, 140);
        QVERIFY(dialog.grab().save(QString::fromUtf8(dir) + "/select_model.png"));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ParmOfflineViewTest)
#include "ParmOfflineViewTest.moc"
