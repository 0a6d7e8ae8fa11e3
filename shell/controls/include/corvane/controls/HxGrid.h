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
//
// Events are signals. The cancellable ones carry a `bool *cancel` that a
// directly connected slot sets to true; it starts out false. Mouse
// positions are in the grid widget's pixel coordinates.
//
// In-cell editing (SetEditable): before an edit starts, BeforeEdit and then
// StartEdit are emitted with the cell and its rectangle; either can cancel
// it (an owner that lays its own editor over the cell cancels and uses the
// rectangle). A non-empty ComboList makes the cell's editor a drop-down
// list; ComboIndex then tells the chosen entry. AfterEdit follows every
// edit that started, committed or not.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QTableWidget>

#include <vector>

class QMimeData;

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

    // The same colours over the cell range (row1, col1) to (row2, col2), in
    // either order; the parts outside the grid are left out.
    void SetCellForeColor(int row1, int col1, int row2, int col2, const QColor &color);
    void SetCellBackColor(int row1, int col1, int row2, int col2, const QColor &color);
    // The cell's own colours; invalid when it has none.
    QColor CellForeColor(int row, int col) const;
    QColor CellBackColor(int row, int col) const;

    // Hidden columns and rows (row 0 cannot be hidden).
    bool ColHidden(int col) const;
    void SetColHidden(int col, bool hidden);
    bool RowHidden(int row) const;
    void SetRowHidden(int row, bool hidden);

    // The grid's font (the header row uses it too).
    QString FontName() const;
    void SetFontName(const QString &name);
    double FontSize() const;
    void SetFontSize(double points);

    // List-box selection: a click selects a whole row, Ctrl and Shift add
    // further rows. Off: single cells are selected.
    void SetListBoxSelection(bool on);
    bool ListBoxSelection() const;

    // The current row and column (the cursor cell); -1 when there is none.
    // Setting the row makes it the current row and, like a click, the one
    // selected row (list-box selection) or cell; ShowCell is separate.
    int Row() const;
    void SetRow(int row);
    int Col() const;
    void SetCol(int col);
    // The row and column under the mouse at its last press, release, move
    // (with a button held) or double click over the grid: 0 for the header
    // row, -1 outside the cells.
    int MouseRow() const { return m_mouseRow; }
    int MouseCol() const { return m_mouseCol; }
    // Scrolls the cell into view.
    void ShowCell(int row, int col);
    // The cell's rectangle in the grid's coordinates (null when the cell is
    // outside the grid or hidden); an overlaid editor made a child of the
    // grid can take it as its geometry.
    QRect CellRect(int row, int col) const;

    // Whether a data row is selected; row -1: whether every data row is.
    bool IsSelected(int row) const;
    // Selects or deselects a data row; row -1: every data row.
    void SetIsSelected(int row, bool selected);
    // The number of selected data rows.
    int SelectedRows() const;
    // The selected block: the first and last selected row and column. With
    // nothing selected the current cell twice; -1 everywhere when there is
    // not even one.
    void GetSelection(int &row1, int &col1, int &row2, int &col2) const;
    // The texts of the selected rows in row order, every column including
    // the hidden ones: cells separated by a tab, rows by a carriage return.
    QString Clip() const;

    // The Clip text as text/plain data (the caller owns it).
    QMimeData *ClipMimeData() const;
    // Starts a drag of ClipMimeData (StartDrag is emitted first) and
    // returns when it ends, with the drop's action.
    Qt::DropAction DragClip();

    // In-cell editing: EditNone, EditKeyboard (F2 or typing) or
    // EditKeyboardMouse (also a double click or a click on the current cell).
    enum EditMode { EditNone = 0, EditKeyboard = 1, EditKeyboardMouse = 2 };
    int Editable() const { return m_editable; }
    void SetEditable(int mode);
    // Ends an edit in progress; commit false reverts the cell.
    void FinishEditing(bool commit);
    bool IsEditing() const;
    // The entries of the next edit's drop-down list, separated by "|";
    // empty: a text editor.
    QString ComboList() const { return m_comboList; }
    void SetComboList(const QString &list);
    // The entry chosen in the last list edit, -1 for none.
    int ComboIndex() const { return m_comboIndex; }
    void SetComboIndex(int index) { m_comboIndex = index; }

    // Sorts the data rows ascending by the key columns, the first deciding
    // first; rows with equal keys keep their order. Two texts that are both
    // whole numbers compare as numbers, any other pair as text. The current
    // cell and the selection are cleared.
    void Sort(const std::vector<int> &keyCols);

    // Bulk fill: while held (the calls nest) the grid does not paint, so a
    // fill costs no repaint per cell; the last release repaints once.
    void HoldUpdates();
    void ReleaseUpdates();
    bool UpdatesHeld() const { return m_heldUpdates > 0; }
    class HeldUpdates
    {
    public:
        explicit HeldUpdates(CHxGrid &grid) : m_grid(grid) { m_grid.HoldUpdates(); }
        ~HeldUpdates() { m_grid.ReleaseUpdates(); }
        HeldUpdates(const HeldUpdates &) = delete;
        HeldUpdates &operator=(const HeldUpdates &) = delete;

    private:
        CHxGrid &m_grid;
    };

signals:
    void BeforeEdit(int row, int col, const QRect &cell, bool *cancel);
    void StartEdit(int row, int col, const QRect &cell, bool *cancel);
    void AfterEdit(int row, int col);
    void DblClick();
    // A press and release of a mouse button over the grid, emitted after
    // the release (MouseDown and MouseUp come first).
    void Click();
    // The current cell changed; emitted after the change, with -1 for "no
    // cell" (rows count the header row).
    void RowColChange(int oldRow, int oldCol, int newRow, int newCol);
    // Before the grid handles a press; a cancelled press changes nothing,
    // and the moves and the release that follow it are only reported.
    void BeforeMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos,
                         bool *cancel);
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    // Moves over the body with a button held, also after a cancelled press.
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint pos);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    // A key pressed while the grid has the focus (Qt::Key values).
    void KeyDown(int key, Qt::KeyboardModifiers shift);
    // A drag of the Clip text is about to start.
    void StartDrag(const QString &clip);

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Delegate;
    friend class Delegate;

    // The item of a cell, made when missing; null outside the grid.
    QTableWidgetItem *cell(int row, int col);
    const QTableWidgetItem *cellOrNull(int row, int col) const;
    void prepareItem(QTableWidgetItem &item, int col) const;
    int toPixels(int twips, bool horizontal) const;
    int toTwips(int pixels, bool horizontal) const;

    void trackMouse(QPoint gridPos);
    QPoint toGrid(const QWidget *from, QPoint pos) const;

    int m_fixedCols = 0;
    std::vector<Qt::Alignment> m_alignments;
    QColor m_backColorFixed;
    int m_mouseRow = -1;
    int m_mouseCol = -1;
    int m_editable = EditNone;
    QString m_comboList;
    int m_comboIndex = -1;
    int m_editRow = -1;
    int m_editCol = -1;
    bool m_pressCancelled = false;
    int m_heldUpdates = 0;
    Delegate *m_delegate = nullptr;
};

} // namespace corvane::controls
