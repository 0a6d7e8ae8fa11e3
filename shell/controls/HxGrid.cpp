#include "corvane/controls/HxGrid.h"

#include <QHeaderView>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace corvane::controls {

namespace {

constexpr int TwipsPerInch = 1440;
constexpr Qt::ItemFlags CellFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
constexpr Qt::Alignment DefaultAlignment = Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

CHxGrid::CHxGrid(QWidget *parent)
    : QTableWidget(parent)
{
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    m_backColorFixed = horizontalHeader()->palette().color(QPalette::Button);
}

CHxGrid::~CHxGrid() = default;

QColor CHxGrid::colorRef(unsigned bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

int CHxGrid::Rows() const
{
    return rowCount() + 1;
}

void CHxGrid::SetRows(int rows)
{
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
    const int first = std::min(cols, m_fixedCols);
    const int last = std::min(std::max(cols, m_fixedCols), columnCount());
    m_fixedCols = cols;
    // Only the columns that change between fixed and not fixed are touched.
    for (int row = 0; row < rowCount(); ++row) {
        for (int col = first; col < last; ++col) {
            QTableWidgetItem *it = item(row, col);
            if (!it)
                continue;
            prepareItem(*it, col);
            if (col >= m_fixedCols)
                it->setData(Qt::BackgroundRole, QVariant());
        }
    }
}

const QTableWidgetItem *CHxGrid::cellOrNull(int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= columnCount())
        return nullptr;
    return row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
}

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
    if (QTableWidgetItem *it = cell(row, col))
        it->setText(text);
}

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

void CHxGrid::SetRowHeight(int row, int twips)
{
    const int pixels = toPixels(twips, false);
    if (row == 0)
        horizontalHeader()->setFixedHeight(pixels);
    else if (row > 0 && row < Rows())
        setRowHeight(row - 1, pixels);
}

Qt::Alignment CHxGrid::ColAlignment(int col) const
{
    if (col < 0 || col >= columnCount())
        return DefaultAlignment;
    return m_alignments[std::size_t(col)];
}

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

void CHxGrid::SetListBoxSelection(bool on)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

} // namespace corvane::controls
