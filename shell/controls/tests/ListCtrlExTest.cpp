// The editable list: opening and ending edits, Tab navigation, the check-box
// header and double clicks that start no edit.
#include "corvane/controls/ListCtrlEx.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using corvane::controls::CListCtrlEx;

class ListCtrlExTest : public QObject
{
    Q_OBJECT

private:
    // A window with the list (4 columns, 3 rows "r<row>c<col>") and a line
    // edit after it to take the focus.
    struct Fixture {
        QWidget window;
        CListCtrlEx *list = nullptr;
        QLineEdit *other = nullptr;
        QLineEdit *editor = nullptr;

        explicit Fixture(int rows = 3)
        {
            auto *layout = new QVBoxLayout(&window);
            list = new CListCtrlEx(&window);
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
            editor = new QLineEdit(&window);
            window.resize(500, 300);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }

        QPoint cellCentre(int row, int col) const
        {
            return list->visualRect(list->model()->index(row, col)).center();
        }

        void doubleClick(int row, int col)
        {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cellCentre(row, col));
        }
    };

private slots:
    void doubleClickOpensTheEditorWithTheCellText()
    {
        Fixture f;
        f.list->SetColumnEditor(2, nullptr, nullptr, f.editor);
        f.list->selectRow(1);
        f.doubleClick(1, 2);
        QVERIFY(f.list->IsEditing());
        QVERIFY(f.editor->isVisible());
        QCOMPARE(f.editor->text(), QStringLiteral("r1c2"));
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
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("commitSeen");
        QTest::newRow("1 stores") << 1 << int(Qt::Key_Return) << "cb:typed" << 1;
        QTest::newRow("-1 stores") << -1 << int(Qt::Key_Return) << "cb:typed" << 1;
        QTest::newRow("0 keeps") << 0 << int(Qt::Key_Return) << "r2c1" << 1;
        QTest::newRow("Esc passes 0") << 1 << int(Qt::Key_Escape) << "cb:typed" << 0;
    }

    void theEndCallbackDecides()
    {
        QFETCH(int, result);
        QFETCH(int, key);
        QFETCH(QString, cell);
        QFETCH(int, commitSeen);
        Fixture f;
        int commit = -2;
        QString textIn;
        f.list->SetItemUserValue(2, 42);
        int userValue = 0;
        QPair<int, int> cellSeen;
        f.list->SetColumnEditor(
            1,
            [&](QWidget *&ed, int, int, QString *text, int, CListCtrlEx *, int) {
                static_cast<QLineEdit *>(ed)->setText(*text + QStringLiteral("!"));
            },
            [&](QWidget *&ed, int item, int sub, QString *text, int uv, CListCtrlEx *, int c) {
                commit = c;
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
        QTRY_VERIFY(f.editor->hasFocus());
        f.editor->setText(QStringLiteral("kept"));
        f.other->setFocus();
        QTRY_VERIFY(!f.list->IsEditing());
        QCOMPARE(f.list->GetItemText(0, 1), QStringLiteral("kept"));

        auto *combo = new QComboBox(&f.window);
        combo->setEditable(true);
        combo->addItems({QStringLiteral("00:00"), QStringLiteral("01:00"), QStringLiteral("02:00")});
        f.list->SetColumnEditor(3, nullptr, nullptr, combo);
        QVERIFY(f.list->BeginEdit(1, 3));
        QCOMPARE(combo->currentText(), QStringLiteral("r1c3"));
        QTRY_VERIFY(combo->hasFocus());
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
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.cellCentre(2, 0));
        QTRY_VERIFY(!f.list->IsEditing());
        QCOMPARE(f.list->GetItemText(1, 3), QStringLiteral("01:00"));
    }

    void tabVisitsTheEditableCellsAndStopsAtBothEnds()
    {
        Fixture f(2);
        auto *second = new QLineEdit(&f.window);
        f.list->SetColumnEditor(1, nullptr, nullptr, f.editor);
        f.list->SetColumnEditor(3, nullptr, nullptr, second);
        f.list->setFocus();
        QTRY_VERIFY(f.list->hasFocus());
        QList<QPair<int, int>> visited;
        auto tabFrom = [&](QWidget *w, Qt::KeyboardModifiers mods) {
            QTest::keyClick(w, Qt::Key_Tab, mods);
            QTest::qWait(10);
            QCoreApplication::processEvents();
            if (f.list->IsEditing())
                visited.push_back({f.list->EditItem(), f.list->EditSubItem()});
        };
        tabFrom(f.list, {});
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
        tabFrom(f.list, Qt::ShiftModifier);
        for (int i = 0; i < 3; ++i)
            tabFrom(QApplication::focusWidget(), Qt::ShiftModifier);
        const QList<QPair<int, int>> backward{{1, 3}, {1, 1}, {0, 3}, {0, 1}};
        QCOMPARE(visited, backward);
        tabFrom(QApplication::focusWidget(), Qt::ShiftModifier);
        QTRY_VERIFY(!f.list->IsEditing());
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
        QCOMPARE(header->Image(), 1);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
        QCOMPARE(header->Image(), 2);
        for (int r = 0; r < 3; ++r)
            QVERIFY(f.list->GetCheck(r));
        f.list->SetCheck(1, false);
        QCOMPARE(header->Image(), 1);
        f.list->SetCheck(1, true);
        QCOMPARE(header->Image(), 2);
        // A row's own box changing is a row check change too.
        f.list->item(0, 0)->setCheckState(Qt::Unchecked);
        QCOMPARE(header->Image(), 1);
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
        QSignalSpy spy(f.list, &QTableWidget::cellDoubleClicked);
        f.doubleClick(2, 3);
        QVERIFY(!f.list->IsEditing());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        QCOMPARE(spy.at(0).at(1).toInt(), 3);
        f.doubleClick(2, 1);
        QVERIFY(f.list->IsEditing());
        QCOMPARE(spy.count(), 1);
    }

    void recordsAndRows()
    {
        Fixture f;
        QCOMPARE(f.list->GetColumnCount(), 4);
        QVERIFY(f.list->SetItemUserValue(1, 7));
        QCOMPARE(f.list->GetItemUserValue(1), 7);
        QCOMPARE(f.list->GetItemUserValue(5), 0);
        QVERIFY(!f.list->SetItemUserValue(5, 1));
        QCOMPARE(f.list->InsertItemWithData(0, QStringLiteral("top")), 0);
        QCOMPARE(f.list->GetItemUserValue(2), 7); // the record moved with its row
        QVERIFY(f.list->DeleteAllItems());
        QCOMPARE(f.list->GetItemCount(), 0);
        QVERIFY(!f.list->BeginEdit(0, 1));
        QVERIFY(f.list->DeleteAllColumns());
        QCOMPARE(f.list->GetColumnCount(), 0);
    }

    void deletingTheEditedRowEndsTheEditAsCancel()
    {
        Fixture f;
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
        QCOMPARE(commit, 0);
        QCOMPARE(item, -1);
    }

    void destroyedWithAnEditOpen()
    {
        auto f = std::make_unique<Fixture>();
        auto *combo = new QComboBox(&f->window);
        combo->setEditable(true);
        f->list->SetColumnEditor(1, nullptr, nullptr, combo);
        QVERIFY(f->list->BeginEdit(0, 1));
        QTRY_VERIFY(combo->hasFocus());
        QPointer<QComboBox> guard(combo);
        delete f->list;
        QVERIFY(guard.isNull()); // it went with the viewport that held it
        f->other->setFocus();
        QTest::mouseClick(f->other, Qt::LeftButton);
        QTest::qWait(20);
        f.reset();
    }
};

QTEST_MAIN(ListCtrlExTest)
#include "ListCtrlExTest.moc"
