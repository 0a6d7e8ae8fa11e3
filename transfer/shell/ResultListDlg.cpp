// The compare result list.
#include "corvane/transfer/ResultListDlg.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/shell/EventLogDlg.h"
#include "corvane/transfer/TransferFrame.h"
#include "corvane/transfercore/TransferRules.h"

#include <QFont>
#include <QPalette>
#include <QResizeEvent>

namespace corvane::transfer {

using controls::CHxGrid;

namespace {

// Width and horizontal alignment of one grid column; SetupGrid adds the vertical centring. A twip
// is 1/1440 inch, so 1000 twips is about 0.69 inch.
struct Column {
    int twips;
    Qt::Alignment alignment;
};

// The order is that of the cells FillResults writes: group, code, name, first value, second value,
// unit. Moving a column means changing this table, FillResults and the numbered heading texts
// together.
constexpr Column kColumns[6] = {
    {1000, Qt::AlignLeft},  {500, Qt::AlignRight}, {1500, Qt::AlignLeft},
    {1000, Qt::AlignLeft},  {1000, Qt::AlignLeft}, {1000, Qt::AlignLeft},
};

std::string languageText(std::string_view section, std::string_view key)
{
    return connections::programServices().GetLanguageText(section, key);
}

} // namespace

CResultListDlg::CResultListDlg(QWidget *parent, QPixmap rowPicture)
    : QWidget(parent), m_grid(new CHxGrid(this)), m_picture(std::move(rowPicture))
{
    setObjectName(QString::number(IdDialog));
    m_grid->setObjectName(QString::number(IdGrid));
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgb(Background));
    setPalette(p);
    // A plain child widget does not paint its palette's window colour by itself; without this the
    // background set above would not show.
    setAutoFillBackground(true);
    SetupGrid();
    shell::LayoutGrid(*m_grid, rect());
}

CResultListDlg::~CResultListDlg() = default;

// Leaves the grid with its heading row only; FillResults adds the data rows. Columns and row 0
// must exist before ApplyLanguage writes the headings.
void CResultListDlg::SetupGrid()
{
    m_grid->SetCols(6);
    m_grid->SetRows(1);
    m_grid->SetFixedCols(0);
    for (int c = 0; c < 6; ++c) {
        m_grid->SetColWidth(c, kColumns[c].twips);
        m_grid->SetColAlignment(c, kColumns[c].alignment | Qt::AlignVCenter);
    }
    m_grid->setFont(QFont(QStringLiteral("MS Shell Dlg"), 9));
    ApplyLanguage();
}

// The language keys are the column numbers, "0" to "5". Only row 0 is touched, so the language can
// change while results are on show, but headings set through SetHeader are overwritten.
void CResultListDlg::ApplyLanguage()
{
    for (int c = 0; c < 6; ++c)
        m_grid->SetTextMatrix(0, c,
                              QString::fromStdString(languageText("Result View", std::to_string(c))));
}

void CResultListDlg::SetHeader(int col, const QString &text) { m_grid->SetTextMatrix(0, col, text); }

// Replaces the whole list with the rows that transfercore::FillResults derives from the two value
// tables and their specs. The return value is 0 however many rows result.
int CResultListDlg::FillResults(const parm::CParmValueTable &values1, const S_PARA_SPEC *spec1,
                                const S_MSG_SPEC *msg1, const parm::CParmValueTable &values2,
                                const S_PARA_SPEC *spec2, const S_MSG_SPEC *msg2, bool makerFlag)
{
    const std::string absent = transfercore::UpDownText(&languageText, "CompareResult01");
    const std::vector<transfercore::ResultRow> rows = transfercore::FillResults(
        {values1, spec1, msg1}, {values2, spec2, msg2}, makerFlag, absent);
    // Painting is held back while the cells are written, so a long list is not redrawn cell by
    // cell.
    m_grid->setUpdatesEnabled(false);
    // One row more than the results, for the headings: three results give four rows, with data in
    // rows 1 to 3. No results leave the headings alone.
    m_grid->SetRows(static_cast<int>(rows.size()) + 1);
    int row = 1;
    for (const transfercore::ResultRow &r : rows) {
        m_grid->SetTextMatrix(row, 0, QString::fromStdString(r.groupName));
        if (!m_picture.isNull())
            m_grid->SetCellPicture(row, 0, m_picture);
        m_grid->SetTextMatrix(row, 1, QString::number(r.code));
        m_grid->SetTextMatrix(row, 2, QString::fromStdString(r.name));
        m_grid->SetTextMatrix(row, 3, QString::fromStdString(r.value1));
        m_grid->SetTextMatrix(row, 4, QString::fromStdString(r.value2));
        m_grid->SetTextMatrix(row, 5, QString::fromStdString(r.unit));
        ++row;
    }
    m_grid->setUpdatesEnabled(true);
    // The progress display goes away only after the list is complete. With no transfer frame
    // installed there is none to hide.
    if (ITransferFrame *frame = transferFrame())
        frame->ProgressShow(false);
    return 0;
}

void CResultListDlg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    shell::LayoutGrid(*m_grid, rect());
}

} // namespace corvane::transfer
