/*
 * Shows a ReportSheet in a table view. The model answers Qt's queries straight from the sheet, the
 * delegate paints each cell and its edges, and the view copies spans, column widths and row height
 * from the sheet into its own layout. All three hold references to the same sheet, which must
 * outlive them. A change to the sheet has to sit between the view's BeginChange() and EndChange():
 * in between, the model reports an empty table, and afterwards the layout is rebuilt.
 */
#include "ReportSheetView.h"

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>

#include <cmath>

namespace corvane::report {
namespace {

QColor toQColor(Colour c)
{
    return QColor(red(c), green(c), blue(c));
}

// A size of zero or less falls back to the default, because QFont does not accept such a point
// size.
QFont sheetFont(const std::string &family, double size, bool bold)
{
    QFont font(QString::fromStdString(family));
    font.setPointSizeF(size > 0 ? size : kDefaultFontSize);
    font.setBold(bold);
    return font;
}

} // namespace

// ---- the model ----

ReportSheetModel::ReportSheetModel(const ReportSheet &sheet, QObject *parent)
    : QAbstractTableModel(parent)
    , m_sheet(sheet)
{
}

int ReportSheetModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a child of a cell, and a table has none. During a change the count is 0
    // so that nobody asks for rows that are being rewritten.
    return parent.isValid() || m_changing ? 0 : m_sheet.rowCount();
}

int ReportSheetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_changing ? 0 : kColumnCount;
}

QVariant ReportSheetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || m_changing)
        return {};
    // Qt counts from 0 and the sheet from 1, column first: the index at row 0, column 2 reads
    // cell(3, 1).
    const Cell &cell = m_sheet.cell(index.column() + 1, index.row() + 1);
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(cell.text);
    case Qt::BackgroundRole:
        return toQColor(cell.back);
    case Qt::ForegroundRole:
        return toQColor(cell.fore);
    case Qt::FontRole:
        return sheetFont(cell.font, cell.fontSize, cell.bold);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case FramedRole:
        return cell.framed;
    default:
        return {};
    }
}

Qt::ItemFlags ReportSheetModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// The flag makes repeated calls harmless, but it does not count them: the first EndChange() ends
// the change however often this was called.
void ReportSheetModel::BeginChange()
{
    if (m_changing)
        return;
    beginResetModel();
    m_changing = true;
}

void ReportSheetModel::EndChange()
{
    if (!m_changing)
        return;
    // Cleared before endResetModel(), because views ask for the row and column counts in answer to
    // that signal and would otherwise find an empty table.
    m_changing = false;
    endResetModel();
}

// ---- the delegate ----

ReportFrameDelegate::ReportFrameDelegate(const ReportSheet &sheet, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_sheet(sheet)
{
}

void ReportFrameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // The cell's own background fills the whole rectangle, as on paper.
    painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
    // Without these states the style paints no highlight, focus or hover over the sheet's own
    // colours.
    QStyleOptionViewItem plain = option;
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    QStyledItemDelegate::paint(painter, plain, index);

    const int column = index.column() + 1;
    const int row = index.row() + 1;
    const Span *span = m_sheet.spanAt(column, row);
    // The right-hand neighbour lies beyond the whole span: one that starts in column 2 and covers
    // 3 columns ends in column 4, so column 5 is examined.
    const int last = span ? span->column + span->columns - 1 : column;
    const bool framed = m_sheet.cell(column, row).framed;
    // In the last column and the last row the neighbour is one past the sheet, so both lookups
    // rely on cell() answering for such positions.
    const bool rightFramed = framed || m_sheet.cell(last + 1, row).framed;
    const bool belowFramed = framed || m_sheet.cell(column, row + 1).framed;
    const QRect r = option.rect;
    painter->save();
    painter->setPen(QPen(rightFramed ? Qt::black : toQColor(kSilver), 1));
    painter->drawLine(r.topRight(), r.bottomRight());
    // Drawn after the right edge, so the shared corner pixel takes the bottom edge's colour.
    painter->setPen(QPen(belowFramed ? Qt::black : toQColor(kSilver), 1));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    // The sheet's first row and column have no neighbour to draw their
    // top and left edges.
    if (framed && column == 1) {
        painter->setPen(QPen(Qt::black, 1));
        painter->drawLine(r.topLeft(), r.bottomLeft());
    }
    if (framed && row == 1) {
        painter->setPen(QPen(Qt::black, 1));
        painter->drawLine(r.topLeft(), r.topRight());
    }
    painter->restore();
}

// ---- the view ----

ReportSheetView::ReportSheetView(const ReportSheet &sheet, QWidget *parent)
    : QTableView(parent)
    , m_sheet(sheet)
    , m_model(new ReportSheetModel(sheet, this))
{
    setObjectName(QStringLiteral("reportSheet"));
    setModel(m_model);
    setItemDelegate(new ReportFrameDelegate(sheet, this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lets narrow columns keep their exact width instead of being widened to the style's minimum.
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    setShowGrid(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone); // a long text is cut at the cell edge, as on paper
    setCornerButtonEnabled(false);
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
    // Comes after setModel(), since spans and widths apply to the model's rows and columns.
    ApplyLayout();
}

int ReportSheetView::ToPixels(int twips) const
{
    // An inch has 1440 twips. At 96 dpi a pixel is 15 twips, so 1000 twips give 66.67, rounded to
    // 67.
    return int(std::lround(double(twips) * logicalDpiX() / 1440.0));
}

void ReportSheetView::BeginChange()
{
    setUpdatesEnabled(false);
    m_model->BeginChange();
}

void ReportSheetView::EndChange()
{
    m_model->EndChange();
    // Must follow the model's EndChange(): until then the model has no columns or rows to lay out.
    ApplyLayout();
    setUpdatesEnabled(true);
    viewport()->update();
}

void ReportSheetView::ApplyLayout()
{
    // Spans of the previous sheet would otherwise stay and merge cells of the new one.
    clearSpans();
    for (const Span &span : m_sheet.spans()) {
        if (span.columns > 1)
            setSpan(span.row - 1, span.column - 1, 1, span.columns);
    }
    for (int column = 1; column <= kColumnCount; ++column)
        setColumnWidth(column - 1, ToPixels(m_sheet.columnWidth(column)));
    // One height serves every row, whatever fonts its cells use. It is measured in bold, and the 6
    // extra pixels leave space around the text: a font height of 16 gives rows of 22.
    const QFontMetrics metrics(sheetFont(kDefaultFont, kDefaultFontSize, true));
    verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
}

} // namespace corvane::report
