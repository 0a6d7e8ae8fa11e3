// The grid's addressing (row 0 is the header), its sizes in twips, its
// look and its row selection without editing.
#include "corvane/controls/HxGrid.h"

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QtTest>

using corvane::controls::CHxGrid;

class HxGridTest : public QObject
{
    Q_OBJECT

private:
    // A shown 3-column grid with rows 1..rows-1 filled "r<row>c<col>".
    static std::unique_ptr<CHxGrid> filledGrid(int rows)
    {
        auto grid = std::make_unique<CHxGrid>();
        grid->SetCols(3);
        grid->SetRows(rows);
        for (int row = 1; row < rows; ++row)
            for (int col = 0; col < 3; ++col)
                grid->SetTextMatrix(row, col, QStringLiteral("r%1c%2").arg(row).arg(col));
        grid->resize(400, 300);
        grid->show();
        return grid;
    }

    static QRect cellRect(const CHxGrid &grid, int row, int col)
    {
        return grid.visualItemRect(grid.item(row - 1, col))
            .translated(grid.viewport()->pos());
    }

private slots:
    void rowZeroIsTheHeader()
    {
        CHxGrid grid;
        QCOMPARE(grid.Rows(), 1);
        QCOMPARE(grid.FixedRows(), 1);
        grid.SetCols(2);
        grid.SetRows(3);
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
        QCOMPARE(grid.TextMatrix(1, 1), QString());

        // Outside the grid: nothing is made, nothing is read.
        for (auto [row, col] : {std::pair{3, 0}, {-1, 0}, {1, 2}, {1, -1}}) {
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
        grid.SetRows(2);
        QCOMPARE(grid.TextMatrix(1, 0), QString());
    }

    void alignmentCoversTheWholeColumn()
    {
        CHxGrid grid;
        grid.SetCols(2);
        grid.SetRows(2);
        grid.SetTextMatrix(1, 1, "before");
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        grid.SetColAlignment(1, right);
        grid.SetRows(3);
        grid.SetTextMatrix(2, 1, "after");
        QCOMPARE(grid.ColAlignment(1), right);
        for (QTableWidgetItem *item : {grid.horizontalHeaderItem(1), grid.item(0, 1), grid.item(1, 1)})
            QCOMPARE(Qt::Alignment(item->textAlignment()), right);
        QCOMPARE(grid.ColAlignment(0), Qt::AlignLeft | Qt::AlignVCenter);
    }

    void sizesAreTwips()
    {
        auto grid = filledGrid(3);
        const int dpiX = grid->logicalDpiX();
        const int dpiY = grid->logicalDpiY();
        grid->SetColWidth(1, 2880); // two inches
        grid->SetRowHeight(0, 720); // half an inch
        grid->SetRowHeight(2, 1440);
        QCOMPARE(grid->columnWidth(1), 2 * dpiX);
        QCOMPARE(grid->horizontalHeader()->height(), dpiY / 2);
        QCOMPARE(grid->rowHeight(1), dpiY);
        QCOMPARE(grid->ColWidth(1), 2880);
        QCOMPARE(grid->RowHeight(0), 720);
        QCOMPARE(grid->RowHeight(2), 1440);
        // The body row is placed below the header of that height.
        QCOMPARE(grid->viewport()->y(), dpiY / 2);
    }

    void colorRefIsBlueGreenRed()
    {
        QCOMPARE(CHxGrid::colorRef(0xFF0000), QColor(0, 0, 255));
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
        grid->SetCellBackColor(2, 1, cellBack);
        QPixmap picture(8, 8);
        picture.fill(QColor(0, 0, 200));
        grid->SetCellPicture(3, 0, picture);
        grid->SetTextMatrix(3, 0, QString());
        QCOMPARE(grid->CellPicture(3, 0).toImage(), picture.toImage());
        QVERIFY(grid->CellPicture(2, 0).isNull());

        const QImage image = grid->grab().toImage();
        const QRect plain = cellRect(*grid, 1, 2);
        // Far right of a cell: no text there, only the background and the line.
        QCOMPARE(image.pixelColor(plain.right() - 2, plain.center().y()), back);
        QCOMPARE(image.pixelColor(plain.right() + 1, plain.center().y()), lines);
        const QRect colored = cellRect(*grid, 2, 1);
        QCOMPARE(image.pixelColor(colored.right() - 2, colored.center().y()), cellBack);

        const QRect pictured = cellRect(*grid, 3, 0);
        int picturePixels = 0;
        for (int x = pictured.left(); x < pictured.right(); ++x)
            for (int y = pictured.top(); y < pictured.bottom(); ++y)
                picturePixels += image.pixelColor(x, y) == QColor(0, 0, 200);
        QCOMPARE(picturePixels, 64);
    }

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
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, QList<int>({2, 4}));
        QCOMPARE(grid->selectedItems().size(), 6);

        // Neither a double click nor typing opens an editor.
        const QPoint cell = cellRect(*grid, 2, 1).center() - grid->viewport()->pos();
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QTest::keyClicks(grid.get(), "typed");
        QVERIFY(grid->findChildren<QLineEdit *>().isEmpty());
        QCOMPARE(grid->TextMatrix(2, 1), QString("r2c1"));
    }

    void fixedColumnsCannotBeSelected()
    {
        auto grid = filledGrid(3);
        grid->SetBackColorFixed(QColor(1, 2, 3));
        grid->SetFixedCols(1);
        grid->SetRows(4);
        grid->SetTextMatrix(3, 0, "new");
        for (int row = 1; row <= 3; ++row) {
            QVERIFY(!(grid->item(row - 1, 0)->flags() & Qt::ItemIsSelectable));
            QCOMPARE(grid->item(row - 1, 0)->background().color(), QColor(1, 2, 3));
        }
        QVERIFY(grid->item(0, 1)->flags() & Qt::ItemIsSelectable);
        grid->SetFixedCols(0);
        QVERIFY(grid->item(0, 0)->flags() & Qt::ItemIsSelectable);
        QCOMPARE(grid->item(0, 0)->data(Qt::BackgroundRole), QVariant());
    }
};

QTEST_MAIN(HxGridTest)
#include "HxGridTest.moc"
