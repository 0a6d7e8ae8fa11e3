/*
 * Shows the event list as a two-column grid of time and text, newest line first. The grid is
 * filled once when the view is made and again in full at each change signal of the list, so it
 * keeps no copy of its own to update. The list and the texts are held by reference and must
 * outlive the view.
 */
#include "corvane/shell/EventLogDlg.h"

#include "corvane/shell/EvtObject.h"

#include <corvane/controls/HxGrid.h>
#include <corvane/lang/LangIni.h>

#include <QFont>
#include <QPalette>
#include <QResizeEvent>

namespace corvane::shell {

using controls::CHxGrid;

namespace {

constexpr int GridMargin = 15;

QString langText(const lang::CLangIni &texts, const char *section, const char *key)
{
    return QString::fromStdString(texts.GetString(section, key));
}

} // namespace

void LayoutGrid(QWidget &grid, const QRect &clientRect)
{
    // A client area of 400 by 300 gives a grid of 370 by 270 at (15, 15).
    grid.setGeometry(clientRect.adjusted(GridMargin, GridMargin, -GridMargin, -GridMargin));
    if (QWidget *pane = grid.parentWidget())
        pane->update();
}

CEventLogDlg::CEventLogDlg(CEventList &events, const lang::CLangIni &texts, QWidget *parent)
    : QWidget(parent)
    , m_events(events)
    , m_texts(texts)
    , m_grid(new CHxGrid(this))
{
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgb(Background));
    setPalette(p);
    // Without this the child widget would not paint the Window colour set above.
    setAutoFillBackground(true);

    InitGrid();
    LayoutGrid(*m_grid, rect());
    FillGrid();
    connect(&m_events, &CEventList::changed, this, &CEventLogDlg::FillGrid);
}

CEventLogDlg::~CEventLogDlg() = default;

// The parameter views' grid layout, for two columns of time and text.
void CEventLogDlg::InitGrid()
{
    m_grid->SetCols(2);
    m_grid->SetRows(1);
    m_grid->SetFixedCols(0);
    m_grid->SetListBoxSelection(true);
    m_grid->SetBackColor(CHxGrid::colorRef(0xFFFFFF));
    m_grid->SetRowHeight(0, 300);
    m_grid->SetColWidth(0, 3000);
    m_grid->SetColWidth(1, 5000);
    // Writes the header into row 0, so it has to come after SetCols and SetRows.
    ApplyLanguage();
    m_grid->SetColAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->SetColAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->setFont(QFont(QStringLiteral("MS Shell Dlg"), 9));
    m_grid->SetGridColor(CHxGrid::colorRef(0xCEECED));
    m_grid->SetBackColorFixed(CHxGrid::colorRef(0xF7F7F7));
}

void CEventLogDlg::SetLinePicture(const QPixmap &picture)
{
    m_picture = picture;
    FillGrid();
}

void CEventLogDlg::FillGrid()
{
    const auto &lines = m_events.Lines();
    // One row more than there are lines, for the header. The list holds the oldest line first, so
    // it is walked backwards: of three lines, the third lands in row 1 and the first in row 3.
    m_grid->SetRows(int(lines.size()) + 1);
    int row = 1;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it, ++row) {
        m_grid->SetTextMatrix(row, 0, it->time);
        m_grid->SetCellPicture(row, 0, m_picture);
        m_grid->SetTextMatrix(row, 1, it->text);
    }
}

void CEventLogDlg::ApplyLanguage()
{
    m_grid->SetTextMatrix(0, 0, langText(m_texts, "Event View", "0"));
    m_grid->SetTextMatrix(0, 1, langText(m_texts, "Event View", "1"));
}

void CEventLogDlg::resizeEvent(QResizeEvent *event)
{
    // Placing the grid here keeps the margin the same at every window size.
    QWidget::resizeEvent(event);
    LayoutGrid(*m_grid, rect());
}

} // namespace corvane::shell
