// The grid's addressing (row 0 is the header), its sizes in twips, its
// look, its row selection and Clip text, its events and in-cell editing.
#include "corvane/controls/HxGrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using corvane::controls::CHxGrid;

// Drives a real CHxGrid with simulated mouse and key input and checks what comes back through its
// getters, its signals and its painted pixels. Most slots take a filled, shown grid from the
// static helpers; the others build a bare one. Two numberings meet here: the CHxGrid calls count
// the header as row 0, while the QTableWidget calls beneath count body rows from 0, so body row r
// is item row r-1. Slots that send input to the body first wait until the window is exposed.
class HxGridTest : public QObject
{
    Q_OBJECT

private:
    // A shown 3-column grid with rows 1..rows-1 filled "r<row>c<col>".
    static std::unique_ptr<CHxGrid> filledGrid(int rows)
    {
        // Columns come before rows and both before the texts, because SetTextMatrix ignores a cell
        // outside the grid. With rows = 1 the loop does not run and the grid has just its header.
        auto grid = std::make_unique<CHxGrid>();
        grid->SetCols(3);
        grid->SetRows(rows);
        for (int row = 1; row < rows; ++row)
            for (int col = 0; col < 3; ++col)
                grid->SetTextMatrix(row, col, QStringLiteral("r%1c%2").arg(row).arg(col));
        // A fixed size leaves room for the few rows most tests use, so their cells lie inside the
        // viewport and can be clicked.
        grid->resize(400, 300);
        grid->show();
        return grid;
    }

    // Gives the cell's rectangle in the grid's own coordinates: visualItemRect answers relative to
    // the viewport, so the viewport's offset below the header is added. This is the system grab()
    // and CellRect() use; mouse events sent to the viewport need inViewport() instead. The cell
    // must have an item, as filledGrid() ensures.
    static QRect cellRect(const CHxGrid &grid, int row, int col)
    {
        return grid.visualItemRect(grid.item(row - 1, col))
            .translated(grid.viewport()->pos());
    }

    // A double click as the user makes it: a click, then the double click.
    static void doubleClick(CHxGrid &grid, int row, int col)
    {
        // The point is taken once, before the first click, so both events land on the same spot
        // even if the click changes something.
        const QPoint at = inViewport(grid, row, col);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
    }

    // Finds the editor through the current index, which works because an edit runs in the current
    // cell. It returns null when no edit is open, so callers can check the cast result alone.
    static QWidget *openEditor(const CHxGrid &grid)
    {
        return grid.IsEditing() ? grid.indexWidget(grid.currentIndex()) : nullptr;
    }

    // The centre of a body cell in the viewport's coordinates.
    static QPoint inViewport(const CHxGrid &grid, int row, int col)
    {
        return cellRect(grid, row, col).center() - grid.viewport()->pos();
    }

private slots:
    void rowZeroIsTheHeader()
    {
        // A new grid already has one row, its header, although the table beneath has no body rows.
        CHxGrid grid;
        QCOMPARE(grid.Rows(), 1);
        QCOMPARE(grid.FixedRows(), 1);
        grid.SetCols(2);
        grid.SetRows(3);
        // Rows() counts the header and rowCount() does not: SetRows(3) gives two body rows.
        QCOMPARE(grid.rowCount(), 2);
        // A new column has an empty title, not its number.
        QCOMPARE(grid.model()->headerData(1, Qt::Horizontal).toString(), QString());

        grid.SetTextMatrix(0, 1, "Title");
        grid.SetTextMatrix(1, 0, "first");
        grid.SetTextMatrix(2, 1, "last");
        QCOMPARE(grid.model()->headerData(1, Qt::Horizontal).toString(), QString("Title"));
        QCOMPARE(grid.item(0, 0)->text(), QString("first"));
        QCOMPARE(grid.item(1, 1)->text(), QString("last"));
        QCOMPARE(grid.TextMatrix(0, 1), QString("Title"));
        QCOMPARE(grid.TextMatrix(2, 1), QString("last"));
        // This cell was not written; reading it gives an empty text rather than a failure.
        QCOMPARE(grid.TextMatrix(1, 1), QString());

        // Outside the grid: nothing is made, nothing is read.
        for (auto [row, col] : {std::pair{3, 0}, {-1, 0}, {1, 2}, {1, -1}}) {
            // The pairs step just past each edge of the 3 by 2 grid: row 3, row -1, column 2 and
            // column -1. The counts checked afterwards show that writing there does not grow the
            // grid.
            grid.SetTextMatrix(row, col, "x");
            QCOMPARE(grid.TextMatrix(row, col), QString());
        }
        QCOMPARE(grid.rowCount(), 2);
        QCOMPARE(grid.columnCount(), 2);

        // Shrinking keeps the header; fewer than one row is the header alone.
        grid.SetRows(2);
        QCOMPARE(grid.TextMatrix(1, 0), QString("first"));
        grid.SetRows(0);
        QCOMPARE(grid.Rows(), 1);
        QCOMPARE(grid.TextMatrix(0, 1), QString("Title"));
        // Row 1 was dropped by SetRows(0), so growing again brings an empty row and not the old
        // text "first".
        grid.SetRows(2);
        QCOMPARE(grid.TextMatrix(1, 0), QString());
    }

    void alignmentCoversTheWholeColumn()
    {
        CHxGrid grid;
        grid.SetCols(2);
        grid.SetRows(2);
        // One text is written before the alignment is set and one after it, in a row added later.
        // Together they show that the alignment reaches existing items and is also remembered for
        // new ones.
        grid.SetTextMatrix(1, 1, "before");
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        grid.SetColAlignment(1, right);
        grid.SetRows(3);
        grid.SetTextMatrix(2, 1, "after");
        QCOMPARE(grid.ColAlignment(1), right);
        for (QTableWidgetItem *item : {grid.horizontalHeaderItem(1), grid.item(0, 1), grid.item(1, 1)})
            QCOMPARE(Qt::Alignment(item->textAlignment()), right);
        // The neighbouring column keeps the default, left and vertically centred.
        QCOMPARE(grid.ColAlignment(0), Qt::AlignLeft | Qt::AlignVCenter);
    }

    void sizesAreTwips()
    {
        auto grid = filledGrid(3);
        // The expected pixels are worked out from the grid's own resolution, so the test holds on
        // screens that are not 96 dpi. A twip is 1/1440 inch: 2880 twips are 2 * dpi pixels, 720
        // are dpi / 2.
        const int dpiX = grid->logicalDpiX();
        const int dpiY = grid->logicalDpiY();
        grid->SetColWidth(1, 2880); // two inches
        grid->SetRowHeight(0, 720); // half an inch
        grid->SetRowHeight(2, 1440);
        QCOMPARE(grid->columnWidth(1), 2 * dpiX);
        QCOMPARE(grid->horizontalHeader()->height(), dpiY / 2);
        // Grid row 2 is row 1 of the table beneath, while row 0 has no table row and sets the
        // header's height.
        QCOMPARE(grid->rowHeight(1), dpiY);
        // Reading a size back gives twips again, so the conversion to pixels and back loses
        // nothing for these values.
        QCOMPARE(grid->ColWidth(1), 2880);
        QCOMPARE(grid->RowHeight(0), 720);
        QCOMPARE(grid->RowHeight(2), 1440);
        // The body row is placed below the header of that height.
        QCOMPARE(grid->viewport()->y(), dpiY / 2);
    }

    // Rows smaller than the font's own line: 240 twips is 16 px at 96 dpi,
    // and a header of 300 twips with eight such rows fills 149 px exactly.
    void smallRowsFitWithoutScrollBar()
    {
        auto grid = filledGrid(8);
        grid->SetFontName(QStringLiteral("MS Shell Dlg"));
        grid->SetFontSize(8);
        grid->SetRowHeight(0, 300);
        for (int r = 1; r <= 8; ++r)
            grid->SetRowHeight(r, 240);
        // The multiplication comes first so that the integer division keeps its precision: 240 *
        // 96 / 1440 = 16, whereas 240 / 1440 alone would be 0.
        const int row = 240 * grid->logicalDpiY() / 1440;
        QCOMPARE(grid->rowHeight(0), row);
        // The pixel values that follow hold for 96 dpi; at another resolution just the row height
        // is checked.
        if (grid->logicalDpiY() == 96) {
            QCOMPARE(row, 16);
            grid->setGeometry(0, 0, 506, 149);
            grid->show();
            // Lets the pending resize and layout events run, since the scroll bar's visibility is
            // settled there and not in setGeometry().
            QCoreApplication::processEvents();
            QVERIFY(!grid->verticalScrollBar()->isVisible());
        }
    }

    void colorRefIsBlueGreenRed()
    {
        QCOMPARE(CHxGrid::colorRef(0xFF0000), QColor(0, 0, 255));
        // The low byte is red: 0x0CEECED would read backwards in an RGB constructor, so 0xCEECED
        // gives red 0xED, green 0xEC and blue 0xCE.
        QCOMPARE(CHxGrid::colorRef(0xCEECED), QColor(0xED, 0xEC, 0xCE));
    }

    // What the user sees: the colours and the picture are drawn where they
    // belong.
    void drawsColoursAndPicture()
    {
        auto grid = filledGrid(4);
        const QColor back(250, 250, 240), lines(200, 0, 0), cellBack(0, 120, 0);
        grid->SetBackColor(back);
        grid->SetGridColor(lines);
        // This single cell's colour must win over the grid-wide background set above.
        grid->SetCellBackColor(2, 1, cellBack);
        QPixmap picture(8, 8);
        picture.fill(QColor(0, 0, 200));
        grid->SetCellPicture(3, 0, picture);
        // The text is emptied after the picture is set: the picture must survive a text change,
        // and no letters may cover its pixels when they are counted.
        grid->SetTextMatrix(3, 0, QString());
        QCOMPARE(grid->CellPicture(3, 0).toImage(), picture.toImage());
        QVERIFY(grid->CellPicture(2, 0).isNull());

        // grab() paints the whole grid, header included, which is why the rectangles below come
        // from cellRect() in grid coordinates.
        const QImage image = grid->grab().toImage();
        const QRect plain = cellRect(*grid, 1, 2);
        // Far right of a cell: no text there, only the background and the line.
        QCOMPARE(image.pixelColor(plain.right() - 2, plain.center().y()), back);
        // The item's rectangle leaves out the grid line, so the pixel one past its right edge is
        // the line itself.
        QCOMPARE(image.pixelColor(plain.right() + 1, plain.center().y()), lines);
        const QRect colored = cellRect(*grid, 2, 1);
        QCOMPARE(image.pixelColor(colored.right() - 2, colored.center().y()), cellBack);

        const QRect pictured = cellRect(*grid, 3, 0);
        // Counts exact matches of the picture's blue. An 8 by 8 picture drawn once, unscaled and
        // uncut, gives 64; scaling, clipping or blending would change the count.
        int picturePixels = 0;
        for (int x = pictured.left(); x < pictured.right(); ++x)
            for (int y = pictured.top(); y < pictured.bottom(); ++y)
                picturePixels += image.pixelColor(x, y) == QColor(0, 0, 200);
        QCOMPARE(picturePixels, 64);
    }

    // A click takes the whole row and Ctrl adds a second one. Clicking in columns 1 and 2 shows
    // that the column does not matter.
    void listBoxSelectionWithoutEditing()
    {
        auto grid = filledGrid(5);
        grid->SetListBoxSelection(true);
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));

        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellRect(*grid, 2, 1).center() - grid->viewport()->pos());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          cellRect(*grid, 4, 2).center() - grid->viewport()->pos());
        QList<int> rows;
        for (const QModelIndex &index : grid->selectionModel()->selectedRows())
            rows << index.row() + 1;
        // selectedRows() promises no order, so the rows are sorted before the comparison.
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, QList<int>({2, 4}));
        // Two selected rows of three columns make six items.
        QCOMPARE(grid->selectedItems().size(), 6);

        // Neither a double click nor typing opens an editor.
        const QPoint cell = cellRect(*grid, 2, 1).center() - grid->viewport()->pos();
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QTest::keyClicks(grid.get(), "typed");
        // An editor would be a descendant of the grid, so the search through its children finds
        // one wherever it was placed.
        QVERIFY(grid->findChildren<QLineEdit *>().isEmpty());
        QCOMPARE(grid->TextMatrix(2, 1), QString("r2c1"));
    }

    void fixedColumnsCannotBeSelected()
    {
        auto grid = filledGrid(3);
        // The colour is set while no column is fixed yet and must be kept until SetFixedCols(1)
        // applies it.
        grid->SetBackColorFixed(QColor(1, 2, 3));
        grid->SetFixedCols(1);
        // Row 3 appears after the column was fixed; the loop includes it to show that new items
        // get the same flags and colour.
        grid->SetRows(4);
        grid->SetTextMatrix(3, 0, "new");
        for (int row = 1; row <= 3; ++row) {
            QVERIFY(!(grid->item(row - 1, 0)->flags() & Qt::ItemIsSelectable));
            QCOMPARE(grid->item(row - 1, 0)->background().color(), QColor(1, 2, 3));
        }
        QVERIFY(grid->item(0, 1)->flags() & Qt::ItemIsSelectable);
        grid->SetFixedCols(0);
        QVERIFY(grid->item(0, 0)->flags() & Qt::ItemIsSelectable);
        // The fixed colour is removed, not painted over: the role is unset, so the grid's ordinary
        // background shows again.
        QCOMPARE(grid->item(0, 0)->data(Qt::BackgroundRole), QVariant());
    }

    // The selected rows in row order with every column, the hidden one
    // included; IsSelected(-1) covers every data row.
    void selectionAndClip()
    {
        auto grid = filledGrid(5);
        grid->SetListBoxSelection(true);
        grid->SetColHidden(0, true);
        QVERIFY(grid->ColHidden(0));
        // A cell in a hidden column has no place on screen and reports a null rectangle.
        QVERIFY(grid->CellRect(2, 0).isNull());
        QCOMPARE(grid->SelectedRows(), 0);
        QCOMPARE(grid->Clip(), QString());

        // Row 3 is selected before row 1, so the row order of Clip() below cannot come from the
        // order of selecting.
        grid->SetIsSelected(3, true);
        grid->SetIsSelected(1, true);
        QVERIFY(grid->IsSelected(1) && grid->IsSelected(3));
        // -1 asks whether every data row is selected, which two of four are not; the header, row
        // 0, does not count as selected.
        QVERIFY(!grid->IsSelected(2) && !grid->IsSelected(-1) && !grid->IsSelected(0));
        QCOMPARE(grid->SelectedRows(), 2);
        // Columns are separated by a tab and rows by a carriage return, with no separator at the
        // end. Column 0 is hidden and still delivers its text.
        QCOMPARE(grid->Clip(), QString("r1c0\tr1c1\tr1c2\rr3c0\tr3c1\tr3c2"));
        int row1, col1, row2, col2;
        grid->GetSelection(row1, col1, row2, col2);
        // GetSelection gives the outer bounds: from the first selected row to the last, over all
        // three columns. Row 2 lies inside these bounds without being selected, so a caller must
        // ask IsSelected() for each row.
        QCOMPARE(QList<int>({row1, col1, row2, col2}), QList<int>({1, 0, 3, 2}));

        grid->SetIsSelected(-1, true);
        QVERIFY(grid->IsSelected(-1));
        // filledGrid(5) has four data rows, and these are what -1 selects; the header is not
        // counted.
        QCOMPARE(grid->SelectedRows(), 4);
        grid->SetIsSelected(-1, false);
        QCOMPARE(grid->SelectedRows(), 0);
        grid->SetIsSelected(4, true);
        QCOMPARE(grid->Clip(), QString("r4c0\tr4c1\tr4c2"));

        // Setting the row makes it the current and the one selected row.
        grid->SetRow(2);
        QCOMPARE(grid->Row(), 2);
        QCOMPARE(grid->SelectedRows(), 1);
        QVERIFY(grid->IsSelected(2));
        grid->SetRow(7); // outside: nothing changes
        QCOMPARE(grid->Row(), 2);
    }

    void rangesOfColoursAndHiddenRows()
    {
        auto grid = filledGrid(4);
        const QColor blue(0, 0, 255);
        // The column range runs from 5 down to -1, both outside the grid. It is put in order and
        // cut to columns 0 to 2, so the whole of row 2 turns blue.
        grid->SetCellForeColor(2, 5, 2, -1, blue); // clipped to the grid
        for (int col = 0; col < 3; ++col) {
            QCOMPARE(grid->CellForeColor(2, col), blue);
            // An invalid colour is the answer for a cell without a colour of its own.
            QVERIFY(!grid->CellForeColor(1, col).isValid());
        }
        // Rows given as 3 to 1 mean the same as 1 to 3; the column range of one column leaves
        // column 1 untouched.
        grid->SetCellBackColor(3, 0, 1, 0, QColor(1, 2, 3));
        QCOMPARE(grid->CellBackColor(1, 0), QColor(1, 2, 3));
        QCOMPARE(grid->CellBackColor(3, 0), QColor(1, 2, 3));
        QVERIFY(!grid->CellBackColor(3, 1).isValid());

        grid->SetRowHidden(2, true);
        QVERIFY(grid->RowHidden(2));
        QVERIFY(grid->CellRect(2, 1).isNull());
        // CellRect() answers in the grid's coordinates, as the helper does, and still finds row 3
        // after row 2 above it was hidden.
        QCOMPARE(grid->CellRect(3, 1), cellRect(*grid, 3, 1));
        QCOMPARE(grid->CellRect(0, 1).height(), grid->horizontalHeader()->height());

        grid->SetFontName("DejaVu Sans");
        grid->SetFontSize(9);
        QCOMPARE(grid->FontSize(), 9.0);
        // The header is a widget with a font of its own, so the size must reach it as well.
        QCOMPARE(grid->horizontalHeader()->font().pointSizeF(), 9.0);
    }

    // The mouse events with the rows under the mouse, a cancelled press,
    // the double click and the keys.
    void mouseAndKeyEvents()
    {
        auto grid = filledGrid(5);
        grid->SetListBoxSelection(true);
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        QSignalSpy downs(grid.get(), &CHxGrid::MouseDown);
        QSignalSpy ups(grid.get(), &CHxGrid::MouseUp);
        QSignalSpy doubles(grid.get(), &CHxGrid::DblClick);
        QSignalSpy keys(grid.get(), &CHxGrid::KeyDown);
        // The handler below captures this flag by reference, so changing it switches later presses
        // between accepted and cancelled without a new connection.
        bool cancelPress = false;
        QList<int> pressRows;
        connect(grid.get(), &CHxGrid::BeforeMouseDown, grid.get(),
                [&](Qt::MouseButton, Qt::KeyboardModifiers, QPoint, bool *cancel) {
                    // MouseRow() is read inside the handler: the position has to be updated before
                    // BeforeMouseDown is sent, so that an owner can decide by row.
                    pressRows << grid->MouseRow();
                    *cancel = cancelPress;
                });

        // An accepted press makes its row current and is reported once through MouseDown.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, inViewport(*grid, 3, 1));
        QCOMPARE(grid->Row(), 3);
        QCOMPARE(grid->MouseRow(), 3);
        QCOMPARE(grid->MouseCol(), 1);
        QCOMPARE(downs.count(), 1);

        // A cancelled press leaves the selection; its release is reported.
        cancelPress = true;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, inViewport(*grid, 1, 1));
        QCOMPARE(grid->MouseRow(), 1);
        // MouseRow() follows the mouse even for a cancelled press, while Row() stays at 3. The two
        // must not be mixed up in a handler.
        QCOMPARE(grid->Row(), 3);
        QVERIFY(!grid->IsSelected(1));
        QCOMPARE(downs.count(), 1);
        // Two clicks so far give two releases but one MouseDown.
        QCOMPARE(ups.count(), 2);
        cancelPress = false;

        // The header row is row 0.
        const QRect header = grid->horizontalHeader()->geometry();
        // The header has a viewport of its own, so the press is sent there; a press on the grid's
        // viewport would not reach it.
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(5, header.height() / 2));
        QCOMPARE(grid->MouseRow(), 0);
        // The hook ran for the accepted, the cancelled and the header press alike.
        QCOMPARE(pressRows, QList<int>({3, 1, 0}));

        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, inViewport(*grid, 4, 2));
        QCOMPARE(doubles.count(), 1);
        QCOMPARE(grid->MouseRow(), 4);

        QTest::keyClick(grid.get(), Qt::Key_Delete);
        QCOMPARE(keys.count(), 1);
        // The first argument of KeyDown is the Qt key code.
        QCOMPARE(keys.at(0).at(0).toInt(), int(Qt::Key_Delete));
    }

    // Click follows the release of a press that was not cancelled; the
    // current-cell change comes after the change, with the old cell.
    void clickAndRowColChange()
    {
        auto grid = filledGrid(5);
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        // Handlers append to one list, so the order between different signals can be checked and
        // not just their number.
        QStringList order;
        connect(grid.get(), &CHxGrid::MouseUp, grid.get(), [&] { order << "up"; });
        connect(grid.get(), &CHxGrid::Click, grid.get(), [&] { order << "click"; });
        connect(grid.get(), &CHxGrid::RowColChange, grid.get(),
                [&](int oldRow, int oldCol, int newRow, int newCol) {
                    // Checked inside the handler: by the time RowColChange is sent, Row() already
                    // answers with the new row.
                    QCOMPARE(grid->Row(), newRow);
                    order << QStringLiteral("change %1,%2 %3,%4").arg(oldRow).arg(oldCol).arg(newRow).arg(newCol);
                });
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, inViewport(*grid, 2, 1));
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, inViewport(*grid, 4, 2));
        grid->SetRow(3);
        // The change belongs to the press and therefore comes before "up" and "click". The right
        // button moves the current cell too. SetRow(3) reports a change without mouse signals and
        // keeps column 2, hence "change 4,2 3,2".
        QCOMPARE(order, QStringList({"change 1,0 2,1", "up", "click", "change 2,1 4,2", "up",
                                     "click", "change 4,2 3,2"}));
        order.clear();
        connect(grid.get(), &CHxGrid::BeforeMouseDown, grid.get(),
                [](Qt::MouseButton, Qt::KeyboardModifiers, QPoint, bool *cancel) { *cancel = true; });
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, inViewport(*grid, 1, 1));
        // A cancelled press sends no change and no click; its release is still reported.
        QCOMPARE(order, QStringList({"up"}));
    }

    // Numbers compare as numbers, other texts as text, over several keys;
    // pictures move with their rows.
    void sortByKeyColumns()
    {
        // Starts with the header alone; SetRows() below makes room for six data rows.
        auto grid = filledGrid(1);
        const QStringList col0 = {"RTU", "TCP", "RTU", "TCP", "RTU", "TCP"};
        const QStringList col1 = {"10", "127.0.0.9", "2", "127.0.0.10", "-3", "abc"};
        grid->SetRows(int(col0.size()) + 1);
        for (int i = 0; i < col0.size(); ++i) {
            grid->SetTextMatrix(i + 1, 0, col0[i]);
            grid->SetTextMatrix(i + 1, 1, col1[i]);
            // Column 2 holds the original position, which shows after the sort where a row came
            // from.
            grid->SetTextMatrix(i + 1, 2, QString::number(i));
        }
        QPixmap mark(4, 4);
        mark.fill(Qt::red);
        grid->SetCellPicture(1, 0, mark);
        grid->SetRow(2);
        grid->Sort({0, 1});
        QStringList got;
        for (int row = 1; row < grid->Rows(); ++row)
            got << grid->TextMatrix(row, 0) + " " + grid->TextMatrix(row, 1);
        QCOMPARE(got, QStringList({"RTU -3", "RTU 2", "RTU 10", "TCP 127.0.0.10", "TCP 127.0.0.9",
                                   "TCP abc"}));
        // The row "RTU 10" began as row 1 with the picture and mark "0"; it is now row 3, and both
        // came along.
        QCOMPARE(grid->TextMatrix(3, 2), QString("0"));
        QVERIFY(!grid->CellPicture(3, 0).isNull());
        QVERIFY(grid->CellPicture(1, 0).isNull());
        // Row 2 was current before the sort. Afterwards there is no current row, so a caller that
        // needs one has to set it again.
        QCOMPARE(grid->Row(), -1);
    }

    // One edit cancelled by the hook, one committed, each hook with the
    // cell's rectangle; AfterEdit follows the edit that ran.
    void editHooks()
    {
        auto grid = filledGrid(4);
        grid->SetEditable(CHxGrid::EditKeyboardMouse);
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        QList<QRect> rects;
        // Captured by reference: the hook refuses the first edit and lets the second one through.
        bool cancel = true;
        connect(grid.get(), &CHxGrid::BeforeEdit, grid.get(),
                [&](int, int, const QRect &rect, bool *c) { rects << rect; *c = cancel; });
        QSignalSpy starts(grid.get(), &CHxGrid::StartEdit);
        QSignalSpy afters(grid.get(), &CHxGrid::AfterEdit);

        doubleClick(*grid, 2, 1);
        QVERIFY(!grid->IsEditing());
        QCOMPARE(starts.count(), 0);
        // The refused double click asked the hook once, with the rectangle of the clicked cell,
        // and StartEdit was not sent.
        QCOMPARE(rects, QList<QRect>({cellRect(*grid, 2, 1)}));

        cancel = false;
        // SetRow() changes the row and leaves column 1, chosen by the double click, as the place
        // where F2 opens the editor.
        grid->SetRow(3);
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QVERIFY(grid->IsEditing());
        QCOMPARE(starts.count(), 1);
        // The edit stays in the current column.
        QCOMPARE(starts.at(0).at(2).toRect(), grid->CellRect(3, 1));
        auto *editor = qobject_cast<QLineEdit *>(openEditor(*grid));
        QVERIFY(editor);
        // Selecting the old text first lets the typed keys replace it instead of being added to
        // it.
        editor->selectAll();
        QTest::keyClicks(editor, "typed");
        QTest::keyClick(editor, Qt::Key_Return);
        // The item views end an edit on Return from a queued call.
        QTRY_VERIFY(!grid->IsEditing());
        QCOMPARE(grid->TextMatrix(3, 1), QString("typed"));
        QCOMPARE(afters.count(), 1);
        // AfterEdit is sent once with row and column; the edit refused earlier sent none.
        QCOMPARE(afters.at(0), QVariantList({3, 1}));

        // Without editing nothing starts and no hook runs.
        grid->SetEditable(CHxGrid::EditNone);
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QVERIFY(!grid->IsEditing());
        QCOMPARE(starts.count(), 1);
    }

    void comboList()
    {
        auto grid = filledGrid(3);
        grid->SetEditable(CHxGrid::EditKeyboardMouse);
        QSignalSpy afters(grid.get(), &CHxGrid::AfterEdit);
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));

        // The entries are split at '|' into three. Their leading blanks are kept, as the stored "
        // 2] Auto" below shows.
        grid->SetComboList(" 0] Off| 1] On| 2] Auto");
        doubleClick(*grid, 1, 2);
        auto *combo = qobject_cast<QComboBox *>(openEditor(*grid));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 3);
        // The cell's text "r1c2" is not in the list, so the box opens with no entry chosen.
        QCOMPARE(combo->currentIndex(), -1);
        combo->setCurrentIndex(2);
        // Changing the index from code does not send activated(), which is the sign of a user's
        // choice. The test sends it itself to end the edit.
        emit combo->activated(2);
        QCOMPARE(afters.count(), 1);
        QCOMPARE(grid->ComboIndex(), 2);
        QCOMPARE(grid->TextMatrix(1, 2), QString(" 2] Auto"));

        // Esc: no choice, the cell keeps its text.
        doubleClick(*grid, 2, 2);
        combo = qobject_cast<QComboBox *>(openEditor(*grid));
        QVERIFY(combo);
        QTest::keyClick(combo, Qt::Key_Escape);
        // Esc also ends with AfterEdit. An owner tells it from a choice by ComboIndex() being -1.
        QCOMPARE(afters.count(), 2);
        QCOMPARE(grid->ComboIndex(), -1);
        QCOMPARE(grid->TextMatrix(2, 2), QString("r2c2"));

        // An empty list edits with text again.
        grid->SetComboList(QString());
        doubleClick(*grid, 2, 1);
        QVERIFY(qobject_cast<QLineEdit *>(openEditor(*grid)));
    }

    // The drag carries the Clip text as text/plain. (The offscreen platform
    // runs no drag, so the drag itself ends at once.)
    void dragOfTheClip()
    {
        auto grid = filledGrid(4);
        grid->SetListBoxSelection(true);
        grid->SetIsSelected(2, true);
        grid->SetColHidden(1, true);
        // The caller owns the returned data, so it is held in a unique_ptr.
        std::unique_ptr<QMimeData> mime(grid->ClipMimeData());
        QVERIFY(mime->hasFormat("text/plain"));
        // Column 1 is hidden and still part of the text, as in Clip().
        QCOMPARE(mime->text(), QString("r2c0\tr2c1\tr2c2"));
        QSignalSpy starts(grid.get(), &CHxGrid::StartDrag);
        grid->DragClip();
        // StartDrag is sent once, with the dragged text as its first argument.
        QCOMPARE(starts.count(), 1);
        QCOMPARE(starts.at(0).at(0).toString(), mime->text());
    }

    // Holds are counted by scope: each HeldUpdates takes one when made and gives it back when
    // destroyed.
    void heldUpdatesNest()
    {
        auto grid = filledGrid(2);
        {
            CHxGrid::HeldUpdates outer(*grid);
            {
                CHxGrid::HeldUpdates inner(*grid);
                grid->SetRows(101);
                for (int row = 1; row < 101; ++row)
                    grid->SetTextMatrix(row, 1, QString::number(row));
            }
            // The inner hold has ended but the outer one is still alive, so painting must stay
            // off. Turning it on at the first release would repaint halfway through the owner's
            // work.
            QVERIFY(grid->UpdatesHeld());
            QVERIFY(!grid->updatesEnabled());
        }
        QVERIFY(!grid->UpdatesHeld());
        QVERIFY(grid->updatesEnabled());
        // Rows and texts set during the hold are stored at once; just the painting waits.
        QCOMPARE(grid->TextMatrix(100, 1), QString("100"));
    }
};

// Makes a main() with a QApplication that runs the private slots in turn. The moc include is
// needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(HxGridTest)
#include "HxGridTest.moc"
