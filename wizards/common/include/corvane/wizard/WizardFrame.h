// The wizard dialog frame the model wizards are built on: one modal dialog
// of 755 x 743 pixels with a column of step buttons, a step title, one page
// per step, Previous, Next and Cancel, and a page kit so that each wizard is
// mostly tables of controls plus a few hooks.
//
// Steps: the current step changes by the step buttons, Previous and Next;
// the last step (Install) has no page and ends the dialog with Accepted.
// A page is filled the first time it is shown and afterwards only shown and
// hidden (a wizard may ask for a refill with RefillOnNextShow).
//
// Grids: six columns (Parameter, Default, Max, Min, Value, Unit); only the
// Value cell of an editable row edits: an enumeration through the grid's
// drop-down list, any other type through the one numeric edit (id 1076)
// laid over the cell. Every accepted value goes into the host's value table
// at once, checked against the parameter's range. Parameters the model
// lacks show an empty, locked row and never store.
//
// An edit commits before the next edit starts, at a step change, at Install
// and at Cancel, and when the edit loses the focus (not to a pop-up or
// another window). Enter never acts; Esc restores a numeric edit or closes
// an open list and never closes the wizard.
#pragma once

#include "corvane/wizard/WizardControls.h"
#include "corvane/wizard/WizardShell.h"

#include <QDialog>
#include <QPointer>
#include <QRect>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace corvane::controls {
class CHxGrid;
class CNumericEdit;
} // namespace corvane::controls

namespace corvane::wizard {

// A parameter of the model: (group position, code).
struct ParamRef {
    int group = 0;
    int code = 0;
};

class CWizardFrame : public QDialog
{
    Q_OBJECT

public:
    enum : int {
        IdTemplate = 2003,
        IdCancel = 2016,
        IdNext = 2017,
        IdPrevious = 2018,
        IdStepTitle = 1060,
        IdCellEdit = 1076,
        ClientWidth = 755,
        ClientHeight = 743,
    };

    struct Step {
        int buttonId = 0;
        QString title; // the button caption and the step title
    };

    // `titleSection` / `defaultTitle`: the window title's language key
    // ([section] Title) and its built-in text. The last step is Install.
    CWizardFrame(const WizardCall& call, const char* titleSection, const QString& defaultTitle,
                 std::vector<Step> steps);
    ~CWizardFrame() override;

    int CurrentStep() const { return m_current; }
    int StepCount() const { return static_cast<int>(m_steps.size()); }
    void GoToStep(int step);
    void OnNext() { GoToStep(m_current + 1); }
    void OnPrevious() { GoToStep(m_current - 1); }
    StepButton* StepButtonAt(int step) const;

    // ---- Values ----
    // The parameter record, null when the model lacks it.
    const S_PARA_INFO* Info(ParamRef p) const;
    // The table's value, 0 for an absent parameter.
    int Value(ParamRef p) const;
    // Stores into the table; false (nothing stored) for an absent parameter.
    bool Store(ParamRef p, int value);
    // Stores the parameter's default; false when absent.
    bool StoreDefault(ParamRef p);
    // The value text of a value of p; "" when absent.
    QString FormatValue(ParamRef p, int value) const;
    // The option texts of an enumeration for 0 ... min(maximum, texts - 1);
    // empty for an absent parameter or a bad option table.
    QStringList OptionTexts(ParamRef p) const;

    // The range message of a parameter (the wizard texts of [Wizard Common]).
    void ShowRangeMessage(const S_PARA_INFO& info);
    void Message(const QString& text) { ShowBox(this, text); }

    // The in-cell edit's set-up for a parameter's type; 1 for an enumeration
    // (nothing set up), else 0. Shows `value` and makes it the Escape value.
    static int SetupCellEditor(controls::CNumericEdit& editor, int type, int decimals, int value);

    // Commits an edit in progress (also the page edits). Safe to call at any
    // time; a commit never re-enters.
    void CommitEdit();

    // ---- For tests and the script tool ----
    controls::CNumericEdit* CellEditor() const { return m_cellEdit; }
    controls::CHxGrid* Grid(int id) const;
    QWidget* Control(int id) const;
    // The rows of a grid, by row number (1-based; index 0 unused).
    const std::vector<ParamRef>& GridRows(int id) const;
    XyPlot* Plot(int id) const;

signals:
    void stepShown(int step);

protected:
    // ---- The page kit ----
    // Filled the first time a step is shown; makes its controls with Add*.
    virtual void FillPage(int step) = 0;
    // After the page's controls were shown: hide what is conditional.
    virtual void AfterShowPage(int /*step*/) {}
    // A grid row may be edited (page rules); the frame has already refused
    // other columns, read-only and absent parameters.
    virtual bool RowEditable(int /*gridId*/, int /*row*/) { return true; }
    // Before a numeric value is put into the cell: false refuses it (the
    // hook shows its own message). `number` is the number of the new text.
    virtual bool CrossCheck(int /*gridId*/, int /*row*/, double /*number*/) { return true; }
    // After an accepted numeric value was put into the cell, before it is
    // stored: plots and other follow-ups.
    virtual void AfterCellValue(int /*gridId*/, int /*row*/) {}
    // After a list choice in a grid that changed a value (already stored).
    virtual void AfterListChoice(int /*gridId*/, int /*row*/, int /*value*/) {}
    // Where an accepted numeric text goes: by default the grid edited.
    virtual int TextGridFor(int gridId) { return gridId; }
    // A page combo changed to `index` (already stored when bound and changed).
    virtual void ComboChanged(int /*id*/, int /*index*/, bool /*changed*/) {}

    QLabel* AddLabel(int step, int id, QRect rect, const QString& text);
    QGroupBox* AddGroupBox(int step, int id, QRect rect, const QString& text);
    QRadioButton* AddRadio(int step, int id, QRect rect, const QString& text);
    // A drop-down of the parameter's option texts (or those of `optionsOf`)
    // selected at its value; a choice stores the index (p absent or no
    // options: disabled, empty; a value outside the list: its number, no
    // selection).
    QComboBox* AddCombo(int step, int id, QRect rect, ParamRef p,
                        std::optional<ParamRef> optionsOf = std::nullopt);
    // A numeric edit bound to p: committed on focus-out, range-checked.
    controls::CNumericEdit* AddEdit(int step, int id, QRect rect, ParamRef p);
    // A picture or a picture button sized to its bitmap.
    BitmapButton* AddPicture(int step, int id, QPoint at, int bitmapId, QSize size,
                             const QString& caption, PictureKind kind = PictureKind::Placeholder);
    // A preset or mode button (hand cursor), three states with a caption.
    BitmapButton* AddButton(int step, int id, QPoint at, QSize size, const QString& caption);
    XyPlot* AddPlot(int step, int id, QRect rect);
    // A parameter grid: rows 1..n are `rows`; heights by the row count.
    controls::CHxGrid* AddGrid(int step, int id, QRect rect, const std::vector<ParamRef>& rows);
    // Refills a grid's rows from the table (and its row list).
    void SetGridRows(int id, const std::vector<ParamRef>& rows);
    // The Value cell's text and its number (text::parseDoublePrefix).
    QString CellText(int gridId, int row) const;
    double CellNumber(int gridId, int row) const;
    void SetCellText(int gridId, int row, const QString& text);
    // Locked look (grey text) of rows first..last.
    void SetRowsGrey(int gridId, int first, int last, bool grey);
    // Puts a row back to its default: cell text and table.
    void ResetRow(int gridId, int row);
    void HideCellEditor();
    // The selection of a page combo, 0 when there is none.
    int ComboIndex(int id) const;
    // The ramp picture: bitmap 435-438 for ramp mode 1, else 439, 440, 441,
    // 434, by (S acceleration, S deceleration) = (no, no), (no, yes),
    // (yes, no), (yes, yes); redrawn at once.
    void SetRampPicture(int pictureId, bool modeOne, bool sAccel, bool sDecel);
    // A staircase on the plot from the Value cells of rows 1..steps: points
    // (j, y) and (j + 1, y), the vertical span the largest y (not below 0)
    // plus 10.
    void DrawStairs(int plotId, int gridId, int steps);
    // The page fills again the next time it is shown.
    void RefillOnNextShow(int step) { m_filled.erase(step); }
    // Shows or hides page controls by id (only while the page is shown).
    void SetShown(int id, bool shown);
    void SetStepTitle(const QString& title);
    const WizardCall& Call() const { return m_call; }

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void reject() override;

private:
    struct Page {
        std::vector<QPointer<QWidget>> controls;
    };
    struct Edit {
        bool active = false;
        bool list = false;
        int gridId = 0; // 0: a page edit
        int row = 0;
        ParamRef param;
        int before = 0;
        double shown = 0.0;
        controls::CNumericEdit* editor = nullptr;
    };

    void ShowStep(int previous);
    void Register(int step, int id, QWidget* w);
    void OnBeforeEdit(int gridId, int row, int col, const QRect& cell, bool* cancel);
    void OnAfterEdit(int gridId, int row, int col);
    void CommitPageEdit(Edit& e);
    void FillGridRow(controls::CHxGrid& grid, int row, ParamRef p);

    WizardCall m_call;
    std::vector<Step> m_steps;
    std::vector<StepButton*> m_stepButtons;
    int m_current = 0;
    std::set<int> m_filled;
    std::map<int, Page> m_pages;
    std::map<int, QPointer<QWidget>> m_controls;
    std::map<int, std::vector<ParamRef>> m_gridRows;
    std::map<int, ParamRef> m_editParams;   // page edit id -> parameter
    std::map<int, ParamRef> m_comboParams;  // combo id -> parameter
    QLineEdit* m_stepTitle = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
    controls::CNumericEdit* m_cellEdit = nullptr;
    Edit m_edit;
    bool m_committing = false;
};

} // namespace corvane::wizard
