/*
 * Shows the parameter values of one open file in the grid and lets the user change them there.
 * ShowParmFile keeps the path and group, and each operation looks the file record up again by that
 * path. OnGridBeforeEdit saves the row, parameter and old value, then splits: option parameters
 * use the grid's combo list and end in OnGridAfterEdit, the others use a numeric edit over the
 * cell and end in OnEditKillFocus. Both endings commit to the record, which also supplies undo and
 * redo, and both clear m_bEditing first so that an edit ends only once.
 */
#include "corvane/parmviews/ParmOfflineView.h"

#include "OnlineRules.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parmcore/FileRules.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>

namespace corvane::parmviews {

namespace {

constexpr unsigned kRedColorRef = 0x0000FF;
// Parameters of this display type are chosen from a list of titles; all others go through the
// numeric edit.
constexpr int kOptionType = 255;
// The view constructed last, or null once that one has been destroyed.
CParmOfflineView *s_current = nullptr;

bool usableSpec(const S_PARA_SPEC *spec)
{
    return spec && spec->nGroup > 0 && spec->pGroup;
}

QString rightTrimmed(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// Filled by position, so the order must follow the fields of EntryParameter.
parmcore::EntryParameter entryOf(const S_PARA_INFO &p)
{
    return {p.nDisplay, p.nDecimal, p.nMin, p.nMax, p.nAttr};
}

} // namespace

CParmOfflineView::CParmOfflineView(IOfflineViewHost &host, QWidget *parent)
    : CParmGridView(host, parent), m_host(host)
{
    setObjectName(QString::number(IdForm));
    Grid()->setObjectName(QString::number(IdGrid));
    InitGridLayout(true);
    ResizeGrid();
    // A child of the grid, so it disappears with the grid when that is hidden and is deleted along
    // with it.
    m_edit = new controls::CNumericEdit(Grid());
    m_edit->setObjectName(QString::number(IdEdit));
    m_edit->hide();
    // The filter sees the edit's keys and loss of focus, and the one on the viewport sees clicks
    // on other cells; both can end an edit.
    m_edit->installEventFilter(this);
    Grid()->viewport()->installEventFilter(this);

    controls::CHxGrid *g = Grid();
    connect(g, &controls::CHxGrid::BeforeEdit, this,
            [this](int row, int col, const QRect &, bool *cancel) { OnGridBeforeEdit(row, col, cancel); });
    // Numeric cells are edited in the numeric edit, never by the grid.
    connect(g, &controls::CHxGrid::StartEdit, this, [this](int, int, const QRect &, bool *cancel) {
        if (m_bEditing && m_pParm && m_pParm->nDisplay != kOptionType)
            *cancel = true;
    });
    connect(g, &controls::CHxGrid::AfterEdit, this, [this](int row, int col) { OnGridAfterEdit(row, col); });
    connect(g, &controls::CHxGrid::MouseDown, this, [this](Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
        OnGridClick();
    });
    // Scrolling would move the cell away from under the edit, so it ends the edit just as a click
    // does.
    connect(g->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { OnGridClick(); });
    connect(g->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { OnGridClick(); });
    s_current = this;
}

CParmOfflineView::~CParmOfflineView()
{
    // A view created later may have taken the place already, and it must stay registered.
    if (s_current == this)
        s_current = nullptr;
    // Sent after the pointer is cleared, so a host that asks Current for the command states no
    // longer finds this view.
    m_host.CommandStatesChanged();
}

CParmOfflineView *CParmOfflineView::Current()
{
    return s_current;
}

// Null when there is no store, no file is shown, or the store no longer has the path open. Callers
// must test the result every time, because a file can be closed while the view still shows it.
std::shared_ptr<parameters::CParmFileInfo> CParmOfflineView::file() const
{
    parameters::CParmFileStore *store = m_host.FileStore();
    if (!store || m_bNoFile || m_strPath.isEmpty())
        return nullptr;
    return store->FindOpenFile(m_strPath.toStdString());
}

QString CParmOfflineView::Message(const char *key, const char *fallback) const
{
    const QString text = GridHost().LanguageText(QStringLiteral("Message"), QString::fromLatin1(key));
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

QString CParmOfflineView::ValueText(const S_PARA_INFO &p, int value, const S_MSG_SPEC *msg) const
{
    return rules::formatValue(p.nDisplay, value, p.nDecimal, msg);
}

int CParmOfflineView::ShowParmFile(const QString &path, int group)
{
    RefreshHeadersForLanguage();
    // Has to come before the path changes: a pending edit is committed only while its path equals
    // the shown one, so a later call would drop the typed value.
    HideEdit();
    m_bNoFile = path.isEmpty();
    if (m_bNoFile)
        m_strTitle = QStringLiteral("OFF");
    m_strPath = path;
    m_nShownGroup = group;
    // Cleared before the fill, during which MarkRow sets it for any bad row. The user thus gets
    // one message for the whole list instead of one for each row.
    m_bOutOfRange = false;
    FillGrid(group);
    setWindowTitle(m_strTitle);
    if (m_bOutOfRange)
        connections::askUser((Message("ParmFileMsg06", "There are some parameters out of range") + '\n' +
                              Message("ParmFileMsg07", "Check Min, Max Value"))
                                 .toStdString(),
                             PromptButtons::Ok, PromptIcon::Warning);
    m_host.CommandStatesChanged();
    return 0;
}

// Moves the edit's path along with the shown one, so an edit in progress still commits after a
// rename. An empty old name is ignored because it would match a view that has no path.
void CParmOfflineView::FollowRename(const QString &from, const QString &to)
{
    if (m_strPath == from && !from.isEmpty())
        m_strPath = to;
    if (m_strEditPath == from && !from.isEmpty())
        m_strEditPath = to;
}

void CParmOfflineView::FillGrid(int group)
{
    controls::CHxGrid &g = *Grid();
    controls::CHxGrid::HeldUpdates held(g);
    g.SetRows(1);
    if (m_bNoFile) {
        // Hides the whole grid, header included; the path with a file shows it again.
        g.hide();
        return;
    }
    g.show();
    const auto record = file();
    if (!record)
        return;
    const S_PARA_SPEC *spec = record->paraSpec;
    const S_MSG_SPEC *msg = record->msgSpec;
    if (!usableSpec(spec) || !msg)
        return;

    // Any group number outside the file's range lists all groups.
    const bool all = group < 0 || group >= spec->nGroup;
    const bool maker = m_host.MakerGroup();
    std::vector<std::pair<int, const S_PARA_INFO *>> rows;
    const auto addGroup = [&](int pos, bool testGroupAttr) {
        const S_GROUP_INFO &gi = spec->pGroup[pos];
        if (gi.nParam <= 0 || !gi.pParam)
            return;
        // Applies to the full list only. The test for each parameter below gets 0 in place of the
        // group attribute, so a hidden group asked for by number still shows its visible
        // parameters.
        if (testGroupAttr && !maker && (gi.nAttr & parmcore::HiddenBit))
            return;
        for (int i = 0; i < gi.nParam; ++i) {
            const S_PARA_INFO &p = gi.pParam[i];
            // Codes must stay below 100 because values are indexed as group * 100 + code. Code 100
            // of group 2 would give 300, the place of group 3, code 0.
            if (p.nCode >= 0 && p.nCode < 100 && !parmcore::IsHiddenRow(0, p.nAttr, maker))
                rows.emplace_back(pos, &p);
        }
    };
    if (all) {
        for (int pos = 0; pos < spec->nGroup; ++pos)
            addGroup(pos, true);
    } else {
        addGroup(group, false);
    }
    m_strTitle = all ? QStringLiteral("OFF-ALL")
                     : QStringLiteral("OFF-") + rules::fieldText(spec->pGroup[group].szName);
    // The names are written even while the column is hidden, because ParameterOfRow and FindRow
    // identify a row by them.
    g.SetColHidden(ColGroup, !all);
    g.SetRows(static_cast<int>(rows.size()) + 1);
    const QPixmap picture = m_host.CodePicture();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        const S_GROUP_INFO &gi = spec->pGroup[rows[i].first];
        const S_PARA_INFO &p = *rows[i].second;
        g.SetTextMatrix(row, ColGroup, rules::fieldText(gi.szName));
        g.SetTextMatrix(row, ColCode, QString::number(p.nCode));
        if (!picture.isNull())
            g.SetCellPicture(row, ColCode, picture);
        g.SetTextMatrix(row, ColName, rules::fieldText(p.szName));
        g.SetTextMatrix(row, ColDefault, ValueText(p, p.nDefault, msg));
        // Uses the group's own number, not its position in the list: group 3, code 7 gives 307.
        // The product is formed in long long so that a large number cannot overflow before the
        // range check.
        const long long index = static_cast<long long>(gi.nGroupNo) * 100 + p.nCode;
        // An index outside the record's table shows as 0 instead of being read.
        const int value = index >= 0 && index < record->Count()
                              ? record->values[static_cast<std::size_t>(index)].nValue
                              : 0;
        g.SetTextMatrix(row, ColValue, ValueText(p, value, msg));
        g.SetTextMatrix(row, ColUnit, rules::fieldText(p.szUnit));
        // For display type 0 the limits are compared with the signed reading of the stored word,
        // so 65531 is tested as -5.
        MarkRow(row, p.nDisplay == 0 ? parm::ToSigned16(value) : value, p.nMax, p.nMin, p.nAttr);
    }
}

// Colours the whole row red and notes the fact for ShowParmFile if the value is outside its
// limits; otherwise the row gets the normal colour for changed or unchanged. With limits 5 to 50,
// a 0 is red unless the attribute allows zero. The value text must be in the cell already, since
// MarkChangedRow compares it.
void CParmOfflineView::MarkRow(int row, int value, int maximum, int minimum, int attribute)
{
    controls::CHxGrid &g = *Grid();
    const bool zeroAllowed = value == 0 && (attribute & parmcore::ZeroAllowedBit);
    if ((value < minimum || value > maximum) && !zeroAllowed) {
        g.SetCellForeColor(row, ColGroup, row, ColUnit, controls::CHxGrid::colorRef(kRedColorRef));
        m_bOutOfRange = true;
        return;
    }
    MarkChangedRow(row);
}

// Goes from the displayed group name and code back to the parameter. Only the first group with
// that name is searched, and the group number is written only when a parameter is found.
const S_PARA_INFO *CParmOfflineView::ParameterOfRow(const S_PARA_SPEC &spec, int row, int *groupNumber) const
{
    const controls::CHxGrid &g = *Grid();
    if (row < 1 || row >= g.Rows())
        return nullptr;
    const QString name = g.TextMatrix(row, ColGroup);
    bool ok = false;
    const int code = g.TextMatrix(row, ColCode).toInt(&ok);
    // A code cell that holds no number ends the search here, where 0 would otherwise pass for a
    // real code.
    if (!ok)
        return nullptr;
    for (int pos = 0; pos < spec.nGroup; ++pos) {
        const S_GROUP_INFO &gi = spec.pGroup[pos];
        if (rules::fieldText(gi.szName) != name)
            continue;
        for (int i = 0; i < gi.nParam && gi.pParam; ++i) {
            if (gi.pParam[i].nCode == code) {
                *groupNumber = gi.nGroupNo;
                return &gi.pParam[i];
            }
        }
        return nullptr;
    }
    return nullptr;
}

// The reverse of ParameterOfRow. A result of 0 means not shown, which is unambiguous because row 0
// is the header.
int CParmOfflineView::FindRow(const S_PARA_SPEC &spec, int groupNumber, int code) const
{
    const controls::CHxGrid &g = *Grid();
    QString name;
    for (int pos = 0; pos < spec.nGroup; ++pos) {
        if (spec.pGroup[pos].nGroupNo == groupNumber) {
            name = rules::fieldText(spec.pGroup[pos].szName);
            break;
        }
    }
    if (name.isEmpty())
        return 0;
    const QString codeText = QString::number(code);
    for (int row = 1; row < g.Rows(); ++row) {
        if (g.TextMatrix(row, ColGroup) == name && g.TextMatrix(row, ColCode) == codeText)
            return row;
    }
    return 0;
}

void CParmOfflineView::SetupEdit(const S_PARA_INFO &p, int value)
{
    controls::CNumericEdit &e = *m_edit;
    e.SetGroupLength(0);
    const bool hex = p.nDisplay == parm::DisplayHex;
    const bool binary = p.nDisplay == parm::DisplayBinary;
    e.m_bHexMode = hex ? 1 : 0;
    e.m_bBinaryMode = binary ? 1 : 0;
    if (hex || binary) {
        e.SetPositiveFormat(hex ? u"0x1.1" : u"b1.1");
        e.SetNegativeFormat(hex ? u"0x1.1" : u"b1.1");
        // Hexadecimal values have up to 4 digits, which is one 16-bit word. For binary ones
        // nDecimal gives the number of digits instead of decimal places.
        e.SetIntegerDigitLimit(hex ? 4 : std::max(p.nDecimal, 0));
        e.SetFractionDigits(0);
    } else {
        e.SetPositiveFormat(u"1.1");
        // Only the signed 16-bit type shows a minus sign.
        e.SetNegativeFormat(p.nDisplay == parm::DisplaySigned16 ? u"-1.1" : u"1.1");
        e.SetIntegerDigitLimit(parmcore::IntegerDigitLimit(p.nDecimal));
        e.SetFractionDigits(std::max(p.nDecimal, 0));
    }
    // Esc shows the stored value as the edit shows it, so Esc followed by
    // the loss of focus commits nothing.
    const double shown = parmcore::ShownValue(value, p.nDisplay, hex || binary ? 0 : p.nDecimal);
    e.SetValue(shown);
    e.m_dRestoreValue = shown;
}

void CParmOfflineView::OnGridBeforeEdit(int row, int col, bool *cancel)
{
    // Commits an edit still open on another cell before its saved row, parameter and old value are
    // overwritten below.
    HideEdit();
    controls::CHxGrid &g = *Grid();
    if (col != ColValue) {
        *cancel = true;
        return;
    }
    const auto record = file();
    if (!record || !usableSpec(record->paraSpec)) {
        *cancel = true;
        return;
    }
    int groupNo = 0;
    const S_PARA_INFO *p = ParameterOfRow(*record->paraSpec, row, &groupNo);
    const long long index = p ? static_cast<long long>(groupNo) * 100 + p->nCode : -1;
    // Refuses rows without a parameter, values outside the record's table and read-only
    // parameters. Nothing has been saved at this point, so a refusal leaves no half-started edit.
    if (!p || index < 0 || index >= record->Count() || (p->nAttr & parmcore::ReadOnlyBit)) {
        *cancel = true;
        return;
    }
    // Compared with the shown path at commit time, so a value typed for one file cannot land in
    // another.
    m_strEditPath = m_strPath;
    m_nGroupNo = groupNo;
    m_pParm = p;
    m_nEditRow = row;
    // Needed at the end to recognise an unchanged value and to give the record the old value for
    // undo.
    m_nOldValue = record->values[static_cast<std::size_t>(index)].nValue;
    m_bEditing = true;

    if (p->nDisplay == kOptionType) {
        QStringList options;
        // For option parameters nDecimal selects the list of titles in the message specification.
        const int count = parmcore::OptionCount(record->msgSpec, p->nDecimal, p->nMax);
        // Titles are numbered from 0, padded to two places, so entry 3 begins with " 3] ". The
        // position in the list is also the value that gets stored.
        for (int i = 0; i < count; ++i)
            options << QString::asprintf("%2d] ", i) +
                           rightTrimmed(rules::fieldText(record->msgSpec->pMsg[p->nDecimal].pTitle[i]));
        g.SetComboList(options.join(QLatin1Char('|')));
        return;
    }
    // The numeric edit over the cell, in place of the grid's own editor.
    g.SetComboList(QString());
    *cancel = true;
    const QRect cell = g.CellRect(row, col);
    // One pixel is left free on each side so that the cell's grid lines stay visible.
    m_edit->setGeometry(cell.adjusted(1, 1, -1, -1));
    SetupEdit(*p, m_nOldValue);
    m_edit->show();
    m_edit->raise();
    m_edit->setFocus(Qt::OtherFocusReason);
    m_edit->selectAll();
}

void CParmOfflineView::OnGridAfterEdit(int row, int col)
{
    // Numeric edits are turned away here, since they end in OnEditKillFocus.
    if (!m_bEditing || row != m_nEditRow || col != ColValue || !m_pParm || m_pParm->nDisplay != kOptionType)
        return;
    m_bEditing = false;
    controls::CHxGrid &g = *Grid();
    const auto record = m_strEditPath == m_strPath ? file() : nullptr;
    if (!record)
        return;
    const S_PARA_INFO &p = *m_pParm;
    // The list position is the new value. A negative one means nothing was chosen, and the old
    // text is put back.
    const int k = g.ComboIndex();
    if (k < 0) {
        g.SetTextMatrix(row, ColValue, ValueText(p, m_nOldValue, record->msgSpec));
        return;
    }
    // Choosing the same option again also restores the text, and it commits nothing.
    if (k == m_nOldValue) {
        g.SetTextMatrix(row, ColValue, ValueText(p, m_nOldValue, record->msgSpec));
        return;
    }
    record->CommitValue(m_nGroupNo * 100 + p.nCode, k, m_nOldValue);
    g.SetTextMatrix(row, ColValue, rightTrimmed(ValueText(p, k, record->msgSpec)));
    // With all arguments 0 the value lies within its limits, so an option row is never red here
    // and only changed or unchanged counts. The text above has to be set first.
    MarkRow(row, 0, 0, 0, 0);
    m_host.CommandStatesChanged();
}

void CParmOfflineView::OnEditKillFocus()
{
    // The first test makes repeated calls harmless: Return, a click and the loss of focus can all
    // arrive for the same edit.
    if (!m_bEditing || !m_pParm || m_pParm->nDisplay == kOptionType)
        return;
    // Cleared before hiding, because hiding a focused widget sends it a FocusOut, which leads back
    // here through the event filter. The message box below takes the focus as well.
    m_bEditing = false;
    m_edit->hide();
    // The file may have been closed (or another shown) during the edit.
    const auto record = m_strEditPath == m_strPath ? file() : nullptr;
    if (!record)
        return;
    const S_PARA_INFO &p = *m_pParm;
    // Takes both the typed value and the value first shown, so leaving the edit untouched can be
    // told apart from a real change.
    const parmcore::OfflineCommit c =
        parmcore::CommitTypedValue(m_edit->GetValue(), m_edit->m_dRestoreValue, entryOf(p), m_nOldValue);
    if (c.kind == parmcore::CommitKind::Unchanged)
        return;
    // A refused value changes neither record nor cell. The message names the parameter with its
    // limits, formatted like the cells.
    if (c.kind == parmcore::CommitKind::Refused) {
        const QString text = Message("ParmFileMsg08", "Parameter") + " : " + rules::fieldText(p.szName2) +
                             " \n" + Message("ParmFileMsg09", "Max") + " : " +
                             ValueText(p, p.nMax, record->msgSpec) + " \n" +
                             Message("ParmFileMsg10", "Min") + " : " + ValueText(p, p.nMin, record->msgSpec) +
                             "\n" + Message("ParmFileMsg11", "Put a value between range");
        connections::askUser(text.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    Grid()->SetTextMatrix(m_nEditRow, ColValue, ValueText(p, c.stored, record->msgSpec));
    MarkRow(m_nEditRow, p.nDisplay == 0 ? parm::ToSigned16(c.stored) : c.stored, p.nMax, p.nMin, p.nAttr);
    record->CommitValue(m_nGroupNo * 100 + p.nCode, c.stored, m_nOldValue);
    m_host.CommandStatesChanged();
}

// Commits a numeric edit that is still open rather than discarding it. An option edit is left to
// the grid's own editor.
void CParmOfflineView::HideEdit()
{
    if (m_bEditing && m_pParm && m_pParm->nDisplay != kOptionType)
        OnEditKillFocus();
    m_edit->hide();
}

void CParmOfflineView::OnGridClick()
{
    HideEdit();
    if (m_bNoFile)
        Grid()->hide();
}

bool CParmOfflineView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusOut) {
            OnEditKillFocus();
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Commits and returns the focus to the grid. The key is consumed, so Tab does not also
            // move the focus on.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
                OnEditKillFocus();
                Grid()->setFocus();
                return true;
            }
            if (key == Qt::Key_Escape) {
                // The edit puts its restore value back, then the edit ends.
                m_edit->SetValue(m_edit->m_dRestoreValue);
                // Runs the normal ending with the restored value, so Esc needs no cancel path of
                // its own.
                OnEditKillFocus();
                Grid()->setFocus();
                return true;
            }
        }
    } else if (watched == Grid()->viewport() && event->type() == QEvent::MouseButtonPress) {
        // Ends the edit but lets the click through, so the grid still selects the cell.
        if (m_bEditing && m_edit->isVisible())
            OnEditKillFocus();
    }
    return CParmGridView::eventFilter(watched, event);
}

void CParmOfflineView::ApplyDo(bool undo)
{
    // An edit still open is committed first and so becomes the latest change, which an undo then
    // takes back.
    HideEdit();
    const auto record = file();
    if (!record)
        return;
    // The record has been changed once this returns a value; what follows only brings the grid
    // into line.
    const std::optional<parameters::CParmDo> applied = undo ? record->Undo() : record->Redo();
    if (applied && usableSpec(record->paraSpec)) {
        const int value = undo ? applied->oldValue : applied->newValue;
        // Splits the index that the commits built as group * 100 + code: 307 gives group 3, code
        // 7.
        const int groupNo = applied->parmIndex / 100;
        const int code = applied->parmIndex % 100;
        // A row shows the entry only while its group is shown.
        if (const int row = FindRow(*record->paraSpec, groupNo, code); row > 0) {
            int g = 0;
            if (const S_PARA_INFO *p = ParameterOfRow(*record->paraSpec, row, &g)) {
                Grid()->SetTextMatrix(row, ColValue, ValueText(*p, value, record->msgSpec));
                // Colours the row by the same rules as the two commit paths, so an undone value
                // looks like an entered one.
                if (p->nDisplay == kOptionType)
                    MarkRow(row, 0, 0, 0, 0);
                else
                    MarkRow(row, p->nDisplay == 0 ? parm::ToSigned16(value) : value, p->nMax, p->nMin,
                            p->nAttr);
                // Scrolls to the row, so the user sees what the undo or redo changed.
                Grid()->ShowCell(row, ColValue);
            }
        }
    }
    m_host.CommandStatesChanged();
}

void CParmOfflineView::OnUndo()
{
    ApplyDo(true);
}

void CParmOfflineView::OnRedo()
{
    ApplyDo(false);
}

// Also 0 when no file is shown or the shown one has been closed.
int CParmOfflineView::CanUndo() const
{
    const auto record = file();
    return record && record->CanUndo() ? 1 : 0;
}

int CParmOfflineView::CanRedo() const
{
    const auto record = file();
    return record && record->CanRedo() ? 1 : 0;
}

} // namespace corvane::parmviews
