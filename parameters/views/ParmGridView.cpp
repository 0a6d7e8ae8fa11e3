// The parts the parameter views share.
#include "corvane/parmviews/ParmGridView.h"

#include "corvane/controls/HxGrid.h"

#include <QPalette>
#include <QResizeEvent>

namespace corvane::parmviews {

namespace {

// Column widths in twips and alignments, columns 0 to 5.
constexpr int kColumnWidths[GridColumnCount] = {1000, 600, 2500, 1500, 1500, 1000};
constexpr bool kRightAligned[GridColumnCount] = {false, true, false, true, true, false};
constexpr int kHeaderHeight = 300; // twips
constexpr int kMargin = 15;        // pixels on every side of the grid

} // namespace

QColor CParmGridView::BackgroundColor()
{
    return controls::CHxGrid::colorRef(BackgroundColorRef);
}

CParmGridView::CParmGridView(IGridViewHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
    // The filled palette colour shows in the margin that ResizeGrid leaves around the grid.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, BackgroundColor());
    setPalette(pal);
    setAutoFillBackground(true);
    // The grid is a child of this widget, so Qt deletes it and the destructor has nothing to do.
    m_pGrid = new controls::CHxGrid(this);
}

CParmGridView::~CParmGridView() = default;

void CParmGridView::InitGridLayout(bool editable)
{
    controls::CHxGrid &g = *m_pGrid;
    g.SetEditable(editable ? controls::CHxGrid::EditKeyboardMouse : controls::CHxGrid::EditNone);
    g.SetCols(GridColumnCount);
    // Row 0 holds the headers, so data rows start at 1 and an empty grid still has one row.
    g.SetRows(1);
    g.SetFixedCols(0);
    g.SetListBoxSelection(true);
    g.SetBackColor(controls::CHxGrid::colorRef(0xFFFFFF));
    g.SetRowHeight(0, kHeaderHeight);
    for (int c = 0; c < GridColumnCount; ++c)
        g.SetColWidth(c, kColumnWidths[c]);
    SetGridHeaders();
    for (int c = 0; c < GridColumnCount; ++c)
        g.SetColAlignment(c, (kRightAligned[c] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    g.SetFontName(QStringLiteral("MS Shell Dlg"));
    g.SetFontSize(9);
    g.SetGridColor(controls::CHxGrid::colorRef(0xCEECED));
    g.SetBackColorFixed(controls::CHxGrid::colorRef(0xF7F7F7));
}

// Remembers the language the headers were written in, so that RefreshHeadersForLanguage can tell
// when they are stale. Each header is looked up by its column number as text.
void CParmGridView::SetGridHeaders()
{
    m_strLanguage = m_host.CurrentLanguage();
    for (int c = 0; c < GridColumnCount; ++c)
        m_pGrid->SetTextMatrix(0, c,
                               m_host.LanguageText(QStringLiteral("Parameter Grid"), QString::number(c)));
}

void CParmGridView::RefreshHeadersForLanguage()
{
    // Both names keep their case: the main frame's name also builds the
    // language file's path, which is case-sensitive here.
    if (m_strLanguage.compare(m_host.CurrentLanguage(), Qt::CaseInsensitive) != 0)
        SetGridHeaders();
}

void CParmGridView::ResizeGrid()
{
    const QRect r = rect();
    // A widget narrower than both margins would give a negative size: 20 pixels less 30 is -10,
    // which becomes 0.
    m_pGrid->setGeometry(r.left() + kMargin, r.top() + kMargin, std::max(0, r.width() - 2 * kMargin),
                         std::max(0, r.height() - 2 * kMargin));
    update();
}

void CParmGridView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ResizeGrid();
}

// Compares the displayed texts, not the numbers, so two values that format alike count as
// unchanged. The header row and rows past the end are ignored.
void CParmGridView::MarkChangedRow(int row)
{
    if (row <= 0 || row >= m_pGrid->Rows())
        return;
    const bool changed = m_pGrid->TextMatrix(row, ColValue) != m_pGrid->TextMatrix(row, ColDefault);
    m_pGrid->SetCellForeColor(row, 0, row, GridColumnCount - 1,
                              changed ? controls::CHxGrid::colorRef(ChangedColorRef) : QColor(Qt::black));
}

// The text goes in first because MarkChangedRow reads the cell back to choose the colour. The
// result is 0 in every case.
int CParmGridView::SetCurrentValueText(int row, const QString &text)
{
    m_pGrid->SetTextMatrix(row, ColValue, text);
    MarkChangedRow(row);
    return 0;
}

} // namespace corvane::parmviews
