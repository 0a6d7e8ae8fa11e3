// The compare result list in the main frame's result pane (pane 105): one
// row per parameter whose two values differ, with group, code, name, the
// two values as display texts and the unit.
//
// The header cells come from [Result View] keys "0" to "5" (as found); the
// compare then sets the headers of the two value columns to its targets'
// labels. GUI thread only.
#pragma once

#include "corvane/parm/ParmServices.h"

#include <QPixmap>
#include <QWidget>

namespace corvane::controls {
class CHxGrid;
}

namespace corvane::transfer {

class CResultListDlg : public QWidget
{
    Q_OBJECT

public:
    enum : int { IdDialog = 185, IdGrid = 1003 };
    // The pane's background.
    static constexpr QRgb Background = 0xC9DCFC; // RGB(201, 220, 252)

    // `rowPicture`: the small list picture of column 0 (bitmap 382).
    explicit CResultListDlg(QWidget *parent = nullptr, QPixmap rowPicture = {});
    ~CResultListDlg() override;

    // Six columns, the header row, widths, alignments and font.
    void SetupGrid();
    // The header cells from the language file.
    void ApplyLanguage();
    // Fills the grid with the differing parameters of the two sides; hides
    // the frame's progress afterwards. 0.
    int FillResults(const parm::CParmValueTable &values1, const S_PARA_SPEC *spec1,
                    const S_MSG_SPEC *msg1, const parm::CParmValueTable &values2,
                    const S_PARA_SPEC *spec2, const S_MSG_SPEC *msg2, bool makerFlag);
    // The header of a column (the compare's labels go into 3 and 4).
    void SetHeader(int col, const QString &text);

    controls::CHxGrid *Grid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    controls::CHxGrid *m_grid = nullptr;
    QPixmap m_picture;
};

} // namespace corvane::transfer
