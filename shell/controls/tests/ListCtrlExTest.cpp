// The editable list: opening and ending edits, Tab navigation, the check-box
// header, double clicks that start no edit, sorting, colours and deleting.
#include "corvane/controls/ListCtrlEx.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

using corvane::controls::CListCtrlEx;

namespace {
// A list that adds a row when Tab runs past its end, up to `limit` rows.
class AppendingList : public CListCtrlEx
{
public:
    using CListCtrlEx::CListCtrlEx;
    // The row count at which AppendEditRow() starts to refuse. Tests start with fewer rows, so
    // that one append succeeds first.
    int limit = 3;
    // Counts refused requests as well as granted ones, so a test can tell "asked and refused" from
    // "not asked".
    int asked = 0;

protected:
    // Returns 1 after adding a row and 0 to refuse. With two rows and a limit of 3 the first call
    // adds row 2, and the next finds three rows and returns 0. The text in column 1 is what an
    // editor opened on the new row should show.
    int AppendEditRow() override
    {
        ++asked;
        if (GetItemCount() >= limit)
            return 0;
        const int row = InsertItemWithData(GetItemCount(), QStringLiteral("new"));
        SetItemText(row, 1, QStringLiteral("added"));
        return 1;
    }
};

// Writes a date in the system locale's short format, so that the test texts have the form the
// machine running the test uses for its dates.
QString shortDate(const QDateTime &dt)
{
    return QLocale::system().toString(dt, QLocale::ShortFormat);
}
} // namespace

// Tests CListCtrlEx through a Fixture made anew for each slot that needs a list, so no slot
// depends on another. The recurring path is SetColumnEditor(), then BeginEdit() or a double click,
// then a key, focus change or EndEdit(), then a look at the cell texts. QTRY_ macros stand where
// the outcome may arrive through the event loop.
class ListCtrlExTest : public QObject
{
    Q_OBJECT

private:
    // A window with the list (4 columns, 3 rows "r<row>c<col>") and a line
    // edit after it to take the focus.
    struct Fixture {
        // Parent of the widgets below, which go with it when the fixture is destroyed; the
        // pointers do not own them.
        QWidget window;
        CListCtrlEx *list = nullptr;
        QLineEdit *other = nullptr;
        QLineEdit *editor = nullptr;

        // Builds and shows the window. `make` lets a test supply a derived list; it gets the
        // window as parent and must return a new list. Columns are inserted before the rows, whose
        // texts need them.
        explicit Fixture(int rows = 3, const std::function<CListCtrlEx *(QWidget *)> &make = {})
        {
            auto *layout = new QVBoxLayout(&window);
            list = make ? make(&window) : new CListCtrlEx(&window);
            other = new QLineEdit(&window);
            layout->addWidget(list);
            layout->addWidget(other);
            for (int c = 0; c < 4; ++c)
                list->InsertColumn(c, QStringLiteral("C%1").arg(c), Qt::AlignCenter, 80);
            for (int r = 0; r < rows; ++r) {
                list->InsertItemWithData(r, QStringLiteral("r%1c0").arg(r));
                for (int c = 1; c < 4; ++c)
                    list->SetItemText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
            }
            // Kept out of the layout: it is a cell editor, which the list moves over a cell when
            // an edit opens.
            editor = new QLineEdit(&window);
            window.resize(500, 300);
            window.show();
            // Focus and mouse tests need a window that is really on screen.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }

        // In the viewport's coordinates, so the events made from it must be sent to the viewport.
        // The cell is looked up when called and is therefore right after a sort too.
        QPoint cellCentre(int row, int col) const
        {
            return list->visualRect(list->model()->index(row, col)).center();
        }

        // Sends the double-click event by itself, without a click before it.
        void doubleClick(int row, int col)
        {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cellCentre(row, col));
        }

        // Presses 20 pixels inside the section, away from its border, where a press would take
        // hold of the column width.
        void clickHeading(int col)
        {
            QHeaderView *h = list->horizontalHeader();
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                              QPoint(h->sectionViewportPosition(col) + 20, h->height() / 2));
        }

        // Lists a column from top to bottom in the present row order, so one comparison shows both
        // the texts and the effect of a sort.
        QStringList column(int col) const
        {
            QStringList texts;
            for (int r = 0; r < list->GetItemCount(); ++r)
                texts << list->GetItemText(r, col);
            return texts;
        }

        // Writes from row 0 down. Rows beyond the given texts keep what they had.
        void setColumn(int col, const QStringList &texts)
        {
            for (int r = 0; r < texts.size(); ++r)
                list->SetItemText(r, col, texts[r]);
        }
    };

private slots:
    void doubleClickOpensTheEditorWithTheCellText()
    {
        Fixture f;
        f.list->SetColumnEditor(2, nullptr, nullptr, f.editor);
        // Gives the list a selection, so that the empty selection checked below is the work of the
        // opening edit.
        f.list->selectRow(1);
        f.doubleClick(1, 2);
        QVERIFY(f.list->IsEditing());
        QVERIFY(f.editor->isVisible());
        QCOMPARE(f.editor->text(), QStringLiteral("r1c2"));
        // The editor was made as a child of the window. While open it belongs to the viewport, and
        // so its position can be compared with visualRect() directly.
        QCOMPARE(f.editor->parentWidget(), f.list->viewport());
        QVERIFY(f.list->selectedItems().isEmpty());
        const QRect cell = f.list->visualRect(f.list->model()->index(1, 2));
        QCOMPARE(f.editor->geometry().topLeft(), cell.topLeft());

        // Without an end callback Enter stores the editor's text, Esc keeps the cell.
        f.editor->setText(QStringLiteral("new"));
        QTest::keyClick(f.editor, Qt::Key_Return);
        QVERIFY(!f.list->IsEditing());
        QVERIFY(!f.editor->isVisible());
        QCOMPARE(f.list->GetItemText(1, 2), QStringLiteral("new"));
        f.doubleClick(0, 2);
        f.editor->setText(QStringLiteral("dropped"));
        QTest::keyClick(f.editor, Qt::Key_Escape);
        QCOMPARE(f.list->GetItemText(0, 2), QStringLiteral("r0c2"));
    }

    void theEndCallbackDecides_data()
    {
        // "result" is what the end callback returns, "key" is what ends the edit, "cell" the text
        // expected afterwards and "commitSeen" the flag the callback should get.
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("commitSeen");
        QTest::newRow("1 stores") << 1 << int(Qt::Key_Return) << "cb:typed" << 1;
        QTest::newRow("-1 stores") << -1 << int(Qt::Key_Return) << "cb:typed" << 1;
        QTest::newRow("0 keeps") << 0 << int(Qt::Key_Return) << "r2c1" << 1;
        // The callback is told 0, a cancel, yet returns 1, and the text is stored. The return
        // value decides and not the key, so a callback that wants Esc to keep the cell has to
        // return 0 itself.
        QTest::newRow("Esc passes 0") << 1 << int(Qt::Key_Escape) << "cb:typed" << 0;
    }

    void theEndCallbackDecides()
    {
        QFETCH(int, result);
        QFETCH(int, key);
        QFETCH(QString, cell);
        QFETCH(int, commitSeen);
        Fixture f;
        // -2 is none of the expected values, so a callback that did not run makes the comparison
        // fail.
        int commit = -2;
        QString textIn;
        // The row's value must come back through the callback's `uv` argument.
        f.list->SetItemUserValue(2, 42);
        int userValue = 0;
        QPair<int, int> cellSeen;
        f.list->SetColumnEditor(
            1,
            [&](QWidget *&ed, int, int, QString *text, int, CListCtrlEx *, int) {
                // Adds a mark to the text, which shows that this callback filled the editor and
                // the default filling did not overwrite it.
                static_cast<QLineEdit *>(ed)->setText(*text + QStringLiteral("!"));
            },
            [&](QWidget *&ed, int item, int sub, QString *text, int uv, CListCtrlEx *, int c) {
                commit = c;
                // Taken before `*text` is overwritten below: on entry it holds the cell's old
                // text, not the editor's.
                textIn = *text;
                userValue = uv;
                cellSeen = {item, sub};
                *text = QStringLiteral("cb:") + static_cast<QLineEdit *>(ed)->text();
                return result;
            },
            f.editor);
        QVERIFY(f.list->BeginEdit(2, 1));
        QCOMPARE(f.editor->text(), QStringLiteral("r2c1!")); // the begin callback filled it
        f.editor->setText(QStringLiteral("typed"));
        QTest::keyClick(f.editor, Qt::Key(key));
        QCOMPARE(commit, commitSeen);
        // The editor held "typed" by now; the callback still received "r2c1" and had to read the
        // editor for the new text.
        QCOMPARE(textIn, QStringLiteral("r2c1"));
        QCOMPARE(userValue, 42);
        QCOMPARE(cellSeen, (QPair<int, int>(2, 1)));
        QCOMPARE(f.list->GetItemText(2, 1), cell);
    }

    void focusLossCommitsButAnOpenDropDownDoesNot()
    {
        Fixture f;
        f.list->SetColumnEditor(1, nullptr, nullptr, f.editor);
        QVERIFY(f.list->BeginEdit(0, 1));
        // The focus arrives through the event loop. Moving it away before the editor has it would
        // cause no loss of focus to test.
        QTRY_VERIFY(f.editor->hasFocus());
        f.editor->setText(QStringLiteral("kept"));
        f.other->setFocus();
        QTRY_VERIFY(!f.list->IsEditing());
        QCOMPARE(f.list->GetItemText(0, 1), QStringLiteral("kept"));

        auto *combo = new QComboBox(&f.window);
        // Editable, because the cell's text "r1c3" is not among the entries and still has to be
        // shown.
        combo->setEditable(true);
        combo->addItems({QStringLiteral("00:00"), QStringLiteral("01:00"), QStringLiteral("02:00")});
        f.list->SetColumnEditor(3, nullptr, nullptr, combo);
        QVERIFY(f.list->BeginEdit(1, 3));
        QCOMPARE(combo->currentText(), QStringLiteral("r1c3"));
        QTRY_VERIFY(combo->hasFocus());
        // The opened drop-down is a window of its own that draws the focus away from the combo
        // box. The list must not take that for leaving the editor.
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::qWait(20);
        QVERIFY(f.list->IsEditing());
        // A press outside while the list is dropped does not end the edit either.
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.cellCentre(2, 0));
        combo->hidePopup();
        QTest::qWait(20);
        QVERIFY(f.list->IsEditing());
        combo->setEditText(QStringLiteral("01:00"));
        // The same press as before, now with the drop-down closed, counts as leaving the editor
        // and stores its text.
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.cellCentre(2, 0));
        QTRY_VERIFY(!f.list->IsEditing());
        QCOMPARE(f.list->GetItemText(1, 3), QStringLiteral("01:00"));
    }

    void tabVisitsTheEditableCellsAndStopsAtBothEnds()
    {
        // Two rows with editors in columns 1 and 3 make four stops; columns 0 and 2 have no editor
        // and are to be skipped.
        Fixture f(2);
        auto *second = new QLineEdit(&f.window);
        f.list->SetColumnEditor(1, nullptr, nullptr, f.editor);
        f.list->SetColumnEditor(3, nullptr, nullptr, second);
        f.list->setFocus();
        QTRY_VERIFY(f.list->hasFocus());
        QList<QPair<int, int>> visited;
        // Sends one Tab and gives the event loop time to move the edit, then notes the cell now
        // being edited. When no edit is open nothing is noted, so `visited` holds just the real
        // stops.
        auto tabFrom = [&](QWidget *w, Qt::KeyboardModifiers mods) {
            QTest::keyClick(w, Qt::Key_Tab, mods);
            QTest::qWait(10);
            QCoreApplication::processEvents();
            if (f.list->IsEditing())
                visited.push_back({f.list->EditItem(), f.list->EditSubItem()});
        };
        // The first Tab goes to the list itself, with no edit open, and opens the first editable
        // cell.
        tabFrom(f.list, {});
        // Each further Tab goes to whichever widget has the focus, because the two columns use
        // different editors.
        for (int i = 0; i < 3; ++i)
            tabFrom(QApplication::focusWidget(), {});
        const QList<QPair<int, int>> forward{{0, 1}, {0, 3}, {1, 1}, {1, 3}};
        QCOMPARE(visited, forward);
        // Past the last editable cell the edit ends and the focus leaves the list.
        tabFrom(QApplication::focusWidget(), {});
        QTRY_VERIFY(!f.list->IsEditing());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.other));

        visited.clear();
        f.list->setFocus();
        QTRY_VERIFY(f.list->hasFocus());
        // Shift+Tab from the list starts at the far end, in the last editable cell.
        tabFrom(f.list, Qt::ShiftModifier);
        for (int i = 0; i < 3; ++i)
            tabFrom(QApplication::focusWidget(), Qt::ShiftModifier);
        const QList<QPair<int, int>> backward{{1, 3}, {1, 1}, {0, 3}, {0, 1}};
        QCOMPARE(visited, backward);
        tabFrom(QApplication::focusWidget(), Qt::ShiftModifier);
        QTRY_VERIFY(!f.list->IsEditing());
        // Going backwards, the test asks just that the focus is in neither editor, not where it
        // went.
        QVERIFY(QApplication::focusWidget() != f.editor && QApplication::focusWidget() != second);
    }

    void theHeaderBoxChecksAllRowsAndFollowsThem()
    {
        Fixture f;
        QImage strip(48, 16, QImage::Format_RGB32);
        strip.fill(QColor(255, 0, 255));
        f.list->InitHeader(strip);
        auto *header = f.list->CheckHeader();
        QVERIFY(header);
        // In what follows, image 1 is the unchecked box and 2 the checked one. The new rows are
        // unchecked, so it starts at 1.
        QCOMPARE(header->Image(), 1);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
        // One click on the box flips it and hands its new state to the three rows.
        QCOMPARE(header->Image(), 2);
        for (int r = 0; r < 3; ++r)
            QVERIFY(f.list->GetCheck(r));
        f.list->SetCheck(1, false);
        // A single unchecked row is enough to clear the header box, and checking it again restores
        // it, as the next step shows.
        QCOMPARE(header->Image(), 1);
        f.list->SetCheck(1, true);
        QCOMPARE(header->Image(), 2);
        // A row's own box changing is a row check change too.
        f.list->item(0, 0)->setCheckState(Qt::Unchecked);
        QCOMPARE(header->Image(), 1);
        // The box shows 1 here although two rows are still checked. The click turns it to 2, which
        // checks the remaining row as well.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
        QCOMPARE(header->Image(), 2); // the flip follows the box, not the rows
        f.list->DeleteAllItems();
        QCOMPARE(header->Image(), 2); // an empty list shows the checked box
        QVERIFY(f.list->InitHeader(strip)); // a second call does nothing
        QCOMPARE(f.list->CheckHeader(), header);
    }

    void aDoubleClickWithoutAnEditorReachesTheOwner()
    {
        Fixture f;
        f.list->SetColumnEditor(1, nullptr, nullptr, f.editor);
        // Listens to the plain table signal, which an owner uses to react to double clicks.
        QSignalSpy spy(f.list, &QTableWidget::cellDoubleClicked);
        f.doubleClick(2, 3);
        QVERIFY(!f.list->IsEditing());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        QCOMPARE(spy.at(0).at(1).toInt(), 3);
        f.doubleClick(2, 1);
        QVERIFY(f.list->IsEditing());
        // Column 1 has an editor, so the double click opens it and is not passed on: the count
        // stays at 1.
        QCOMPARE(spy.count(), 1);
    }

    void recordsAndRows()
    {
        Fixture f;
        QCOMPARE(f.list->GetColumnCount(), 4);
        QVERIFY(f.list->SetItemUserValue(1, 7));
        QCOMPARE(f.list->GetItemUserValue(1), 7);
        // A row outside the list reads as 0, which is also a possible stored value. Only the
        // setter, by returning false, tells that the row does not exist.
        QCOMPARE(f.list->GetItemUserValue(5), 0);
        QVERIFY(!f.list->SetItemUserValue(5, 1));
        // Returns the index of the new row. Inserting at 0 moves the others down, so the record of
        // row 1 is found at row 2.
        QCOMPARE(f.list->InsertItemWithData(0, QStringLiteral("top")), 0);
        QCOMPARE(f.list->GetItemUserValue(2), 7); // the record moved with its row
        QVERIFY(f.list->DeleteAllItems());
        QCOMPARE(f.list->GetItemCount(), 0);
        // Column 1 has no row 0 any more, so opening an edit is refused rather than creating one.
        QVERIFY(!f.list->BeginEdit(0, 1));
        QVERIFY(f.list->DeleteAllColumns());
        QCOMPARE(f.list->GetColumnCount(), 0);
    }

    void deletingTheEditedRowEndsTheEditAsCancel()
    {
        Fixture f;
        // Both start at -2, which differs from the -1 and 0 expected below, so a missing call to
        // the callback is noticed.
        int commit = -2;
        int item = -2;
        f.list->SetColumnEditor(
            1, nullptr,
            [&](QWidget *&, int i, int, QString *, int, CListCtrlEx *, int c) {
                item = i;
                commit = c;
                return 1;
            },
            f.editor);
        QVERIFY(f.list->BeginEdit(1, 1));
        f.list->DeleteAllItems();
        f.list->EndEdit(1);
        // EndEdit(1) asks to commit, but the row is gone: the callback gets 0 and the item number
        // -1. It must therefore check `item` before using it as a row.
        QCOMPARE(commit, 0);
        QCOMPARE(item, -1);
    }

    void destroyedWithAnEditOpen()
    {
        // Held by pointer so that the fixture can be destroyed at a chosen moment, after the list
        // is already gone.
        auto f = std::make_unique<Fixture>();
        auto *combo = new QComboBox(&f->window);
        combo->setEditable(true);
        f->list->SetColumnEditor(1, nullptr, nullptr, combo);
        QVERIFY(f->list->BeginEdit(0, 1));
        QTRY_VERIFY(combo->hasFocus());
        QPointer<QComboBox> guard(combo);
        // The list goes before its window. Its destructor takes it out of the window's children,
        // so the later f.reset() does not delete it again; f->list must not be used from here on.
        delete f->list;
        QVERIFY(guard.isNull()); // it went with the viewport that held it
        // Focus changes and clicks are what an open edit watches for. If a watch outlived the
        // list, it would react to these.
        f->other->setFocus();
        QTest::mouseClick(f->other, Qt::LeftButton);
        QTest::qWait(20);
        f.reset();
    }

    void compareCells_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("expected");
        // Three moments for type 7: two on the same day, which differ in the time alone, and the
        // following midnight, which a text with just the date should equal.
        const QDateTime morning(QDate(2024, 3, 5), QTime(9, 30));
        const QDateTime evening(QDate(2024, 3, 5), QTime(18, 45));
        const QDateTime nextDay(QDate(2024, 3, 6), QTime(0, 0));
        // Formatted from a QDate, so this text carries no time.
        const QString dayOnly = QLocale::system().toString(QDate(2024, 3, 6), QLocale::ShortFormat);
        struct Case {
            const char *name;
            QString first;
            QString second;
            int type;
            int expected;
        };
        // The sign is that of the first text against the second. "12abc" counts as 12 under type
        // 1. Under type 4, "9" and "10" go by value, while "09" against "8" goes by text and gives
        // -1, where the values 9 and 8 would give 1. The cases at the integer limits fail for code
        // that subtracts, since the difference overflows. Under type 7 an unreadable date gives 1
        // on either side, so swapping the arguments does not always swap the sign.
        const Case cases[] = {
            {"0 is no order", "b", "a", 0, 0},
            {"1 by value", "10", "9", 1, 1},
            {"1 negative", "-5", "3", 1, -1},
            {"1 prefix only", "12abc", "12", 1, 0},
            {"1 beyond int", "3000000000", "1", 1, 1},
            {"1 beyond int reversed", "1", "3000000000", 1, -1},
            {"1 int limits", "2147483647", "-2147483648", 1, 1},
            {"1 int limits reversed", "-2147483648", "2147483647", 1, -1},
            {"1 long limits", "9223372036854775807", "-9223372036854775808", 1, 1},
            {"2 smaller first", "1.2", "1.7", 2, -1},
            {"2 larger", "1.7", "1.2", 2, 1},
            {"2 equal values", "1.50", "1.5", 2, 0},
            {"3 case-sensitive", "B", "a", 3, -1},
            {"3 equal", "abc", "abc", 3, 0},
            {"4 by value", "9", "10", 4, -1},
            {"4 zero pads as text", "09", "10", 4, -1},
            {"4 zero pad not by value", "09", "8", 4, -1},
            {"4 int limits", "2147483647", "-2147483648", 4, 1},
            {"4 negatives by value", "-2147483648", "-1", 4, -1},
            {"4 text case-sensitive", "B", "a", 4, -1},
            {"5 ignores case", "B", "a", 5, 1},
            {"5 equal without case", "abc", "ABC", 5, 0},
            {"6 by value", "9", "10", 6, -1},
            {"6 zero pad as text", "09", "8", 6, -1},
            {"6 text ignores case", "B", "a", 6, 1},
            {"7 earlier", shortDate(morning), shortDate(evening), 7, -1},
            {"7 later", shortDate(evening), shortDate(morning), 7, 1},
            {"7 same", shortDate(evening), shortDate(evening), 7, 0},
            {"7 date only", shortDate(evening), dayOnly, 7, -1},
            {"7 date only equals midnight", dayOnly, shortDate(nextDay), 7, 0},
            {"7 invalid first", "no date", shortDate(morning), 7, 1},
            {"7 invalid second", shortDate(morning), "no date", 7, 1},
            {"7 both empty", "", "", 7, 0},
            {"9 as text", "B", "a", 9, -1},
            {"-1 as text", "b", "a", -1, 1},
        };
        for (const Case &c : cases)
            QTest::newRow(c.name) << c.first << c.second << c.type << c.expected;
    }

    void compareCells()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, type);
        QFETCH(int, expected);
        // CompareCells is static and needs no list, so the comparison rules are tested apart from
        // the sorting.
        QCOMPARE(CListCtrlEx::CompareCells(first, second, type), expected);
    }

    void headingClicksSortRowsWithTheirRecords()
    {
        Fixture f(4);
        // Under kSortIntegerText "09" is compared as text and comes before "9" and "10", while the
        // others go by value: 09, 9, 10, 100.
        f.setColumn(1, {"10", "9", "100", "09"});
        // A different value for each row, so that its record can be followed through the sorts.
        for (int r = 0; r < 4; ++r)
            f.list->SetItemUserValue(r, 10 + r);
        f.list->SetCheck(2, true);
        f.list->selectRow(1);
        f.list->SetColumnSort(1, CListCtrlEx::kSortToggle, CListCtrlEx::kSortIntegerText);
        QHeaderView *header = f.list->horizontalHeader();

        f.clickHeading(1); // the first click sorts ascending
        QCOMPARE(f.column(1), (QStringList{"09", "9", "10", "100"}));
        QCOMPARE(f.column(0), (QStringList{"r3c0", "r1c0", "r0c0", "r2c0"}));
        // Row "r1c0" had the value 11 and is at row 1 after the sort.
        QCOMPARE(f.list->GetItemUserValue(1), 11);
        // The check was set on row 2, "100", which is now the last row: the check moved with it.
        QVERIFY(f.list->GetCheck(3));
        QCOMPARE(f.list->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(f.list->selectionModel()->selectedRows().at(0).row(), 1);
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

        f.clickHeading(1);
        QCOMPARE(f.column(1), (QStringList{"100", "10", "9", "09"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // Descending brings "100" to the top, with the value 12 it was given as row 2.
        QCOMPARE(f.list->GetItemUserValue(0), 12);

        // A column without sort flags does not sort, and the arrow stays.
        f.clickHeading(2);
        QCOMPARE(f.column(1), (QStringList{"100", "10", "9", "09"}));
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(f.list->GetSortColumn(), 1);

        // A fixed direction does not toggle.
        f.setColumn(3, {"b", "c", "a", "d"});
        f.list->SetColumnSort(3, CListCtrlEx::kSortAscending, CListCtrlEx::kSortText);
        // Two clicks on purpose: a toggling column would end up descending, this one stays
        // ascending.
        f.clickHeading(3);
        f.clickHeading(3);
        QCOMPARE(f.column(3), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(header->sortIndicatorSection(), 3);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // Taking the flags away takes the arrow.
        f.list->SetColumnSort(3, 0, CListCtrlEx::kSortText);
        QVERIFY(!header->isSortIndicatorShown());
    }

    void theCheckBoxSectionChecksRatherThanSorts()
    {
        Fixture f;
        f.list->InitHeader();
        f.setColumn(0, {"b", "c", "a"});
        // The column gets sort flags, so a click could sort it. The header box must take the click
        // first.
        f.list->SetColumnSort(0, CListCtrlEx::kSortAscending, CListCtrlEx::kSortText);
        f.clickHeading(0);
        QCOMPARE(f.column(0), (QStringList{"b", "c", "a"}));
        // The click did arrive, as the checked rows show; it just did not sort.
        QVERIFY(f.list->GetCheck(0) && f.list->GetCheck(1) && f.list->GetCheck(2));
        QVERIFY(!f.list->horizontalHeader()->isSortIndicatorShown());
        QVERIFY(f.list->SortByColumn(0, false)); // the owner may still sort it
        QCOMPARE(f.column(0), (QStringList{"a", "b", "c"}));
    }

    void aCompareFunctionSortsByUserValueAndStays()
    {
        Fixture f(3);
        // Unlike the texts, these values are not in row order, so a sort by text cannot pass by
        // chance.
        const int values[] = {2, 3, 1};
        for (int r = 0; r < 3; ++r)
            f.list->SetItemUserValue(r, values[r]);
        QList<int> params;
        f.list->SetColumnSort(2, CListCtrlEx::kSortDescending, CListCtrlEx::kSortNone);
        // Receives the user values of two rows and a parameter. It answers "less" with the
        // smallest int, whose negation overflows; a descending sort must therefore turn the sign
        // and not the number.
        f.list->SetColumnCompare(2, [&](int a, int b, int param) {
            params << param;
            return a < b ? std::numeric_limits<int>::min() : a > b ? 1 : 0; // only the sign counts
        });
        QVERIFY(f.list->SortByColumn(2, false));
        // Descending by value: 3 belongs to r1, 2 to r0 and 1 to r2.
        QCOMPARE(f.column(0), (QStringList{"r1c0", "r0c0", "r2c0"}));
        QVERIFY(!params.isEmpty());
        // For a function set on a column the parameter is that column's index, here 2.
        QVERIFY(std::all_of(params.begin(), params.end(), [](int p) { return p == 2; }));
        // The column's function became the list's: another column sorts by it too.
        f.list->SetColumnSort(3, CListCtrlEx::kSortAscending, CListCtrlEx::kSortText);
        QVERIFY(f.list->SortByColumn(3, false));
        // Ascending by the same values 1, 2, 3. Sorting column 3 by its own texts would have begun
        // with r0c0.
        QCOMPARE(f.column(0), (QStringList{"r2c0", "r0c0", "r1c0"}));
        // With a parameter of its own the column's sort type decides.
        f.list->SetCompareFunction([](int, int, int) { return 1; }, 7);
        f.setColumn(3, {"z", "x", "y"});
        QVERIFY(f.list->SortByColumn(3, false));
        QCOMPARE(f.column(3), (QStringList{"x", "y", "z"}));
        // A function that answers inconsistently still leaves every row once.
        f.list->SetCompareFunction([n = 0](int, int, int) mutable { return (n++ % 3) - 1; }, 0);
        QVERIFY(f.list->SortByColumn(3, false));
        QStringList sorted = f.column(3);
        sorted.sort();
        QCOMPARE(sorted, (QStringList{"x", "y", "z"}));
        QVERIFY(!f.list->SortByColumn(1, false)); // no record
    }

    void doubleClickElsewhereCommitsFirstAndMinusOneResorts()
    {
        Fixture f(3);
        f.setColumn(1, {"5", "20", "30"});
        f.list->SetColumnSort(1, CListCtrlEx::kSortAscending, CListCtrlEx::kSortInteger);
        // Notes row and commit flag of each ended edit, so an extra or missing end shows up.
        QList<QPair<int, int>> ends;
        f.list->SetColumnEditor(
            1, nullptr,
            [&](QWidget *&ed, int item, int, QString *text, int, CListCtrlEx *, int commit) {
                ends.push_back({item, commit});
                *text = static_cast<QLineEdit *>(ed)->text();
                // The text picks the answer: one that starts with '!' returns 1 and is stored in
                // place, another returns -1 and is stored and sorted.
                return text->startsWith(QLatin1Char('!')) ? 1 : -1;
            },
            f.editor);
        f.doubleClick(0, 1);
        QVERIFY(f.list->IsEditing());
        f.editor->setText(QStringLiteral("25"));
        f.doubleClick(2, 1); // commits row 0 (re-sorting it), then opens the row clicked
        QCOMPARE(ends, (QList<QPair<int, int>>{{0, 1}}));
        // "25" was typed over "5" in row 0. After the sort "20" has moved up and "25" is at row 1.
        QCOMPARE(f.column(1), (QStringList{"20", "25", "30"}));
        QVERIFY(f.list->IsEditing());
        // The double-clicked row "30" is at row 2 before and after the sort, and the new edit
        // opens there with its text.
        QCOMPARE(f.list->EditItem(), 2);
        QCOMPARE(f.editor->text(), QStringLiteral("30"));
        f.editor->setText(QStringLiteral("!1"));
        QTest::keyClick(f.editor, Qt::Key_Return); // 1 stores without sorting
        QCOMPARE(f.column(1), (QStringList{"20", "25", "!1"}));
        f.list->BeginEdit(2, 1);
        f.editor->setText(QStringLiteral("1"));
        QTest::keyClick(f.editor, Qt::Key_Return);
        // "!1" in row 2 is replaced by "1", which returns -1 and moves to the top.
        QCOMPARE(f.column(1), (QStringList{"1", "20", "25"}));
        // Without sort flags -1 only stores.
        f.list->SetColumnSort(1, 0, CListCtrlEx::kSortInteger);
        f.list->BeginEdit(0, 1);
        f.editor->setText(QStringLiteral("99"));
        QTest::keyClick(f.editor, Qt::Key_Return);
        // "99" stays in row 0, though it is the largest: the callback asked for a sort, but the
        // column has no sort flags.
        QCOMPARE(f.column(1), (QStringList{"99", "20", "25"}));
    }

    void appendOnTabAsksTheListForARow()
    {
        // Fixture holds the list by its base type. This second pointer, set while the fixture is
        // being built, gives access to `asked`.
        AppendingList *list = nullptr;
        Fixture f(2, [&](QWidget *parent) { return list = new AppendingList(parent); });
        f.list->SetColumnEditor(1, nullptr, nullptr, f.editor);
        QVERIFY(f.list->BeginEdit(1, 1));
        QTRY_VERIFY(f.editor->hasFocus());
        f.editor->setText(QStringLiteral("kept"));
        // Without the flag Tab from the last cell leaves the list.
        QTest::keyClick(f.editor, Qt::Key_Tab);
        QTRY_VERIFY(!f.list->IsEditing());
        // The list was not even asked for a row, and leaving by Tab still stored the text.
        QCOMPARE(list->asked, 0);
        QCOMPARE(f.list->GetItemText(1, 1), QStringLiteral("kept"));

        f.list->SetAppendOnTab(true);
        QVERIFY(f.list->BeginEdit(1, 1));
        QTRY_VERIFY(f.editor->hasFocus());
        QTest::keyClick(f.editor, Qt::Key_Tab);
        QTRY_COMPARE(list->asked, 1);
        QVERIFY(f.list->IsEditing());
        // Tab in the last editable cell of row 1 asked once and got row 2. The edit goes on there,
        // and the editor shows the text AppendEditRow() wrote.
        QCOMPARE(f.list->GetItemCount(), 3);
        QCOMPARE(f.list->EditItem(), 2);
        QCOMPARE(f.list->EditSubItem(), 1);
        QCOMPARE(f.editor->text(), QStringLiteral("added"));

        // At the limit: the edit ends, the key stays with the list.
        f.editor->setText(QStringLiteral("last"));
        // The editor has just moved to another cell; the next Tab must wait until it has the focus
        // again.
        QTRY_VERIFY(f.editor->hasFocus());
        QTest::keyClick(f.editor, Qt::Key_Tab);
        QTRY_COMPARE(list->asked, 2);
        QTRY_VERIFY(!f.list->IsEditing());
        QCOMPARE(f.list->GetItemCount(), 3);
        // The refusal stops the move to a new row, not the storing of the text.
        QCOMPARE(f.list->GetItemText(2, 1), QStringLiteral("last"));
        // The focus stays in the list here, whereas Tab at the end without the flag leaves it.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.list));

        // Tab into an empty table asks for a row too.
        f.list->DeleteAllItems();
        QTest::keyClick(f.list, Qt::Key_Tab);
        // With no rows the count is below the limit again, so a row is added and its edit opens at
        // row 0.
        QCOMPARE(list->asked, 3);
        QVERIFY(f.list->IsEditing());
        QCOMPARE(f.list->EditItem(), 0);
    }

    void anOpenCalendarKeepsTheEditAndAWheelElsewhereCommits()
    {
        Fixture f;
        auto *dateEdit = new QDateEdit(&f.window);
        dateEdit->setCalendarPopup(true);
        // There is no end callback, so the text shown by the editor is what gets stored. This
        // format makes it match the form of the cell texts.
        dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        f.setColumn(2, {"2024-01-01", "2024-02-02", "2024-03-03"});
        f.list->SetColumnEditor(
            2,
            [](QWidget *&ed, int, int, QString *text, int, CListCtrlEx *, int) {
                // Turns the cell's text into a date, which the default filling with text would not
                // do for this editor.
                static_cast<QDateEdit *>(ed)->setDate(QDate::fromString(*text, Qt::ISODate));
            },
            nullptr, dateEdit);
        QVERIFY(f.list->BeginEdit(1, 2));
        QTRY_VERIFY(dateEdit->hasFocus());
        QCOMPARE(dateEdit->date(), QDate(2024, 2, 2));
        // The drop-down arrow sits at the right end of the box.
        QTest::mouseClick(dateEdit, Qt::LeftButton, {}, QPoint(dateEdit->width() - 4, dateEdit->height() / 2));
        QTRY_VERIFY(dateEdit->calendarWidget()->isVisible());
        QVERIFY(f.list->IsEditing());
        dateEdit->calendarWidget()->setSelectedDate(QDate(2024, 2, 9));
        // A press on the list while the calendar is open must not end the edit, just as with a
        // combo box's drop-down.
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.cellCentre(2, 0));
        QTest::qWait(20);
        QVERIFY(f.list->IsEditing());
        // Closes the calendar's popup window, not just the calendar in it. The edit goes on, with
        // the date picked there.
        dateEdit->calendarWidget()->window()->hide();
        QTest::qWait(20);
        QVERIFY(f.list->IsEditing());

        const QPoint at = f.cellCentre(2, 0);
        // One notch of a mouse wheel, 120 units towards the user, over a cell that is not being
        // edited. The event needs the position both in the viewport and on the screen.
        QWheelEvent wheel(at, f.list->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.list->viewport(), &wheel);
        QTRY_VERIFY(!f.list->IsEditing());
        // The stored text is the date chosen in the calendar, so the choice reached the editor
        // before the commit.
        QCOMPARE(f.list->GetItemText(1, 2), QStringLiteral("2024-02-09"));
    }

    void checkAllNotifiesTheOwner()
    {
        Fixture f;
        f.list->InitHeader();
        QSignalSpy notice(f.list, &CListCtrlEx::checkAllNotice);
        // Called by name, as an owner without the class type would do. This works only if the
        // method is known to the meta-object with exactly these argument types; otherwise
        // invokeMethod returns false.
        QVERIFY(QMetaObject::invokeMethod(f.list, "CheckAllItems", Q_ARG(quintptr, 5), Q_ARG(qintptr, 1)));
        QVERIFY(f.list->GetCheck(0) && f.list->GetCheck(1) && f.list->GetCheck(2));
        QCOMPARE(f.list->CheckHeader()->Image(), 2);
        QCOMPARE(notice.count(), 1);
        QCOMPARE(notice.at(0).at(0).value<quintptr>(), quintptr(5));
        // The two arguments come back unchanged in the notice. The second one is the state: 1
        // checks the rows, 0 unchecks them, and the header box follows.
        QCOMPARE(notice.at(0).at(1).value<qintptr>(), qintptr(1));
        f.list->CheckAllItems(6, 0);
        QVERIFY(!f.list->GetCheck(0) && !f.list->GetCheck(1) && !f.list->GetCheck(2));
        QCOMPARE(f.list->CheckHeader()->Image(), 1);
        QCOMPARE(notice.count(), 2);
        QCOMPARE(notice.at(1).at(1).value<qintptr>(), qintptr(0));
    }

    void deleteRemovesTheSelectedRowsWhenAsked()
    {
        Fixture f(4);
        f.list->InitHeader();
        // Values from 100 up tell which rows are left after the deletion, whatever their new
        // numbers are.
        for (int r = 0; r < 4; ++r)
            f.list->SetItemUserValue(r, 100 + r);
        f.list->SetCheck(1, true);
        f.list->SetCheck(3, true);
        f.list->setFocus();
        f.list->selectRow(0);
        // Adds row 2 to the selection without clearing row 0. The gap between them matters:
        // deleting row 0 first would shift row 2 to 1.
        f.list->selectionModel()->select(f.list->model()->index(2, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(f.list, Qt::Key_Delete);
        QCOMPARE(f.list->GetItemCount(), 4); // the flag is off

        f.list->SetDeleteSelected(true);
        QTest::keyClick(f.list, Qt::Key_Delete);
        QCOMPARE(f.column(0), (QStringList{"r1c0", "r3c0"}));
        // The records of the old rows 1 and 3 moved up with their rows to 0 and 1.
        QCOMPARE(f.list->GetItemUserValue(0), 101);
        QCOMPARE(f.list->GetItemUserValue(1), 103);
        QCOMPARE(f.list->CheckHeader()->Image(), 2); // only checked rows are left
        QTest::keyClick(f.list, Qt::Key_Delete); // nothing selected: nothing goes
        QCOMPARE(f.list->GetItemCount(), 2);
    }

    void aRowDeletedDuringItsEditEndsItAsCancel()
    {
        Fixture f;
        QList<QPair<int, int>> ends;
        f.list->SetColumnEditor(
            1, nullptr,
            [&](QWidget *&, int item, int, QString *, int, CListCtrlEx *, int commit) {
                // Returns 1 although the row is gone; the list must not store anything on that
                // account.
                ends.push_back({item, commit});
                return 1;
            },
            f.editor);
        QVERIFY(f.list->BeginEdit(1, 1));
        QVERIFY(f.list->DeleteItemWithData(1));
        // The end of the edit may follow the deletion through the event loop, so the test waits
        // for it.
        QTRY_VERIFY(!f.list->IsEditing());
        QCOMPARE(ends, (QList<QPair<int, int>>{{-1, 0}}));
        QVERIFY(!f.editor->isVisible());
        // The old row 2 moved up into place 1 and kept its text, so nothing was written into the
        // row that took the deleted one's number.
        QCOMPARE(f.column(1), (QStringList{"r0c1", "r2c1"}));

        // A row the end callback deletes gets no text.
        f.list->SetColumnEditor(
            1, nullptr,
            [&](QWidget *&, int item, int, QString *text, int, CListCtrlEx *list, int) {
                // Removes the very row being ended and then asks to store "lost". The next row has
                // moved into that number by now, so storing by number alone would overwrite
                // "r2c1".
                list->removeRow(item);
                *text = QStringLiteral("lost");
                return 1;
            },
            f.editor);
        QVERIFY(f.list->BeginEdit(0, 1));
        QTest::keyClick(f.editor, Qt::Key_Return);
        QTest::qWait(10);
        QVERIFY(!f.list->IsEditing());
        QCOMPARE(f.column(1), (QStringList{"r2c1"}));
        // A later edit is not ended by the earlier removal.
        QVERIFY(f.list->BeginEdit(0, 1));
        // Gives a leftover notice from the removal time to arrive, which would wrongly end the new
        // edit.
        QTest::qWait(10);
        QVERIFY(f.list->IsEditing());
        // A cancel runs the end callback as well, which removes the last row.
        f.list->EndEdit(0); // its end callback removes this row too
        QCOMPARE(f.list->GetItemCount(), 0);

        // Callbacks that replace their own column's editor, open another
        // edit from the end, or remove the row they are opening.
        f.list->InsertItemWithData(0, QStringLiteral("r0c0"));
        f.list->InsertItemWithData(1, QStringLiteral("r1c0"));
        f.list->SetColumnEditor(
            1, nullptr,
            [&](QWidget *&ed, int, int, QString *text, int, CListCtrlEx *list, int) {
                *text = static_cast<QLineEdit *>(ed)->text();
                // Replaces the callback that is running at this moment. The list has to keep it
                // alive until it returns, since its captures are still used on the next line.
                list->SetColumnEditor(1, nullptr, nullptr, f.editor);
                // A second edit cannot open while the first is ending: BeginEdit() returns false,
                // the callback answers 1 and "done" is stored. The 7 would show that the nested
                // edit had opened.
                return list->BeginEdit(1, 1) ? 7 : 1;
            },
            f.editor);
        QVERIFY(f.list->BeginEdit(0, 1));
        f.editor->setText(QStringLiteral("done"));
        QTest::keyClick(f.editor, Qt::Key_Return);
        QVERIFY(!f.list->IsEditing());
        QCOMPARE(f.list->GetItemText(0, 1), QStringLiteral("done"));
        f.list->SetColumnEditor(
            1, [](QWidget *&, int item, int, QString *, int, CListCtrlEx *list, int) { list->removeRow(item); },
            nullptr, f.editor);
        QCOMPARE(f.list->GetItemCount(), 2);
        // The begin callback removed the row it was called for. BeginEdit() notices this and
        // reports failure instead of opening the editor over the row that moved up.
        QVERIFY(!f.list->BeginEdit(0, 1));
        QVERIFY(!f.list->IsEditing());
        QCOMPARE(f.list->GetItemCount(), 1);
        QCOMPARE(f.list->GetItemText(0, 0), QStringLiteral("r1c0"));
    }

    void readOnlyFlagsRefuseTheEdit()
    {
        Fixture f;
        // One editor widget may serve several columns, since one edit is open at a time.
        f.list->SetColumnEditor(1, nullptr, nullptr, f.editor);
        f.list->SetColumnEditor(2, nullptr, nullptr, f.editor);
        f.list->SetColumnReadOnly(2, true);
        QVERIFY(!f.list->BeginEdit(0, 2));
        // Read-only can be set on a column, a row or a single cell, and one of them is enough to
        // refuse the edit. Column 1 in row 0 has none of them and still opens.
        QVERIFY(f.list->SetItemReadOnly(1, true));
        QVERIFY(!f.list->BeginEdit(1, 1));
        QVERIFY(f.list->SetCellReadOnly(2, 1, true));
        QVERIFY(!f.list->BeginEdit(2, 1));
        QVERIFY(f.list->BeginEdit(0, 1));
        f.list->EndEdit(0);
        // Setting the flag for a row or column outside the list returns false.
        QVERIFY(!f.list->SetItemReadOnly(9, true));
        QVERIFY(!f.list->SetCellReadOnly(0, 9, true));
    }

    void coloursComeFromTheFirstRecordThatSetsThem()
    {
        Fixture f;
        const QColor base = f.list->palette().color(QPalette::Base);
        const QColor text = f.list->palette().color(QPalette::Text);
        // Packs the three results into a tuple, so one comparison covers both colours and whether
        // a record supplied them.
        auto colours = [&](int r, int c) {
            const auto k = f.list->GetCellColours(r, c);
            return std::make_tuple(k.background, k.text, k.fromRecord);
        };
        QCOMPARE(colours(0, 1), std::make_tuple(base, text, false));
        f.list->SetColumnColours(1, QColor(Qt::yellow), QColor());
        QVERIFY(f.list->SetItemColours(1, QColor(), QColor(Qt::blue)));
        QVERIFY(f.list->SetCellColours(2, 1, QColor(Qt::red), QColor(Qt::white)));
        QCOMPARE(colours(0, 1), std::make_tuple(QColor(Qt::yellow), text, true));
        // The row's record comes before the column's and is used as a whole. It sets no
        // background, so the palette's base shows and not the column's yellow: levels are not
        // mixed.
        QCOMPARE(colours(1, 1), std::make_tuple(base, QColor(Qt::blue), true)); // the row's level, unset background
        // The cell's own record comes first, before the column's.
        QCOMPARE(colours(2, 1), std::make_tuple(QColor(Qt::red), QColor(Qt::white), true));
        QCOMPARE(colours(2, 2), std::make_tuple(base, text, false));
        // Row 5 does not exist, so nothing is recorded.
        QVERIFY(!f.list->SetCellColours(5, 1, QColor(Qt::red), QColor()));

        // The colours reach the painting.
        f.list->clearSelection();
        const QImage shot = f.list->viewport()->grab().toImage();
        const QRect cell = f.list->visualRect(f.list->model()->index(2, 1));
        // Three pixels inside the corner, clear of the grid line and of the text centred in the
        // cell.
        QCOMPARE(QColor(shot.pixel(cell.left() + 3, cell.top() + 3)), QColor(Qt::red));
        const QRect plain = f.list->visualRect(f.list->model()->index(2, 2));
        QCOMPARE(QColor(shot.pixel(plain.left() + 3, plain.top() + 3)), base);
    }
};

QTEST_MAIN(ListCtrlExTest)
#include "ListCtrlExTest.moc"
