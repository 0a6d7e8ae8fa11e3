// The program's one grid control: a QTableWidget addressed as a grid of rows
// and columns in which row 0 is the header row.
//
// Rows() counts the header row, so a grid of Rows() == 1 holds only the
// header and the data rows are 1 to Rows() - 1. Row 0 is the table's
// horizontal header and stays in view when the rows scroll; the vertical
// header is never shown. Every call that takes a row accepts 0 for the
// header row.
//
// Sizes are given in twips (1440 per inch) and turned into pixels with the
// widget's logical resolution, so the layouts of the views keep their
// proportions on every screen.
//
// Defaults: one header row and no data rows, no columns, no fixed columns,
// no editing, flat and without a frame.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QTableWidget>

#include <vector>

namespace corvane::controls {

class CHxGrid : public QTableWidget
{
    Q_OBJECT

public:
    explicit CHxGrid(QWidget *parent = nullptr);
    ~CHxGrid() override;

    // A colour given as a Windows COLORREF value 0x00BBGGRR.
    static QColor colorRef(unsigned bgr);

    // Row count including the header row; values below 1 count as 1.
    int Rows() const;
    void SetRows(int rows);
    int Cols() const;
    void SetCols(int cols);

    // The header row is the one fixed row.
    int FixedRows() const { return 1; }
    // The first `cols` columns are fixed: they show the header background
    // and cannot be selected.
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int cols);

    // Cell text; an empty text for a cell outside the grid. Setting a cell
    // outside the grid does nothing.
    QString TextMatrix(int row, int col) const;
    void SetTextMatrix(int row, int col, const QString &text);

    // Column width and row height in twips.
    int ColWidth(int col) const;
    void SetColWidth(int col, int twips);
    int RowHeight(int row) const;
    void SetRowHeight(int row, int twips);

    // Alignment of every cell of the column, the header cell included.
    Qt::Alignment ColAlignment(int col) const;
    void SetColAlignment(int col, Qt::Alignment alignment);

    // Grid-wide colours: the cells' background, the fixed cells' background
    // and the lines between the cells (the last through the grid's own style
    // sheet).
    void SetBackColor(const QColor &color);
    void SetBackColorFixed(const QColor &color);
    void SetGridColor(const QColor &color);

    // Per-cell colours and the picture drawn before the cell's text.
    void SetCellForeColor(int row, int col, const QColor &color);
    void SetCellBackColor(int row, int col, const QColor &color);
    void SetCellPicture(int row, int col, const QPixmap &picture);
    QPixmap CellPicture(int row, int col) const;

    // List-box selection: a click selects a whole row, Ctrl and Shift add
    // further rows. Off: single cells are selected.
    void SetListBoxSelection(bool on);

private:
    // The item of a cell, made when missing; null outside the grid.
    QTableWidgetItem *cell(int row, int col);
    const QTableWidgetItem *cellOrNull(int row, int col) const;
    void prepareItem(QTableWidgetItem &item, int col) const;
    int toPixels(int twips, bool horizontal) const;
    int toTwips(int pixels, bool horizontal) const;

    int m_fixedCols = 0;
    std::vector<Qt::Alignment> m_alignments;
    QColor m_backColorFixed;
};

} // namespace corvane::controls
