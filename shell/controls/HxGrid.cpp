/*
 * Gives a QTableWidget a numbering in which row 0 is the column header and rows 1 upward are the
 * body, so body access subtracts 1 on its way to Qt; columns count from 0 in both. Body cells are
 * created when first written, and prepareItem gives them the alignment, flags and fixed background
 * that hold for their column. An edit passes through edit, whose signals can refuse it, then the
 * Delegate's editor, then closeEditor, which reports its end. Mouse events of body and header are
 * converted to grid coordinates and raise the same signals.
 */
#include "corvane/controls/HxGrid.h"

#include <QComboBox>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace corvane::controls {

namespace {

constexpr int TwipsPerInch = 1440;
// Editable is always set; whether and how an edit starts is the grid's
// Editable setting.
constexpr Qt::ItemFlags CellFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
constexpr Qt::Alignment DefaultAlignment = Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

// The cell editors: a drop-down list while the grid has a combo list, the
// ordinary text editor otherwise.
class CHxGrid::Delegate : public QStyledItemDelegate
{
public:
    explicit Delegate(CHxGrid &grid)
        : QStyledItemDelegate(&grid)
        , m_grid(grid)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        // The list is read when an editor opens, so a later change of it affects the next edit,
        // not the one in progress.
        if (m_grid.m_comboList.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *combo = new QComboBox(parent);
        // Entries are divided by a bar: "Off|On" gives entry 0 "Off" and entry 1 "On".
        combo->addItems(m_grid.m_comboList.split(QLatin1Char('|')));
        // Picking an entry ends the edit with it.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            // The delegate's signals are not const, while this method has to be. The commit must
            // precede the close, which gives up the editor.
            auto *self = const_cast<Delegate *>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // A cell text that is not in the list gives index -1, so the drop-down opens with
            // nothing chosen.
            combo->setCurrentIndex(combo->findText(index.data(Qt::DisplayRole).toString()));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // The index is stored before the model changes, so whoever reacts to the changed cell
            // can already read it. With nothing chosen it is -1 and the cell keeps its text.
            const int chosen = combo->currentIndex();
            m_grid.m_comboIndex = chosen;
            if (chosen >= 0)
                model->setData(index, combo->itemText(chosen), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    // A cell with a picture draws it at its left edge and its text in the
    // rest with a grid cell's narrow margins, so a short number still fits
    // beside the picture in a narrow column (the style's item padding would
    // leave it no room).
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const QPixmap picture = qvariant_cast<QPixmap>(index.data(Qt::DecorationRole));
        if (picture.isNull()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // Text and icon are taken out of the option, so the style draws only the background,
        // selection and focus; both are then drawn here at their own positions.
        const QString text = opt.text;
        opt.text.clear();
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        const QRect cell = opt.rect;
        const QSize size = picture.deviceIndependentSize().toSize();
        painter->drawPixmap(QPoint(cell.left() + 1, cell.top() + (cell.height() - size.height()) / 2),
                            picture);
        // For a picture 16 wide in a cell 40 wide, the text starts 19 pixels in and has 40 - 19 -
        // 2 = 19 pixels. Longer text is shortened with an ellipsis, and with no room left only the
        // picture appears.
        const QRect textRect = cell.adjusted(size.width() + 3, 0, -2, 0);
        if (text.isEmpty() || textRect.width() <= 0)
            return;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                              : QPalette::Text));
        painter->drawText(textRect, static_cast<int>(opt.displayAlignment),
                          opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }

private:
    CHxGrid &m_grid;
};

CHxGrid::CHxGrid(QWidget *parent)
    : QTableWidget(parent)
    , m_delegate(new Delegate(*this))
{
    // A view does not take ownership of its delegate; this one is deleted as a child of the grid.
    setItemDelegate(m_delegate);
    // Header events go to the header's own viewport and not to the grid's mouse handlers, so
    // eventFilter picks them up there.
    horizontalHeader()->viewport()->installEventFilter(this);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    // Matches an Editable setting of none; SetEditable turns triggers on.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    m_backColorFixed = horizontalHeader()->palette().color(QPalette::Button);
    // Reports the old cell, then the new one, in grid numbering. A missing cell is reported as -1,
    // -1, as happens for the old one on the first selection.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &now, const QModelIndex &before) {
                emit RowColChange(before.isValid() ? before.row() + 1 : -1,
                                  before.isValid() ? before.column() : -1,
                                  now.isValid() ? now.row() + 1 : -1,
                                  now.isValid() ? now.column() : -1);
            });
}

CHxGrid::~CHxGrid() = default;

QColor CHxGrid::colorRef(unsigned bgr)
{
    // The lowest byte is red, unlike in QRgb: 0xFF8000 gives red 0, green 128, blue 255.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

int CHxGrid::Rows() const
{
    return rowCount() + 1;
}

void CHxGrid::SetRows(int rows)
{
    // The header counts as a row and cannot be removed: 5 gives 4 body rows, while 1, 0 and
    // negative values give none.
    setRowCount(std::max(rows, 1) - 1);
}

int CHxGrid::Cols() const
{
    return columnCount();
}

void CHxGrid::SetCols(int cols)
{
    cols = std::max(cols, 0);
    const int old = columnCount();
    setColumnCount(cols);
    // Has to be resized before the loop below, since prepareItem reads the alignment of the new
    // column. Columns that stay keep theirs.
    m_alignments.resize(std::size_t(cols), DefaultAlignment);
    // An empty header item per column; without one the header would show
    // the column numbers.
    for (int col = old; col < cols; ++col) {
        auto *item = new QTableWidgetItem;
        prepareItem(*item, col);
        setHorizontalHeaderItem(col, item);
    }
}

void CHxGrid::SetFixedCols(int cols)
{
    cols = std::max(cols, 0);
    // Going from 1 fixed column to 3 touches columns 1 and 2, and so does going back from 3 to 1.
    // The limit at the column count allows a setting larger than the grid.
    const int first = std::min(cols, m_fixedCols);
    const int last = std::min(std::max(cols, m_fixedCols), columnCount());
    m_fixedCols = cols;
    // Only the columns that change between fixed and not fixed are touched.
    for (int row = 0; row < rowCount(); ++row) {
        for (int col = first; col < last; ++col) {
            QTableWidgetItem *it = item(row, col);
            if (!it)
                continue;
            // m_fixedCols already holds the new value, so prepareItem gives the cell its new
            // flags. It sets no background on ordinary cells, so the fixed colour is cleared
            // separately.
            prepareItem(*it, col);
            if (col >= m_fixedCols)
                it->setData(Qt::BackgroundRole, QVariant());
        }
    }
}

const QTableWidgetItem *CHxGrid::cellOrNull(int row, int col) const
{
    // For readers: a body cell that was never written gives null and is not created, so looking at
    // a cell leaves the table as it is.
    if (row < 0 || row >= Rows() || col < 0 || col >= columnCount())
        return nullptr;
    return row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
}

// For writers: a body cell that does not exist yet is created. Null is returned for a position
// outside the grid, so callers test the result.
QTableWidgetItem *CHxGrid::cell(int row, int col)
{
    if (row < 0 || row >= Rows() || col < 0 || col >= columnCount())
        return nullptr;
    if (row == 0)
        return horizontalHeaderItem(col);
    QTableWidgetItem *it = item(row - 1, col);
    if (!it) {
        it = new QTableWidgetItem;
        prepareItem(*it, col);
        setItem(row - 1, col, it);
    }
    return it;
}

void CHxGrid::prepareItem(QTableWidgetItem &item, int col) const
{
    // The column must have an entry in m_alignments; callers check the range first. The fixed
    // flags leave out selecting and editing.
    item.setTextAlignment(m_alignments[std::size_t(col)]);
    if (col < m_fixedCols) {
        item.setFlags(Qt::ItemIsEnabled);
        item.setBackground(m_backColorFixed);
    } else {
        item.setFlags(CellFlags);
    }
}

QString CHxGrid::TextMatrix(int row, int col) const
{
    const QTableWidgetItem *it = cellOrNull(row, col);
    return it ? it->text() : QString();
}

void CHxGrid::SetTextMatrix(int row, int col, const QString &text)
{
    // Header texts and positions outside the grid take this way: cell finds the header item for
    // row 0 and null for the rest, which makes the call do nothing.
    if (row < 1 || row >= Rows() || col < 0 || col >= columnCount()) {
        if (QTableWidgetItem *it = cell(row, col))
            it->setText(text);
        return;
    }
    if (QTableWidgetItem *it = item(row - 1, col)) {
        it->setText(text);
        return;
    }
    // A new cell gets its text before it enters the table: one change
    // instead of two.
    auto *it = new QTableWidgetItem(text);
    prepareItem(*it, col);
    setItem(row - 1, col, it);
}

// There are 1440 twips to the inch, so at 96 dpi a pixel is 15 twips. 1000 twips give 66.67,
// rounded to 67 pixels, and toTwips turns those into 1005: a size read back can differ slightly
// from the one set.
int CHxGrid::toPixels(int twips, bool horizontal) const
{
    const int dpi = horizontal ? logicalDpiX() : logicalDpiY();
    return int(std::lround(double(twips) * dpi / TwipsPerInch));
}

int CHxGrid::toTwips(int pixels, bool horizontal) const
{
    const int dpi = horizontal ? logicalDpiX() : logicalDpiY();
    return int(std::lround(double(pixels) * TwipsPerInch / dpi));
}

int CHxGrid::ColWidth(int col) const
{
    return toTwips(columnWidth(col), true);
}

void CHxGrid::SetColWidth(int col, int twips)
{
    setColumnWidth(col, toPixels(twips, true));
}

int CHxGrid::RowHeight(int row) const
{
    if (row == 0)
        return toTwips(horizontalHeader()->height(), false);
    return toTwips(rowHeight(row - 1), false);
}

// Row 0 sets the height of the header. For body rows the minimum may be lowered first; at 96 dpi
// 150 twips are 10 pixels. That minimum belongs to all rows and is not raised again.
void CHxGrid::SetRowHeight(int row, int twips)
{
    const int pixels = toPixels(twips, false);
    if (row == 0)
        horizontalHeader()->setFixedHeight(pixels);
    else if (row > 0 && row < Rows()) {
        // The header's own minimum (the font's height) would keep small rows
        // taller than asked.
        if (verticalHeader()->minimumSectionSize() > pixels)
            verticalHeader()->setMinimumSectionSize(std::max(1, pixels));
        setRowHeight(row - 1, pixels);
    }
}

Qt::Alignment CHxGrid::ColAlignment(int col) const
{
    if (col < 0 || col >= columnCount())
        return DefaultAlignment;
    return m_alignments[std::size_t(col)];
}

// The value is stored for cells still to be created and also applied to those that exist, header
// included.
void CHxGrid::SetColAlignment(int col, Qt::Alignment alignment)
{
    if (col < 0 || col >= columnCount())
        return;
    m_alignments[std::size_t(col)] = alignment;
    for (int row = 0; row < Rows(); ++row)
        if (QTableWidgetItem *it = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col))
            it->setTextAlignment(alignment);
}

void CHxGrid::SetBackColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

// The colour is kept for fixed cells created later. The header gets it in both palette roles, and
// existing fixed body cells are repainted with it one by one.
void CHxGrid::SetBackColorFixed(const QColor &color)
{
    m_backColorFixed = color;
    QPalette p = horizontalHeader()->palette();
    p.setColor(QPalette::Button, color);
    p.setColor(QPalette::Window, color);
    horizontalHeader()->setPalette(p);
    for (int row = 0; row < rowCount(); ++row)
        for (int col = 0; col < std::min(m_fixedCols, columnCount()); ++col)
            if (QTableWidgetItem *it = item(row, col))
                it->setBackground(color);
}

// Replaces the grid's whole style sheet, so rules set on it by other code are lost.
void CHxGrid::SetGridColor(const QColor &color)
{
    // The styles derive the line colour from the palette each in its own
    // way; the style sheet property is the one setting they all honour.
    setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; }").arg(color.name()));
}

void CHxGrid::SetCellForeColor(int row, int col, const QColor &color)
{
    if (QTableWidgetItem *it = cell(row, col))
        it->setForeground(color);
}

void CHxGrid::SetCellBackColor(int row, int col, const QColor &color)
{
    if (QTableWidgetItem *it = cell(row, col))
        it->setBackground(color);
}

// Stored as the cell's decoration, which the delegate's paint looks for. A null pixmap brings back
// the ordinary painting.
void CHxGrid::SetCellPicture(int row, int col, const QPixmap &picture)
{
    if (QTableWidgetItem *it = cell(row, col))
        it->setData(Qt::DecorationRole, picture);
}

QPixmap CHxGrid::CellPicture(int row, int col) const
{
    const QTableWidgetItem *it = cellOrNull(row, col);
    return it ? qvariant_cast<QPixmap>(it->data(Qt::DecorationRole)) : QPixmap();
}

// Several ranges can be selected either way; the flag only decides between whole rows and single
// cells.
void CHxGrid::SetListBoxSelection(bool on)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}


// ---- colours over ranges -------------------------------------------------

namespace {

// Calls set(row, col) for every cell of the block between two corners, in
// either order, clipped to the grid.
template <class Set>
void forEachCell(const CHxGrid &grid, int row1, int col1, int row2, int col2, Set set)
{
    // Corners (3, 2) and (1, 0) cover rows 1 to 3 and columns 0 to 2. Row 0 belongs to the range,
    // so header cells are set too. A block wholly outside the grid leaves an empty loop.
    const int top = std::max(std::min(row1, row2), 0);
    const int bottom = std::min(std::max(row1, row2), grid.Rows() - 1);
    const int left = std::max(std::min(col1, col2), 0);
    const int right = std::min(std::max(col1, col2), grid.columnCount() - 1);
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            set(row, col);
}

} // namespace

void CHxGrid::SetCellForeColor(int row1, int col1, int row2, int col2, const QColor &color)
{
    // Each cell goes through the single-cell setter, which creates the missing ones.
    forEachCell(*this, row1, col1, row2, col2, [&](int row, int col) { SetCellForeColor(row, col, color); });
}

void CHxGrid::SetCellBackColor(int row1, int col1, int row2, int col2, const QColor &color)
{
    forEachCell(*this, row1, col1, row2, col2, [&](int row, int col) { SetCellBackColor(row, col, color); });
}

// An invalid colour means that the cell has none of its own and is drawn in the palette's.
QColor CHxGrid::CellForeColor(int row, int col) const
{
    const QTableWidgetItem *it = cellOrNull(row, col);
    if (!it)
        return QColor();
    const QVariant brush = it->data(Qt::ForegroundRole);
    return brush.isValid() ? qvariant_cast<QBrush>(brush).color() : QColor();
}

QColor CHxGrid::CellBackColor(int row, int col) const
{
    const QTableWidgetItem *it = cellOrNull(row, col);
    if (!it)
        return QColor();
    const QVariant brush = it->data(Qt::BackgroundRole);
    return brush.isValid() ? qvariant_cast<QBrush>(brush).color() : QColor();
}

// ---- hidden columns and rows, font ---------------------------------------

bool CHxGrid::ColHidden(int col) const
{
    return col >= 0 && col < columnCount() && isColumnHidden(col);
}

void CHxGrid::SetColHidden(int col, bool hidden)
{
    if (col >= 0 && col < columnCount())
        setColumnHidden(col, hidden);
}

bool CHxGrid::RowHidden(int row) const
{
    return row >= 1 && row < Rows() && isRowHidden(row - 1);
}

void CHxGrid::SetRowHidden(int row, bool hidden)
{
    if (row >= 1 && row < Rows())
        setRowHidden(row - 1, hidden);
}

QString CHxGrid::FontName() const
{
    return font().family();
}

void CHxGrid::SetFontName(const QString &name)
{
    QFont f = font();
    f.setFamily(name);
    setFont(f);
}

double CHxGrid::FontSize() const
{
    return font().pointSizeF();
}

void CHxGrid::SetFontSize(double points)
{
    // Qt accepts only point sizes above zero, so others leave the font as it was.
    if (points <= 0)
        return;
    QFont f = font();
    f.setPointSizeF(points);
    setFont(f);
}

bool CHxGrid::ListBoxSelection() const
{
    return selectionBehavior() == QAbstractItemView::SelectRows;
}

// ---- current cell, mouse cell, selection ---------------------------------

int CHxGrid::Row() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : -1;
}

int CHxGrid::Col() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

// Also replaces the selection. Row 0 is refused because the header cannot be current.
void CHxGrid::SetRow(int row)
{
    if (row < 1 || row >= Rows() || columnCount() == 0)
        return;
    // Keeps the current column. Without a current cell it takes the first column that is not
    // fixed, or column 0 when all are fixed.
    int col = Col();
    if (col < 0)
        col = m_fixedCols < columnCount() ? m_fixedCols : 0;
    const auto flags = ListBoxSelection()
        ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
        : QItemSelectionModel::ClearAndSelect;
    selectionModel()->setCurrentIndex(model()->index(row - 1, col), flags);
}

void CHxGrid::SetCol(int col)
{
    if (col < 0 || col >= columnCount() || rowCount() == 0)
        return;
    // Row returns -1 when no cell is current; the first body row is used then.
    const int row = std::max(Row(), 1);
    const auto flags = ListBoxSelection()
        ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
        : QItemSelectionModel::ClearAndSelect;
    selectionModel()->setCurrentIndex(model()->index(row - 1, col), flags);
}

void CHxGrid::ShowCell(int row, int col)
{
    if (row < 1 || row >= Rows() || columnCount() == 0)
        return;
    // Column 9 of a grid with 5 becomes 4. The check above rules out a grid without columns, for
    // which the clamp would have its limits the wrong way round.
    col = std::clamp(col, 0, columnCount() - 1);
    scrollTo(model()->index(row - 1, col));
}

// In the grid's own coordinates, not the viewport's: Qt measures from the viewport or header, so
// each result is shifted by that widget's position. Hidden cells and those outside the grid give
// an empty rectangle.
QRect CHxGrid::CellRect(int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= columnCount() || isColumnHidden(col))
        return QRect();
    if (row == 0) {
        const QHeaderView *header = horizontalHeader();
        if (header->isHidden())
            return QRect();
        return QRect(header->sectionViewportPosition(col), 0, header->sectionSize(col),
                     header->height())
            .translated(header->geometry().topLeft());
    }
    if (isRowHidden(row - 1))
        return QRect();
    return visualRect(model()->index(row - 1, col)).translated(viewport()->geometry().topLeft());
}

namespace {

// Which rows (0-based) the selection touches.
std::vector<char> selectedRowMarks(const QItemSelectionModel &selection, int rows)
{
    // One mark per row, because several ranges can touch the same row. Cells selected in rows 0 to
    // 2 of one column and row 1 of another mark three rows, not four.
    std::vector<char> marks(std::size_t(std::max(rows, 0)), 0);
    for (const QItemSelectionRange &range : selection.selection()) {
        const int top = std::max(range.top(), 0);
        const int bottom = std::min(range.bottom(), rows - 1);
        for (int row = top; row <= bottom; ++row)
            marks[std::size_t(row)] = 1;
    }
    return marks;
}

} // namespace

bool CHxGrid::IsSelected(int row) const
{
    // -1 asks whether every body row is touched by the selection; a grid without body rows answers
    // false. For a single row one selected cell is enough.
    if (row == -1) {
        const std::vector<char> marks = selectedRowMarks(*selectionModel(), rowCount());
        return !marks.empty() && std::all_of(marks.begin(), marks.end(), [](char m) { return m; });
    }
    if (row < 1 || row >= Rows())
        return false;
    return selectionModel()->rowIntersectsSelection(row - 1, QModelIndex());
}

void CHxGrid::SetIsSelected(int row, bool selected)
{
    // With no cells there is no index to build the block from.
    if (rowCount() == 0 || columnCount() == 0)
        return;
    int top = row - 1, bottom = row - 1;
    // -1 stands for all body rows, as in IsSelected.
    if (row == -1) {
        top = 0;
        bottom = rowCount() - 1;
    } else if (row < 1 || row >= Rows()) {
        return;
    }
    // Adds to the selection or takes from it; other rows keep their state and the current cell
    // does not move. The Rows flag extends it to whole rows in either selection mode.
    const QItemSelection block(model()->index(top, 0), model()->index(bottom, columnCount() - 1));
    selectionModel()->select(block, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
                                        | QItemSelectionModel::Rows);
}

int CHxGrid::SelectedRows() const
{
    const std::vector<char> marks = selectedRowMarks(*selectionModel(), rowCount());
    return int(std::count(marks.begin(), marks.end(), char(1)));
}

void CHxGrid::GetSelection(int &row1, int &col1, int &row2, int &col2) const
{
    const QItemSelection selection = selectionModel()->selection();
    // With nothing selected, the current cell is the answer, or -1 in all four when there is none.
    if (selection.isEmpty()) {
        row1 = row2 = Row();
        col1 = col2 = Col();
        if (row1 < 0 || col1 < 0)
            row1 = row2 = col1 = col2 = -1;
        return;
    }
    // The result is the smallest block around all ranges and may include cells that are not
    // selected. Ranges over rows 0 and 1 in column 2 and over row 4 in column 0 give rows 1 to 5,
    // columns 0 to 2.
    int top = rowCount(), bottom = -1, left = columnCount(), right = -1;
    for (const QItemSelectionRange &range : selection) {
        top = std::min(top, range.top());
        bottom = std::max(bottom, range.bottom());
        left = std::min(left, range.left());
        right = std::max(right, range.right());
    }
    row1 = top + 1;
    row2 = bottom + 1;
    col1 = left;
    col2 = right;
}

QString CHxGrid::Clip() const
{
    // A row counts as a whole once any of its cells is selected. All its columns are written,
    // hidden ones too, with tabs between cells and a carriage return between rows but none after
    // the last.
    const std::vector<char> marks = selectedRowMarks(*selectionModel(), rowCount());
    QStringList rows;
    for (int row = 0; row < int(marks.size()); ++row) {
        if (!marks[std::size_t(row)])
            continue;
        QStringList cells;
        for (int col = 0; col < columnCount(); ++col)
            cells << TextMatrix(row + 1, col);
        rows << cells.join(QLatin1Char('\t'));
    }
    return rows.join(QLatin1Char('\r'));
}

// The caller owns the returned object; DragClip passes it on to the drag.
QMimeData *CHxGrid::ClipMimeData() const
{
    auto *mime = new QMimeData;
    mime->setText(Clip());
    return mime;
}

Qt::DropAction CHxGrid::DragClip()
{
    QMimeData *mime = ClipMimeData();
    // Emitted before exec, which returns only when the drag is over.
    emit StartDrag(mime->text());
    // Qt's drag manager disposes of the drag object when it ends.
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    return drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// ---- in-cell editing -----------------------------------------------------

void CHxGrid::SetEditable(int mode)
{
    m_editable = std::clamp(mode, int(EditNone), int(EditKeyboardMouse));
    // Turning editing off drops an open edit together with what was typed.
    if (m_editable == EditNone && IsEditing())
        FinishEditing(false);
    // The modes build on each other: keyboard editing starts on the edit key or by typing, and the
    // mouse mode adds the double click and the click on a selected cell.
    EditTriggers triggers = NoEditTriggers;
    if (m_editable >= EditKeyboard)
        triggers |= EditKeyPressed | AnyKeyPressed;
    if (m_editable == EditKeyboardMouse)
        triggers |= DoubleClicked | SelectedClicked;
    setEditTriggers(triggers);
}

bool CHxGrid::IsEditing() const
{
    return state() == EditingState;
}

void CHxGrid::FinishEditing(bool commit)
{
    if (!IsEditing())
        return;
    // The edited cell is looked up by its stored position, since the current cell may be another
    // by now. The current cell is used for an editor that was opened without passing the signals
    // in edit.
    QWidget *editor = m_editRow >= 1 ? indexWidget(model()->index(m_editRow - 1, m_editCol))
                                     : indexWidget(currentIndex());
    if (!editor)
        return;
    // The commit reads the editor's contents, so it has to come before the close.
    if (commit)
        commitData(editor);
    closeEditor(editor, commit ? QAbstractItemDelegate::SubmitModelCache
                               : QAbstractItemDelegate::RevertModelCache);
}

void CHxGrid::SetComboList(const QString &list)
{
    m_comboList = list;
}

bool CHxGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (!index.isValid() || IsEditing())
        return QTableWidget::edit(index, trigger, event);
    // AllEditTriggers is what Qt passes for a direct request from code; it is refused here while
    // editing is off. Other triggers go on to Qt, which finds none of them enabled.
    if (m_editable == EditNone)
        return trigger == AllEditTriggers ? false : QTableWidget::edit(index, trigger, event);
    const bool wanted = trigger == AllEditTriggers || (editTriggers() & trigger);
    // A click on the current cell only arms Qt's delayed edit, which comes
    // back here as a plain edit request: the hooks run then, once.
    if (!wanted || trigger == SelectedClicked || !(index.flags() & Qt::ItemIsEditable))
        return QTableWidget::edit(index, trigger, event);

    const int row = index.row() + 1;
    const int col = index.column();
    const QRect rect = CellRect(row, col);
    bool cancel = false;
    // Both signals can refuse through the same flag, and StartEdit is not sent after a refusal by
    // BeforeEdit. No editor exists yet, so refusing needs no cleanup.
    emit BeforeEdit(row, col, rect, &cancel);
    if (cancel)
        return false;
    emit StartEdit(row, col, rect, &cancel);
    if (cancel)
        return false;
    // Stored before Qt opens the editor, because closeEditor reports the end of the edit from
    // these two.
    m_editRow = row;
    m_editCol = col;
    // Forgets the choice made in an earlier edit.
    m_comboIndex = -1;
    // When Qt opens no editor the position is cleared again, so a later close cannot report an
    // edit that never began.
    if (!QTableWidget::edit(index, trigger, event)) {
        m_editRow = m_editCol = -1;
        return false;
    }
    return true;
}

void CHxGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab ends the edit without moving on into the next cell's editor.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem)
        hint = QAbstractItemDelegate::NoHint;
    QTableWidget::closeEditor(editor, hint);
    // Copied and cleared before the signal, so an edit started by a handler of AfterEdit keeps its
    // own position. A close without a stored position reports nothing.
    const int row = m_editRow;
    const int col = m_editCol;
    m_editRow = m_editCol = -1;
    if (row >= 0)
        emit AfterEdit(row, col);
}

// ---- mouse and keys ------------------------------------------------------

QPoint CHxGrid::toGrid(const QWidget *from, QPoint pos) const
{
    return from->mapTo(this, pos);
}

// Sets the cell under the mouse, or -1, -1 over empty space. The handlers call it before they
// emit, so a slot reads the cell of the event it is handling.
void CHxGrid::trackMouse(QPoint gridPos)
{
    m_mouseRow = m_mouseCol = -1;
    const QRect body = viewport()->geometry();
    const QHeaderView *header = horizontalHeader();
    if (body.contains(gridPos)) {
        // indexAt expects viewport coordinates, so the body's offset in the grid is taken off
        // again.
        const QModelIndex index = indexAt(gridPos - body.topLeft());
        if (index.isValid()) {
            m_mouseRow = index.row() + 1;
            m_mouseCol = index.column();
        }
    } else if (header->isVisible() && header->geometry().contains(gridPos)) {
        // The logical index stays right when columns are moved or scrolled; it is -1 beyond the
        // last column.
        const int col = header->logicalIndexAt(gridPos.x() - header->geometry().left());
        if (col >= 0) {
            m_mouseRow = 0;
            m_mouseCol = col;
        }
    }
}

void CHxGrid::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = toGrid(viewport(), event->position().toPoint());
    trackMouse(pos);
    bool cancel = false;
    emit BeforeMouseDown(event->button(), event->modifiers(), pos, &cancel);
    // Remembered until the release, so that the moves in between do not start a selection from a
    // press Qt never saw.
    m_pressCancelled = cancel;
    if (cancel) {
        event->accept();
        return;
    }
    // Qt handles the press first, so the current cell is already the new one when MouseDown is
    // sent.
    QTableWidget::mousePressEvent(event);
    emit MouseDown(event->button(), event->modifiers(), pos);
}

void CHxGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = toGrid(viewport(), event->position().toPoint());
    trackMouse(pos);
    emit MouseMove(event->buttons(), event->modifiers(), pos);
    if (m_pressCancelled) {
        event->accept();
        return;
    }
    QTableWidget::mouseMoveEvent(event);
}

void CHxGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = toGrid(viewport(), event->position().toPoint());
    trackMouse(pos);
    emit MouseUp(event->button(), event->modifiers(), pos);
    // A refused press ends here: MouseUp was sent, but there is no Click, and the next press
    // starts afresh.
    if (m_pressCancelled) {
        m_pressCancelled = false;
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
    emit Click();
}

void CHxGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    trackMouse(toGrid(viewport(), event->position().toPoint()));
    // Qt comes first and may open an editor on the double click, so DblClick can find an edit in
    // progress.
    QTableWidget::mouseDoubleClickEvent(event);
    emit DblClick();
}

void CHxGrid::keyPressEvent(QKeyEvent *event)
{
    // Sent before Qt acts on the key, so a slot still sees the cell that was current when it was
    // pressed.
    emit KeyDown(event->key(), event->modifiers());
    QTableWidget::keyPressEvent(event);
}

// The header row's mouse events, reported like the body's.
bool CHxGrid::eventFilter(QObject *watched, QEvent *event)
{
    QWidget *headerViewport = horizontalHeader()->viewport();
    if (watched != headerViewport)
        return QTableWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = toGrid(headerViewport, mouse->position().toPoint());
        trackMouse(pos);
        bool cancel = false;
        emit BeforeMouseDown(mouse->button(), mouse->modifiers(), pos, &cancel);
        // Returning true keeps the press from the header, and MouseDown is not sent.
        if (cancel)
            return true;
        // Unlike in the body, the signal goes out before Qt handles the event, since a filter runs
        // ahead of the watched widget.
        emit MouseDown(mouse->button(), mouse->modifiers(), pos);
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = toGrid(headerViewport, mouse->position().toPoint());
        trackMouse(pos);
        emit MouseUp(mouse->button(), mouse->modifiers(), pos);
        emit Click();
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        trackMouse(toGrid(headerViewport, mouse->position().toPoint()));
        emit DblClick();
        break;
    }
    default:
        break;
    }
    return QTableWidget::eventFilter(watched, event);
}

// ---- sorting -------------------------------------------------------------

namespace {

// A whole decimal number, optionally signed; false for anything else.
bool wholeNumber(const QString &text, qlonglong *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok, 10);
    // Numbers padded with blanks are refused, as are those beyond 64 bits, where the conversion
    // fails. The test for empty text has to come before front and back are read.
    return ok && !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace();
}

int compareCells(const QString &a, const QString &b)
{
    qlonglong x = 0, y = 0;
    // Two whole numbers compare by value, so 9 comes before 10, where text order would put 10
    // first.
    if (wholeNumber(a, &x) && wholeNumber(b, &y))
        return x < y ? -1 : (x > y ? 1 : 0);
    return QString::compare(a, b);
}

} // namespace

void CHxGrid::Sort(const std::vector<int> &keyCols)
{
    const int rows = rowCount();
    const int cols = columnCount();
    if (rows < 2 || cols == 0)
        return;
    // Holds the old row for each new position: the texts 10, 2, 7 give the order 1, 2, 0. Sorting
    // row numbers first means each item is moved only once.
    std::vector<int> order(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        order[std::size_t(r)] = r;
    auto key = [this](int row, int col) {
        const QTableWidgetItem *it = item(row, col);
        return it ? it->text() : QString();
    };
    // Later key columns decide only between rows equal in the earlier ones, and rows equal in all
    // keep their order. Columns outside the grid are passed over; a missing cell counts as empty
    // text.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (int col : keyCols) {
            if (col < 0 || col >= cols)
                continue;
            const int c = compareCells(key(a, col), key(b, col));
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    // The current cell and the selection are tied to positions, not to contents, so they are
    // dropped rather than left on other data.
    setCurrentIndex(QModelIndex());
    clearSelection();
    // All items are taken out before any is put back, because setItem deletes the item it
    // replaces. Colours and pictures travel with the items; row heights and hidden rows stay where
    // they are.
    std::vector<std::vector<QTableWidgetItem *>> taken(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        taken[std::size_t(r)].resize(std::size_t(cols));
        for (int c = 0; c < cols; ++c)
            taken[std::size_t(r)][std::size_t(c)] = takeItem(r, c);
    }
    for (int r = 0; r < rows; ++r) {
        auto &source = taken[std::size_t(order[std::size_t(r)])];
        for (int c = 0; c < cols; ++c) {
            // Cells that were never created stay that way.
            if (source[std::size_t(c)])
                setItem(r, c, source[std::size_t(c)]);
        }
    }
}

// ---- bulk fill -----------------------------------------------------------

void CHxGrid::HoldUpdates()
{
    // Holds are counted, so a fill can call another that holds too; only the outermost pair
    // switches the painting.
    if (m_heldUpdates++ == 0)
        setUpdatesEnabled(false);
}

void CHxGrid::ReleaseUpdates()
{
    // A release without a hold is ignored, so the count cannot fall below zero.
    if (m_heldUpdates == 0)
        return;
    // After two holds, the first release only lowers the count to 1; the second turns painting on
    // again and repaints body and header.
    if (--m_heldUpdates == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
        horizontalHeader()->viewport()->update();
    }
}

} // namespace corvane::controls
