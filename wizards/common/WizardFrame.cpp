/*
 * Runs a dialog of numbered steps in which parameter values are edited and written to the caller's
 * value table. The first show event opens the first step; GoToStep commits a pending edit and
 * ShowStep swaps the pages, filling each one on its first visit and accepting the dialog at the
 * last step. The page kit creates controls, binds them to parameters and finds them again by id.
 * One record, m_edit, describes the single pending edit, whether in a page edit, a typed grid cell
 * or a grid list. CommitEdit must therefore run before another edit starts or the page changes.
 */
#include "corvane/wizard/WizardFrame.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parmcore/ParmRules.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace corvane::wizard {

namespace {

const QColor kPageColour(201, 220, 252);
const QColor kGreyText(172, 168, 153);
constexpr int kStepButtonWidth = 136;
constexpr int kStepButtonHeight = 28;

QString idName(int id)
{
    return QStringLiteral("id%1").arg(id);
}

QFont pixelFont(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

} // namespace

// Builds only the frame shared by the steps: step buttons, title, navigation and the cell editor.
// Page controls are made later by FillPage, when their step is first shown.
CWizardFrame::CWizardFrame(const WizardCall& call, const char* titleSection, const QString& defaultTitle,
                           std::vector<Step> steps)
    : QDialog(nullptr), m_call(call), m_steps(std::move(steps))
{
    setObjectName(idName(IdTemplate));
    setWindowTitle(WizardText(titleSection, "Title", defaultTitle));
    setFixedSize(ClientWidth, ClientHeight);
    setFont(pixelFont(11));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageColour);
    setPalette(pal);
    setAutoFillBackground(true);

    for (int i = 0; i < StepCount(); ++i) {
        auto* b = new StepButton(this);
        b->setObjectName(idName(m_steps[i].buttonId));
        const QSize size(kStepButtonWidth, kStepButtonHeight);
        // The third picture serves the disabled state, which is how ShowStep marks the current
        // step.
        b->SetBitmaps(DrawPicture(PictureKind::StepNormal, size, m_steps[i].title),
                      DrawPicture(PictureKind::StepPressed, size, m_steps[i].title),
                      DrawPicture(PictureKind::StepCurrent, size, m_steps[i].title));
        // The first button stands a little apart: the tops are at 91, 129, 169, 209 and so on.
        b->move(38, i == 0 ? 91 : 129 + 40 * (i - 1));
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this, i] { GoToStep(i); });
        m_stepButtons.push_back(b);
    }

    m_stepTitle = new QLineEdit(this);
    m_stepTitle->setObjectName(idName(IdStepTitle));
    m_stepTitle->setReadOnly(true);
    m_stepTitle->setFrame(false);
    m_stepTitle->setFocusPolicy(Qt::NoFocus);
    m_stepTitle->setGeometry(220, 45, 177, 18);
    m_stepTitle->setFont(pixelFont(14, true));
    QPalette titlePal = m_stepTitle->palette();
    titlePal.setColor(QPalette::Base, kPageColour);
    m_stepTitle->setPalette(titlePal);

    const auto button = [this](int id, const QString& text, int x) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(idName(id));
        b->setGeometry(x, 679, 98, 28);
        // Without this, Enter in an edit could press a navigation button.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    m_previous = button(IdPrevious, QStringLiteral("< Previous"), 362);
    m_next = button(IdNext, QStringLiteral("Next >"), 474);
    m_cancel = button(IdCancel, QStringLiteral("Cancel"), 587);
    connect(m_previous, &QPushButton::clicked, this, [this] { OnPrevious(); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });

    // One editor serves the typed cells of the grids. OnBeforeEdit moves it into the grid being
    // edited, and the event filter commits it when it loses the focus.
    m_cellEdit = new controls::CNumericEdit(this);
    m_cellEdit->setObjectName(idName(IdCellEdit));
    m_cellEdit->hide();
    m_cellEdit->installEventFilter(this);
}

CWizardFrame::~CWizardFrame() = default;

StepButton* CWizardFrame::StepButtonAt(int step) const
{
    return step >= 0 && step < StepCount() ? m_stepButtons[step] : nullptr;
}

void CWizardFrame::GoToStep(int step)
{
    // Steps out of range are ignored, so callers may pass the current step plus or minus one
    // unchecked.
    if (step < 0 || step >= StepCount())
        return;
    // A current step that has not been filled yet still goes through, since its page has not been
    // built.
    if (step == m_current && m_filled.count(step) != 0)
        return;
    // The edit is stored while its page is still current. A value out of range is reported but
    // does not stop the move.
    CommitEdit();
    // Before the first page is filled there is nothing to hide, which -1 tells ShowStep.
    const int previous = m_filled.empty() ? -1 : m_current;
    m_current = step;
    ShowStep(previous);
}

// Expects m_current to be set already; previous only names the page to put away, with -1 for none.
void CWizardFrame::ShowStep(int previous)
{
    if (previous >= 0 && previous != m_current) {
        m_stepButtons[previous]->setEnabled(true);
        HideCellEditor();
        for (const auto& w : m_pages[previous].controls)
            if (w)
                w->hide();
    }
    m_previous->setEnabled(true);
    m_next->setEnabled(true);
    // The last step has no page: reaching it closes the dialog as accepted. With five steps, 0 to
    // 3 are pages and 4 finishes, so FillPage is not called for 4.
    if (m_current == StepCount() - 1) {
        accept();
        return;
    }
    SetStepTitle(m_steps[m_current].title);
    m_stepButtons[m_current]->setEnabled(false);
    // A page is filled once, so its controls keep their contents when the user comes back.
    if (m_filled.count(m_current) == 0) {
        FillPage(m_current);
        m_filled.insert(m_current);
    }
    for (const auto& w : m_pages[m_current].controls)
        if (w)
            w->show();
    // Runs on each visit and after the controls are shown, so what it hides stays hidden; the loop
    // above would undo it the other way round.
    AfterShowPage(m_current);
    // Comes after the page's own hook, so the first page ends up without a way back whatever the
    // hook did.
    if (m_current == 0)
        m_previous->setEnabled(false);
    emit stepShown(m_current);
}

void CWizardFrame::SetStepTitle(const QString& title)
{
    // The edit keeps its place and grows to the right for a title wider
    // than its 177 px (the font's metrics differ from the template's), so
    // the title shows whole instead of scrolled to its end.
    const QMargins m = m_stepTitle->textMargins();
    const int needed = m_stepTitle->fontMetrics().horizontalAdvance(title) + m.left() + m.right() + 8;
    // A title 200 px wide with no margins needs 208, so the edit grows from 177 to 208. The
    // dialog's right edge is the limit.
    m_stepTitle->resize(std::min(std::max(177, needed), width() - m_stepTitle->x()), m_stepTitle->height());
    m_stepTitle->setText(title);
    // Setting the text leaves the cursor at its end, which would scroll a title that is still too
    // wide.
    m_stepTitle->setCursorPosition(0);
}

// ---- Values -------------------------------------------------------------------

const S_PARA_INFO* CWizardFrame::Info(ParamRef p) const
{
    // A code outside its group's range is refused before the lookup. The other value methods treat
    // null as an unknown parameter and do nothing with it.
    if (p.code < 0 || p.code >= CORVANE_WIZARD_CODES_PER_GROUP)
        return nullptr;
    return parm::FindParmInfo(p.group, p.code, m_call.paraSpec);
}

// An unknown parameter reads as 0, which cannot be told from a stored 0; use Info where the
// difference matters.
int CWizardFrame::Value(ParamRef p) const
{
    if (!Info(p))
        return 0;
    const parm::CParmValueTable table(m_call.values, m_call.paraSpec->nGroup * CORVANE_WIZARD_CODES_PER_GROUP);
    const S_PARM_VALUE* e = table.Entry(p.group, p.code);
    return e ? e->nValue : 0;
}

// Writes at once and checks no range, so callers pass a value that has been checked, a list index
// or a default. False means that the parameter or its entry was not found.
bool CWizardFrame::Store(ParamRef p, int value)
{
    if (!Info(p))
        return false;
    const parm::CParmValueTable table(m_call.values, m_call.paraSpec->nGroup * CORVANE_WIZARD_CODES_PER_GROUP);
    S_PARM_VALUE* e = table.Entry(p.group, p.code);
    if (!e)
        return false;
    e->nValue = value;
    return true;
}

bool CWizardFrame::StoreDefault(ParamRef p)
{
    const S_PARA_INFO* info = Info(p);
    return info && Store(p, info->nDefault);
}

QString CWizardFrame::FormatValue(ParamRef p, int value) const
{
    if (!Info(p))
        return {};
    return text::fromRecord(parm::FormatParmValue(p.group, p.code, value, m_call.paraSpec, m_call.msgSpec));
}

QStringList CWizardFrame::OptionTexts(ParamRef p) const
{
    QStringList out;
    const S_PARA_INFO* info = Info(p);
    const S_MSG_SPEC* msg = m_call.msgSpec;
    // For a list parameter nDecimal is not a number of decimals but the index of its set of texts,
    // so it is checked against the number of sets.
    if (!info || !msg || !msg->pMsg || info->nDecimal < 0 || info->nDecimal >= msg->nMsg)
        return out;
    const S_MSG_TITLE& titles = msg->pMsg[info->nDecimal];
    if (!titles.pTitle)
        return out;
    // The list ends at the smaller of the maximum and the last text: a maximum of 5 with 4 texts
    // gives entries 0 to 3. An entry's position is the value it stands for.
    const int last = std::min(info->nMax, titles.nTitles - 1);
    for (int v = 0; v <= last; ++v)
        out << text::fromRecord(text::fieldTrimmed(titles.pTitle[v]));
    return out;
}

void CWizardFrame::ShowRangeMessage(const S_PARA_INFO& info)
{
    const QString parmLabel = WizardText("Wizard Common", "Parm", QStringLiteral("Parameter"));
    const QString maxLabel = WizardText("Wizard Common", "Max", QStringLiteral("Max."));
    const QString minLabel = WizardText("Wizard Common", "Min", QStringLiteral("Min."));
    const QString line = WizardText("Wizard Common", "Msg01", QStringLiteral("Please enter a value in a range"));
    // The limits are formatted with the parameter's own decimals and display type, so they read
    // like the value the user typed.
    const auto text = [&](int v) {
        return text::fromRecord(parm::FormatValue(v, info.nDecimal, info.nDisplay, m_call.msgSpec));
    };
    // Passing the texts in one arg call replaces the markers in a single pass, so a percent sign
    // inside a name is not taken for a marker.
    Message(QStringLiteral("%1 : %2 \n%3 : %4 \n%5 : %6\n%7")
                .arg(parmLabel, text::fromRecord(text::fieldTrimmed(info.szName2)), maxLabel,
                     text(info.nMax), minLabel, text(info.nMin), line));
}

// Sets the editor's format for the display type and loads the raw value. Returns 1 for a list
// parameter, which has no typed form, and 0 once the editor is ready.
int CWizardFrame::SetupCellEditor(controls::CNumericEdit& editor, int type, int decimals, int value)
{
    editor.SetGroupLength(0);
    if (type == parm::DisplayOption)
        return 1;
    if (type == parm::DisplayHex) {
        // Both mode flags are set in each typed branch because the cell editor is reused: a
        // decimal row may follow a hex one.
        editor.m_bHexMode = 1;
        editor.m_bBinaryMode = 0;
        editor.SetPositiveFormat(u"0x1.1");
        editor.SetNegativeFormat(u"0x1.1");
        editor.SetIntegerDigitLimit(4);
        editor.SetFractionDigits(0);
        // Going through unsigned keeps a negative int from appearing with a minus sign.
        editor.SetValue(static_cast<double>(static_cast<unsigned>(value)));
    } else if (type == parm::DisplayBinary) {
        editor.m_bBinaryMode = 1;
        editor.m_bHexMode = 0;
        editor.SetPositiveFormat(u"b1.1");
        editor.SetNegativeFormat(u"b1.1");
        // For binary display nDecimal gives the number of digits, not a scale.
        if (decimals >= -1)
            editor.SetIntegerDigitLimit(decimals);
        editor.SetFractionDigits(0);
        editor.SetValue(static_cast<double>(static_cast<unsigned>(value)));
    } else {
        editor.m_bHexMode = 0;
        editor.m_bBinaryMode = 0;
        editor.SetPositiveFormat(u"1.1");
        editor.SetNegativeFormat(type == parm::DisplaySigned16 ? u"-1.1" : u"1.1");
        // Five digits are shared between the two sides of the point: 2 decimals leave 3 integer
        // digits.
        if (5 - decimals >= -1)
            editor.SetIntegerDigitLimit(5 - decimals);
        editor.SetFractionDigits(decimals >= 0 ? decimals : 0);
        const int v = type == parm::DisplaySigned16 ? parm::ToSigned16(value) : value;
        editor.SetValue(parm::ScaledToDouble(v, decimals));
    }
    // Read back from the editor rather than computed, so the later test for a change compares two
    // results of GetValue and can be exact.
    editor.m_dRestoreValue = editor.GetValue();
    return 0;
}

// ---- Editing ------------------------------------------------------------------

void CWizardFrame::HideCellEditor()
{
    // Drops a typed cell edit without storing it. It is marked inactive before the editor is
    // hidden, because hiding can fire a focus-out that would commit it. List edits and page edits
    // stay pending.
    if (m_edit.active && m_edit.gridId != 0 && !m_edit.list)
        m_edit.active = false;
    m_cellEdit->hide();
}

void CWizardFrame::CommitEdit()
{
    // Hiding the editor or opening the range message moves the focus and can lead back here
    // through the event filter; the flag stops that second run.
    if (m_committing || !m_edit.active)
        return;
    if (m_edit.list) {
        controls::CHxGrid* grid = Grid(m_edit.gridId);
        // The edit must still be active at this point: the grid answers with AfterEdit, and
        // OnAfterEdit ignores a choice that has no active list edit.
        if (grid && grid->IsEditing())
            grid->FinishEditing(true); // AfterEdit takes the choice
        m_edit.active = false;
        return;
    }
    m_committing = true;
    // The commit works on a copy, as the handlers it calls may touch m_edit.
    Edit e = m_edit;
    m_edit.active = false;
    // A grid id of 0 marks an edit standing on the page itself, which stays visible.
    if (e.gridId != 0)
        m_cellEdit->hide();
    CommitPageEdit(e);
    m_committing = false;
}

void CWizardFrame::CommitPageEdit(Edit& e)
{
    const S_PARA_INFO* info = Info(e.param);
    if (!info || !e.editor)
        return;
    const double typed = e.editor->GetValue();
    // Passing through an edit without changing it stores nothing, so a value already outside its
    // limits raises no message just by being visited.
    if (typed == e.shown)
        return;
    parmcore::EntryParameter entry;
    entry.displayType = info->nDisplay;
    entry.decimals = info->nDecimal;
    entry.minimum = info->nMin;
    entry.maximum = info->nMax;
    entry.attribute = info->nAttr;
    const parmcore::EntryResult r = parmcore::TypedToSent(typed, entry);
    if (!r.accepted) {
        ShowRangeMessage(*info);
        // A page edit returns to its last accepted value. A grid cell needs no repair, since its
        // text has not been changed yet.
        if (e.gridId == 0)
            e.editor->SetValue(e.editor->m_dRestoreValue);
        return;
    }
    if (e.gridId == 0) {
        Store(e.param, r.sent);
        // This is also the value the next focus-in takes as shown, so the same number is not
        // committed twice.
        e.editor->m_dRestoreValue = typed;
        return;
    }
    // Different typed numbers can convert to the same raw value, in which case there is nothing to
    // update.
    if (r.sent == e.before)
        return;
    const QString text = FormatValue(e.param, r.sent);
    // The check gets the number as the cell will show it, on the same scale as CellNumber gives
    // for the other rows. A refusal leaves both cell and table as they were.
    if (!CrossCheck(e.gridId, e.row, text::parseDoublePrefix(text.toStdString())))
        return;
    SetCellText(TextGridFor(e.gridId), e.row, text);
    // The hook runs with the new cell text but before the new value is stored, so it must read
    // this row with CellNumber; Value still gives the old one.
    AfterCellValue(e.gridId, e.row);
    Store(e.param, r.sent);
}

// Splits cell editing in two. A list row lets the grid open its own combo and ends in OnAfterEdit;
// a typed row cancels the grid's editing, lays m_cellEdit over the cell and ends in
// CommitPageEdit.
void CWizardFrame::OnBeforeEdit(int gridId, int row, int col, const QRect& cell, bool* cancel)
{
    // m_edit is about to be overwritten, so the previous edit has to be finished first.
    CommitEdit();
    controls::CHxGrid* grid = Grid(gridId);
    const auto& rows = GridRows(gridId);
    // Only the Value column can be edited, and row 0 holds the headers.
    if (!grid || col != 4 || row < 1 || row >= static_cast<int>(rows.size())) {
        *cancel = true;
        HideCellEditor();
        return;
    }
    const ParamRef p = rows[row];
    const S_PARA_INFO* info = Info(p);
    if (!info || (info->nAttr & parmcore::ReadOnlyBit) != 0 || !RowEditable(gridId, row)) {
        *cancel = true;
        HideCellEditor();
        return;
    }
    m_edit = Edit{};
    m_edit.gridId = gridId;
    m_edit.row = row;
    m_edit.param = p;
    m_edit.before = Value(p);
    if (info->nDisplay == parm::DisplayOption) {
        const QStringList options = OptionTexts(p);
        HideCellEditor();
        if (options.isEmpty()) {
            *cancel = true;
            return;
        }
        // The grid takes its choices as one string split at bars. Their order gives the index that
        // OnAfterEdit stores as the value.
        grid->SetComboList(options.join(QLatin1Char('|')));
        m_edit.list = true;
        m_edit.active = true;
        return;
    }
    // Clears the choices a list row may have left in the grid.
    grid->SetComboList(QString());
    *cancel = true;
    // A new parent hides the widget and makes its position relative to the grid, hence the
    // geometry and the show that follow.
    m_cellEdit->setParent(grid);
    // The editor covers the cell's borders: a cell 80 by 20 gets an editor 85 by 23.
    m_cellEdit->setGeometry(cell.adjusted(-2, -1, 3, 2));
    SetupCellEditor(*m_cellEdit, info->nDisplay, info->nDecimal, m_edit.before);
    m_edit.shown = m_cellEdit->GetValue();
    m_edit.editor = m_cellEdit;
    // The record is complete before the focus moves, because the event filter compares it with the
    // widget that gains or loses the focus.
    m_edit.active = true;
    m_cellEdit->show();
    m_cellEdit->raise();
    m_cellEdit->setFocus(Qt::OtherFocusReason);
    m_cellEdit->selectAll();
}

void CWizardFrame::OnAfterEdit(int gridId, int row, int col)
{
    // Typed cells are finished by CommitPageEdit, so only the end of the pending list edit in this
    // very cell counts.
    if (!m_edit.active || !m_edit.list || m_edit.gridId != gridId || m_edit.row != row || col != 4)
        return;
    m_edit.active = false;
    const Edit e = m_edit;
    controls::CHxGrid* grid = Grid(gridId);
    const int chosen = grid ? grid->ComboIndex() : -1;
    if (chosen < 0 || chosen == e.before) {
        // Closed without a choice, or the same one: the cell shows the value.
        SetCellText(gridId, row, FormatValue(e.param, e.before));
        return;
    }
    // Here the value is stored before the hook runs, the reverse of a typed cell, so
    // AfterListChoice can read it with Value. List choices do not go through CrossCheck.
    Store(e.param, chosen);
    SetCellText(gridId, row, FormatValue(e.param, chosen));
    AfterListChoice(gridId, row, chosen);
}

bool CWizardFrame::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<controls::CNumericEdit*>(watched);
    if (edit && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Opening a context menu or switching to another window is not leaving the edit, so it
        // stays pending.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && m_edit.active &&
            m_edit.editor == edit)
            CommitEdit();
    } else if (edit && edit != m_cellEdit && event->type() == QEvent::FocusIn) {
        // The id is read back from the object name: "id1205" without its first two characters
        // gives 1205. This relies on the form idName produces.
        const auto it = m_editParams.find(edit->objectName().mid(2).toInt());
        // An edit that is still pending, as after a menu closes, keeps its record; starting afresh
        // would lose what it held before.
        if (it != m_editParams.end() && !(m_edit.active && m_edit.editor == edit)) {
            CommitEdit();
            m_edit = Edit{};
            m_edit.param = it->second;
            m_edit.before = Value(it->second);
            m_edit.shown = edit->m_dRestoreValue;
            m_edit.editor = edit;
            m_edit.active = true;
        }
    }
    // The filter only watches; the event still reaches the edit.
    return QDialog::eventFilter(watched, event);
}

void CWizardFrame::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Later shows keep the page that was open.
    if (m_filled.empty())
        ShowStep(-1);
}

void CWizardFrame::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // QDialog would reject on Escape and press the default button on Enter. Swallowing the keys
    // means the dialog ends only through its buttons or by closing the window.
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CWizardFrame::mousePressEvent(QMouseEvent* event)
{
    // Pressing on a bare part of the page drags the whole window. The handle is null until the
    // native window exists.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CWizardFrame::reject()
{
    // Cancel and closing the window both come through here, so a pending valid edit still reaches
    // the value table before the dialog ends as rejected.
    CommitEdit();
    QDialog::reject();
}

// ---- Page kit -----------------------------------------------------------------

void CWizardFrame::Register(int step, int id, QWidget* w)
{
    // Each control is made once, on its page's first filling.
    w->setObjectName(idName(id));
    // Explicitly hidden until ShowStep shows the page as a whole.
    w->hide();
    m_pages[step].controls.emplace_back(w);
    // The lookup is shared by the pages, so ids must be unique across steps; a repeated id would
    // replace the earlier control here.
    m_controls[id] = w;
}

QWidget* CWizardFrame::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second.data();
}

controls::CHxGrid* CWizardFrame::Grid(int id) const
{
    // Gives null both for an unknown id and for a control of another type.
    return qobject_cast<controls::CHxGrid*>(Control(id));
}

XyPlot* CWizardFrame::Plot(int id) const
{
    return qobject_cast<XyPlot*>(Control(id));
}

const std::vector<ParamRef>& CWizardFrame::GridRows(int id) const
{
    // Callers hold a reference, so the empty answer has to outlive the call.
    static const std::vector<ParamRef> none;
    const auto it = m_gridRows.find(id);
    return it == m_gridRows.end() ? none : it->second;
}

void CWizardFrame::SetShown(int id, bool shown)
{
    // Lasts only until the page is left: ShowStep shows its controls again on return, so a page
    // must reapply this in AfterShowPage.
    if (QWidget* w = Control(id))
        w->setVisible(shown);
}

QLabel* CWizardFrame::AddLabel(int step, int id, QRect rect, const QString& text)
{
    auto* l = new QLabel(text, this);
    l->setGeometry(rect);
    l->setAttribute(Qt::WA_TranslucentBackground);
    Register(step, id, l);
    return l;
}

QGroupBox* CWizardFrame::AddGroupBox(int step, int id, QRect rect, const QString& text)
{
    auto* g = new QGroupBox(text, this);
    g->setGeometry(rect);
    // The controls inside the box are its siblings, not its children, so the box must lie beneath
    // them or it could cover them.
    g->lower();
    Register(step, id, g);
    return g;
}

QRadioButton* CWizardFrame::AddRadio(int step, int id, QRect rect, const QString& text)
{
    auto* r = new QRadioButton(text, this);
    r->setGeometry(rect);
    // Radio buttons on the pages share the dialog as parent, and Qt would treat them as one
    // exclusive group. The page has to clear the others itself.
    r->setAutoExclusive(false);
    Register(step, id, r);
    return r;
}

QComboBox* CWizardFrame::AddCombo(int step, int id, QRect rect, ParamRef p, std::optional<ParamRef> optionsOf)
{
    auto* c = new QComboBox(this);
    // The rectangle's height includes the opened list. The closed box is held to 20 to 22 px, and
    // a height of 150 gives (150 - 22) / 16 = 8 visible entries.
    c->setGeometry(rect.x(), rect.y(), rect.width(), std::clamp(rect.height(), 20, 22));
    c->setMaxVisibleItems(std::max(1, (rect.height() - 22) / 16));
    Register(step, id, c);
    // The texts may come from another parameter, while the value is still read from and stored to
    // p.
    const QStringList options = OptionTexts(optionsOf ? *optionsOf : p);
    if (!Info(p) || options.isEmpty()) {
        c->setEnabled(false);
    } else {
        c->addItems(options);
        const int v = Value(p);
        if (v >= 0 && v < options.size()) {
            c->setCurrentIndex(v);
        } else {
            // A value with no matching entry selects nothing, and its raw number appears as the
            // placeholder.
            c->setCurrentIndex(-1);
            c->setPlaceholderText(QString::number(v));
        }
        m_comboParams[id] = p;
    }
    // This signal comes only from a choice by the user, so setting the index in code stores
    // nothing. Picking the same entry again still calls ComboChanged, with changed false.
    connect(c, &QComboBox::activated, this, [this, id, p](int index) {
        if (index < 0)
            return;
        CommitEdit();
        const bool changed = index != Value(p);
        if (changed)
            Store(p, index);
        ComboChanged(id, index, changed);
    });
    return c;
}

controls::CNumericEdit* CWizardFrame::AddEdit(int step, int id, QRect rect, ParamRef p)
{
    auto* e = new controls::CNumericEdit(this);
    e->setGeometry(rect);
    Register(step, id, e);
    const S_PARA_INFO* info = Info(p);
    // Such an edit is left empty and gets no event filter, so it can never become the pending
    // edit.
    if (!info || info->nDisplay == parm::DisplayOption || (info->nAttr & parmcore::ReadOnlyBit) != 0) {
        e->setEnabled(false);
        e->clear();
        return e;
    }
    // Also sets the restore value, which the event filter later takes as the number shown.
    SetupCellEditor(*e, info->nDisplay, info->nDecimal, Value(p));
    m_editParams[id] = p;
    e->installEventFilter(this);
    return e;
}

BitmapButton* CWizardFrame::AddPicture(int step, int id, QPoint at, int bitmapId, QSize size,
                                       const QString& caption, PictureKind kind)
{
    auto* b = new BitmapButton(this);
    const QPixmap pixmap = DrawPicture(kind, size, caption);
    // The same picture for the three states means that it does not change when pressed or
    // disabled.
    b->SetBitmaps(pixmap, pixmap, pixmap);
    b->SetBitmapId(bitmapId);
    b->move(at);
    Register(step, id, b);
    return b;
}

BitmapButton* CWizardFrame::AddButton(int step, int id, QPoint at, QSize size, const QString& caption)
{
    auto* b = new BitmapButton(this);
    b->SetBitmaps(DrawPicture(PictureKind::Button, size, caption),
                  DrawPicture(PictureKind::ButtonPressed, size, caption),
                  DrawPicture(PictureKind::ButtonDisabled, size, caption));
    b->move(at);
    b->setCursor(Qt::PointingHandCursor);
    Register(step, id, b);
    return b;
}

XyPlot* CWizardFrame::AddPlot(int step, int id, QRect rect)
{
    auto* p = new XyPlot(this);
    p->setGeometry(rect);
    Register(step, id, p);
    return p;
}

void CWizardFrame::FillGridRow(controls::CHxGrid& grid, int row, ParamRef p)
{
    const S_PARA_INFO* info = Info(p);
    // An unknown parameter keeps its row but blanks it, so the rows below still match their
    // indexes.
    if (!info) {
        for (int c = 0; c < 6; ++c)
            grid.SetTextMatrix(row, c, QString());
        return;
    }
    grid.SetTextMatrix(row, 0, text::fromRecord(text::fieldTrimmed(info->szName)));
    grid.SetTextMatrix(row, 1, FormatValue(p, info->nDefault));
    grid.SetTextMatrix(row, 2, FormatValue(p, info->nMax));
    grid.SetTextMatrix(row, 3, FormatValue(p, info->nMin));
    grid.SetTextMatrix(row, 4, FormatValue(p, Value(p)));
    grid.SetTextMatrix(row, 5, text::fromRecord(text::fieldTrimmed(info->szUnit)));
}

controls::CHxGrid* CWizardFrame::AddGrid(int step, int id, QRect rect, const std::vector<ParamRef>& rows)
{
    auto* grid = new controls::CHxGrid(this);
    // Must come before SetGridRows, which finds the grid by its id and silently returns if it is
    // not registered.
    Register(step, id, grid);
    grid->SetCols(6);
    grid->SetFixedCols(0);
    grid->SetFontName(QStringLiteral("MS Shell Dlg"));
    grid->SetFontSize(8);
    grid->SetBackColor(QColor(255, 255, 255));
    grid->SetGridColor(QColor(237, 236, 206));
    grid->SetBackColorFixed(QColor(247, 247, 247));
    static const int widths[6] = {2000, 1200, 1200, 1200, 1200, 600};
    for (int c = 0; c < 6; ++c) {
        grid->SetColWidth(c, widths[c]);
        grid->SetColAlignment(c, c == 0 || c == 5 ? Qt::AlignLeft | Qt::AlignVCenter
                                                  : Qt::AlignRight | Qt::AlignVCenter);
    }
    grid->SetEditable(controls::CHxGrid::EditKeyboardMouse);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setGeometry(rect);
    // The handler answers through the cancel pointer, so it has to run before the grid's signal
    // returns; a queued call would be too late.
    connect(grid, &controls::CHxGrid::BeforeEdit, this,
            [this, id](int row, int col, const QRect& cell, bool* cancel) { OnBeforeEdit(id, row, col, cell, cancel); },
            Qt::DirectConnection);
    connect(grid, &controls::CHxGrid::AfterEdit, this,
            [this, id](int row, int col) { OnAfterEdit(id, row, col); }, Qt::DirectConnection);
    SetGridRows(id, rows);
    return grid;
}

void CWizardFrame::SetGridRows(int id, const std::vector<ParamRef>& rows)
{
    controls::CHxGrid* grid = Grid(id);
    if (!grid)
        return;
    static const char* const headers[6] = {"Parameter", "Default", "Max", "Min", "Value", "Unit"};
    // An empty entry stands for the header row, so grid row r and list[r] mean the same parameter:
    // three parameters give four rows.
    std::vector<ParamRef> list(1);
    list.insert(list.end(), rows.begin(), rows.end());
    m_gridRows[id] = list;
    grid->SetRows(static_cast<int>(list.size()));
    for (int c = 0; c < 6; ++c)
        grid->SetTextMatrix(0, c, QString::fromLatin1(headers[c]));
    grid->SetRowHeight(0, 300);
    for (int r = 1; r < grid->Rows(); ++r) {
        grid->SetRowHeight(r, 240);
        // A row hidden under the previous list would otherwise stay hidden for its new parameter.
        grid->SetRowHidden(r, false);
        FillGridRow(*grid, r, list[r]);
    }
}

QString CWizardFrame::CellText(int gridId, int row) const
{
    controls::CHxGrid* grid = Grid(gridId);
    return grid && row > 0 && row < grid->Rows() ? grid->TextMatrix(row, 4) : QString();
}

double CWizardFrame::CellNumber(int gridId, int row) const
{
    // Read from the text on show, not from the stored integer, so the number is already scaled and
    // can be newer than the table.
    return text::parseDoublePrefix(CellText(gridId, row).toStdString());
}

void CWizardFrame::SetCellText(int gridId, int row, const QString& text)
{
    controls::CHxGrid* grid = Grid(gridId);
    // Changes only what is displayed; the value table needs a separate Store.
    if (grid && row > 0 && row < grid->Rows())
        grid->SetTextMatrix(row, 4, text);
}

void CWizardFrame::SetRowsGrey(int gridId, int first, int last, bool grey)
{
    // Only the colour changes here. Whether a row can be edited is decided in OnBeforeEdit.
    if (controls::CHxGrid* grid = Grid(gridId))
        grid->SetCellForeColor(first, 0, last, 5, grey ? kGreyText : QColor(0, 0, 0));
}

int CWizardFrame::ComboIndex(int id) const
{
    const auto* c = qobject_cast<QComboBox*>(Control(id));
    // A combo without a selection, or a missing one, reads as 0, the same as its first entry.
    return c ? std::max(0, c->currentIndex()) : 0;
}

void CWizardFrame::SetRampPicture(int pictureId, bool modeOne, bool sAccel, bool sDecel)
{
    static const int modeOneBitmaps[4] = {435, 436, 437, 438};
    static const int otherBitmaps[4] = {439, 440, 441, 434};
    // The bitmap tables count acceleration as 2 and deceleration as 1, while the drawing flags
    // below use 1 and 2. An S-curve on acceleration alone in mode one gives index 2, bitmap 437,
    // and flags 1 + 4 = 5.
    const int order = (sAccel ? 2 : 0) + (sDecel ? 1 : 0);
    auto* picture = qobject_cast<BitmapButton*>(Control(pictureId));
    if (!picture)
        return;
    const QPixmap pixmap = DrawPicture(PictureKind::Ramp, picture->size(), QString(),
                                       (sAccel ? 1 : 0) | (sDecel ? 2 : 0) | (modeOne ? 4 : 0));
    picture->SetBitmaps(pixmap, pixmap, pixmap);
    picture->SetBitmapId(modeOne ? modeOneBitmaps[order] : otherBitmaps[order]);
    picture->repaint();
}

void CWizardFrame::DrawStairs(int plotId, int gridId, int steps)
{
    XyPlot* plot = Plot(plotId);
    if (!plot)
        return;
    plot->clear();
    double top = 0;
    // Each row adds two points at one height, a flat tread one unit wide; the next row starts at
    // the same x, which draws the riser. Rows of 10 and 30 give (1,10), (2,10), (2,30), (3,30).
    for (int j = 1; j <= steps; ++j) {
        const double y = CellNumber(gridId, j);
        plot->addXY(j, y);
        plot->addXY(j + 1, y);
        top = std::max(top, y);
    }
    // Leaves 10 units of headroom, so the rows above give a span of 40, and rows of zeros still
    // give 10. The repaint was only scheduled, so it uses this span.
    plot->YAxis().span = top + 10;
}

void CWizardFrame::ResetRow(int gridId, int row)
{
    const auto& rows = GridRows(gridId);
    if (row < 1 || row >= static_cast<int>(rows.size()))
        return;
    if (const S_PARA_INFO* info = Info(rows[row])) {
        // Puts the default in both table and cell directly, without CrossCheck or AfterCellValue;
        // a caller with dependent rows or plots must refresh them.
        Store(rows[row], info->nDefault);
        SetCellText(gridId, row, FormatValue(rows[row], info->nDefault));
    }
}

} // namespace corvane::wizard
