/*
 * Keeps a table whose rows carry records (a user value, colours, read-only flags, editors) keyed
 * by an id stored in the row's column 0 item, so a record follows its row through sorting and
 * removal. A header click leads to SortByColumn, which merge-sorts row numbers through
 * SortCallback and then moves the items in one pass. BeginEdit picks an editor from the list,
 * column, row or cell settings, lays it over the cell and watches the application until EndEdit
 * closes it and may write the text back. Owner callbacks run in the middle of sorts and edits and
 * may change the table, so rows are looked up again by id afterwards. Tab walks the cells, opening
 * the next one that accepts an edit.
 */
#include "corvane/controls/ListCtrlEx.h"

#include "corvane/text.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <set>

namespace corvane::controls {

namespace {
// Used on column 0 items only. A row whose item holds no id reads as 0, which the code takes as
// "no record".
constexpr int kIdRole = Qt::UserRole;

// Compares instead of subtracting, so distant values cannot overflow: signOf(3, 7) is (7 < 3) - (3
// < 7) = -1.
template <typename T>
int signOf(T a, T b)
{
    return (b < a) - (a < b);
}

int signOf(int value)
{
    return signOf(value, 0);
}

// Draws a cell in the colours its records give.
class CellDelegate : public QStyledItemDelegate
{
public:
    explicit CellDelegate(CListCtrlEx *list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base fills the style first, so a cell without record colours keeps the view's normal
        // look and the record's colours overwrite the rest.
        QStyledItemDelegate::initStyleOption(option, index);
        const CListCtrlEx::CellColours colours = m_list->GetCellColours(index.row(), index.column());
        if (!colours.fromRecord)
            return;
        option->backgroundBrush = colours.background;
        option->palette.setColor(QPalette::Text, colours.text);
    }

private:
    CListCtrlEx *m_list;
};

// A merge sort by `less` that stays inside the range whatever the comparison
// answers (an owner's compare function need not be a consistent order).
template <typename Less>
void mergeSort(std::vector<int> &v, Less less)
{
    // Works bottom-up: runs of 1, 2, 4 and so on are merged in pairs. With n = 5 the widths are 1,
    // 2 and 4.
    const std::size_t n = v.size();
    std::vector<int> buf(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            // Both bounds are cut to n for a short tail. With n = 5, width = 2 and lo = 4, mid and
            // hi are both 5, so the last element is just copied.
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t k = lo;
            // The right element goes first only when it is strictly less, so equal rows keep their
            // present order and a comparison that gives 0 throughout moves nothing.
            while (i < mid && j < hi)
                buf[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
            while (i < mid)
                buf[k++] = v[i++];
            while (j < hi)
                buf[k++] = v[j++];
        }
        // Each pass leaves its result in v, and buf becomes scratch space for the next one.
        v.swap(buf);
    }
}

int compareText(const QString &a, const QString &b, Qt::CaseSensitivity cs)
{
    return signOf(QString::compare(a, b, cs));
}

// Integers compare by value only when both are non-zero, differ and are
// written exactly as their values print.
int compareIntegerText(const QString &a, const QString &b, Qt::CaseSensitivity cs)
{
    // "9" against "10" gives -1 by value, where plain text order would give 1. The length test
    // sends a number with extra characters, such as leading zeros, to the text comparison.
    const std::string sa = a.toStdString();
    const std::string sb = b.toStdString();
    const int va = text::parseIntPrefix(sa);
    const int vb = text::parseIntPrefix(sb);
    if (va != 0 && vb != 0 && va != vb && sa.size() == text::formatInt(va).size() &&
        sb.size() == text::formatInt(vb).size())
        return signOf(va, vb);
    return compareText(a, b, cs);
}

// A date and time in the user's locale (short date and time, then short
// date); invalid when the text is neither.
QDateTime parseLocaleDate(const QString &text)
{
    const QLocale locale = QLocale::system();
    QDateTime dt = locale.toDateTime(text, QLocale::ShortFormat);
    if (!dt.isValid()) {
        // A bare date counts as midnight, so it sorts before a later time on the same day.
        const QDate d = locale.toDate(text, QLocale::ShortFormat);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

int compareDates(const QString &a, const QString &b)
{
    // Two empty texts are two null dates: equal.
    if (a.trimmed().isEmpty() && b.trimmed().isEmpty())
        return 0;
    const QDateTime da = parseLocaleDate(a);
    const QDateTime db = parseLocaleDate(b);
    // The result is 1 whichever side fails to parse, so swapping the arguments does not swap the
    // sign here.
    if (!da.isValid() || !db.isValid())
        return 1;
    if (da == db)
        return 0;
    return da < db ? -1 : 1;
}
} // namespace

CListCtrlEx::CListCtrlEx(QWidget *parent)
    : QTableWidget(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt's own editors stay off; edits open through BeginEdit only.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(true);
    verticalHeader()->hide();
    setWordWrap(false);
    // Read once here. GetCellColours falls back to these where a record gives no colour.
    m_defaultBackground = palette().color(QPalette::Base);
    m_defaultText = palette().color(QPalette::Text);
    setItemDelegate(new CellDelegate(this));
    // This signal comes from the list, so a QSignalBlocker on the list silences it. The row
    // signals below come from the model and still arrive while the list is blocked.
    connect(this, &QTableWidget::itemChanged, this, &CListCtrlEx::OnItemChanged);
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &CListCtrlEx::OnRowsAboutToBeRemoved);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &CListCtrlEx::OnRowsRemoved);
    ConnectHeader();
}

CListCtrlEx::~CListCtrlEx()
{
    // The model outlives this part of the list: no row signal reaches it.
    disconnect(model(), nullptr, this, nullptr);
    Unwatch();
    // An edit still open is dropped rather than ended, so its end callback does not run during
    // destruction.
    m_edit.reset();
}

// ---- Header and columns ---------------------------------------------------

bool CListCtrlEx::InitHeader(const QImage &checkBoxes)
{
    // A second call succeeds without doing anything; its image is not used.
    if (m_headerInit)
        return true;
    m_headerInit = true;
    m_header = new CCheckHeadCtrl(this);
    m_header->SetImages(checkBoxes);
    // Keep the section sizes the plain header had.
    QList<int> widths;
    for (int c = 0; c < columnCount(); ++c)
        widths.push_back(columnWidth(c));
    // The view deletes its old header here, and the click connection goes with it, so
    // ConnectHeader has to run again for the new one.
    setHorizontalHeader(m_header);
    for (int c = 0; c < widths.size(); ++c)
        setColumnWidth(c, widths[c]);
    connect(m_header, &CCheckHeadCtrl::checkAllClicked, this, &CListCtrlEx::OnCheckAll);
    ConnectHeader();
    // The new header knows neither the current sort nor the check states, so both are pushed to
    // it.
    ShowSortArrow();
    OnItemChanged(nullptr);
    return true;
}

void CListCtrlEx::ConnectHeader()
{
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CListCtrlEx::OnSectionClicked);
}

void CListCtrlEx::OnSectionClicked(int section)
{
    // Section 0 of the check-box header is the box: it checks, not sorts.
    if (!(m_headerInit && section == 0))
        SortByColumn(section, true);
    // The header moves its indicator on any click; it shows the list's sort.
    ShowSortArrow();
}

int CListCtrlEx::GetColumnCount() const
{
    return columnCount();
}

bool CListCtrlEx::DeleteAllColumns()
{
    // The remaining columns shift left after each removal, so the next one to go is again column
    // 0.
    while (columnCount() > 0)
        removeColumn(0);
    return columnCount() == 0;
}

// Returns the position really used: asking for 9 in a list of three columns inserts at 3. The
// heading's alignment is what Cell later gives to new items in the column.
int CListCtrlEx::InsertColumn(int column, const QString &heading, Qt::Alignment align, int width)
{
    column = std::clamp(column, 0, columnCount());
    insertColumn(column);
    auto *h = new QTableWidgetItem(heading);
    h->setTextAlignment(align | Qt::AlignVCenter);
    setHorizontalHeaderItem(column, h);
    setColumnWidth(column, width);
    return column;
}

// ---- Rows and their records -----------------------------------------------

quint64 CListCtrlEx::IdOfRow(int item) const
{
    // Gives 0 for a row out of range, a row without a column 0 item and a row that has no id yet.
    const QTableWidgetItem *c = item >= 0 && item < rowCount() ? this->item(item, 0) : nullptr;
    return c ? c->data(kIdRole).toULongLong() : 0;
}

int CListCtrlEx::RowOfId(quint64 id) const
{
    // Rows without a record all read as 0, so searching for 0 would match an unrelated row.
    if (id == 0)
        return -1;
    for (int r = 0; r < rowCount(); ++r)
        if (IdOfRow(r) == id)
            return r;
    return -1;
}

// The map holds records through unique_ptr, so the pointer stays good while other rows gain
// records, until this row's record is erased.
CListCtrlEx::ItemData *CListCtrlEx::Record(int item) const
{
    const auto it = m_items.find(IdOfRow(item));
    return it == m_items.end() ? nullptr : it->second.get();
}

// Gives null only when the row has no column 0 cell to hold the id. Storing the id changes that
// item and raises itemChanged, which is why setters such as SetItemColours block signals first.
CListCtrlEx::ItemData *CListCtrlEx::EnsureRecord(int item)
{
    if (ItemData *d = Record(item))
        return d;
    QTableWidgetItem *first = Cell(item, 0, true);
    if (!first)
        return nullptr;
    const quint64 id = m_nextId++;
    first->setData(kIdRole, id);
    return (m_items[id] = std::make_unique<ItemData>()).get();
}

// The number is not checked against the column count, so settings can be made before the column is
// inserted.
CListCtrlEx::ColumnInfo &CListCtrlEx::EnsureColumn(int column)
{
    ColumnInfo &info = m_columns[column];
    info.column = column;
    return info;
}

// The pointer leads into the row's list of cells. Do not keep it across CellRecord, which may add
// to that list.
CListCtrlEx::CellInfo *CListCtrlEx::FindCell(int item, int subItem) const
{
    ItemData *d = Record(item);
    if (!d)
        return nullptr;
    for (CellInfo &c : d->cells)
        if (c.subItem == subItem)
            return &c;
    return nullptr;
}

QTableWidgetItem *CListCtrlEx::Cell(int item, int subItem, bool create)
{
    if (item < 0 || item >= rowCount() || subItem < 0 || subItem >= columnCount())
        return nullptr;
    QTableWidgetItem *c = this->item(item, subItem);
    if (!c && create) {
        c = new QTableWidgetItem;
        // Without the editable flag Qt opens no editor of its own on the cell.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Qt draws a check box only for an item that holds a check state, so column 0 gets one
        // from the start.
        if (subItem == 0) {
            flags |= Qt::ItemIsUserCheckable;
            c->setCheckState(Qt::Unchecked);
        }
        c->setFlags(flags);
        const QTableWidgetItem *h = horizontalHeaderItem(subItem);
        c->setTextAlignment(h ? Qt::Alignment(h->textAlignment()) : Qt::AlignLeft | Qt::AlignVCenter);
        setItem(item, subItem, c);
    }
    return c;
}

// Signals stay blocked while the row is half built. The header box is then brought up to date by a
// direct call, which the blocker does not affect.
int CListCtrlEx::InsertItemWithData(int index, const QString &text)
{
    index = std::clamp(index, 0, rowCount());
    const QSignalBlocker block(this);
    insertRow(index);
    for (int c = 0; c < columnCount(); ++c)
        Cell(index, c, true);
    if (QTableWidgetItem *c = Cell(index, 0, true))
        c->setText(text);
    // Besides setting the value, this creates the record and so gives the new row its id.
    SetItemUserValue(index, 0);
    OnItemChanged(nullptr);
    return index;
}

bool CListCtrlEx::SetItemUserValue(int item, int value)
{
    const QSignalBlocker block(this);
    ItemData *d = EnsureRecord(item);
    if (!d)
        return false;
    d->userValue = value;
    return true;
}

// A row without a record gives 0, which cannot be told from a stored 0.
int CListCtrlEx::GetItemUserValue(int item) const
{
    const ItemData *d = Record(item);
    return d ? d->userValue : 0;
}

bool CListCtrlEx::DeleteAllItems()
{
    // With the records gone, the removal handler finds nothing more to erase. If an edit is open,
    // OnRowsRemoved queues its cancel.
    m_items.clear();
    setRowCount(0);
    OnItemChanged(nullptr);
    return true;
}

bool CListCtrlEx::DeleteItemWithData(int item)
{
    if (item < 0 || item >= rowCount())
        return false;
    removeRow(item); // the row's record goes in OnRowsAboutToBeRemoved
    OnItemChanged(nullptr);
    return true;
}

void CListCtrlEx::DeleteSelectedItems()
{
    // The selection has one index per cell; the set reduces it to one entry per row, in order.
    std::set<int> rows;
    for (const QModelIndex &index : selectedIndexes())
        rows.insert(index.row());
    // Last to first, so the rows still to go keep their indices.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        DeleteItemWithData(*it);
}

// This has to happen before the removal, because the id lives in the row's item and cannot be read
// once the item is gone.
void CListCtrlEx::OnRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    for (int r = first; r <= last; ++r)
        m_items.erase(IdOfRow(r));
}

void CListCtrlEx::OnRowsRemoved()
{
    // The edited row went: the edit ends as a cancel. Queued, so the end
    // callback does not run inside the model's removal; the id check keeps
    // it from ending a later edit.
    if (!m_edit || m_ending || RowOfId(m_editId) >= 0)
        return;
    const quint64 id = m_editId;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (m_edit && m_editId == id)
                EndEdit(0);
        },
        Qt::QueuedConnection);
}

QString CListCtrlEx::GetItemText(int item, int subItem) const
{
    const QTableWidgetItem *c =
        item >= 0 && item < rowCount() && subItem >= 0 && subItem < columnCount() ? this->item(item, subItem) : nullptr;
    return c ? c->text() : QString();
}

bool CListCtrlEx::SetItemText(int item, int subItem, const QString &text)
{
    QTableWidgetItem *c = Cell(item, subItem, true);
    if (!c)
        return false;
    c->setText(text);
    return true;
}

// A row without a column 0 item counts as unchecked.
bool CListCtrlEx::GetCheck(int item) const
{
    const QTableWidgetItem *c = item >= 0 && item < rowCount() && columnCount() > 0 ? this->item(item, 0) : nullptr;
    return c && c->checkState() == Qt::Checked;
}

bool CListCtrlEx::SetCheck(int item, bool checked)
{
    QTableWidgetItem *c = Cell(item, 0, true);
    if (!c)
        return false;
    c->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return true;
}

// A null item means "work it out again", whatever changed; a change outside column 0 cannot affect
// the box.
void CListCtrlEx::OnItemChanged(QTableWidgetItem *item)
{
    if (!m_headerInit || (item && item->column() != 0))
        return;
    // An empty list counts as fully checked. The loop stops at the first unchecked row.
    bool all = true;
    for (int r = 0; r < rowCount() && all; ++r)
        all = GetCheck(r);
    m_header->SetImage(all ? 2 : 1);
}

void CListCtrlEx::OnCheckAll(bool checked)
{
    {
        // Otherwise each row would trigger its own scan of the list through OnItemChanged; one
        // call afterwards is enough.
        const QSignalBlocker block(this);
        for (int r = 0; r < rowCount(); ++r)
            SetCheck(r, checked);
    }
    viewport()->update();
    OnItemChanged(nullptr);
}

// Only lParam decides the state. The notice goes out last, so receivers already see the new
// checks.
void CListCtrlEx::CheckAllItems(quintptr wParam, qintptr lParam)
{
    OnCheckAll(lParam != 0);
    emit checkAllNotice(wParam, lParam);
}

// ---- Record settings --------------------------------------------------------

void CListCtrlEx::SetColumnSort(int column, int flags, int type)
{
    ColumnInfo &info = EnsureColumn(column);
    info.sortFlags = flags;
    info.sortType = type;
    // Only the arrow follows at once; the rows keep their order until the next SortByColumn.
    if (column == m_sortColumn)
        ShowSortArrow();
}

// Used by sorts only while the list has no compare function of its own. After SortCallback has
// taken a column's function, SetCompareFunction is the way to change the one in use.
void CListCtrlEx::SetColumnCompare(int column, ListCompare compare)
{
    EnsureColumn(column).compare = std::move(compare);
}

void CListCtrlEx::SetCompareFunction(ListCompare compare, int param)
{
    m_compare = std::move(compare);
    m_compareParam = param;
}

// An invalid colour means that this level sets none, and GetCellColours then looks further.
void CListCtrlEx::SetColumnColours(int column, const QColor &background, const QColor &text)
{
    ColumnInfo &info = EnsureColumn(column);
    info.background = background;
    info.text = text;
    viewport()->update();
}

bool CListCtrlEx::SetItemColours(int item, const QColor &background, const QColor &text)
{
    const QSignalBlocker block(this);
    ItemData *d = EnsureRecord(item);
    if (!d)
        return false;
    d->background = background;
    d->text = text;
    viewport()->update();
    return true;
}

bool CListCtrlEx::SetCellColours(int item, int subItem, const QColor &background, const QColor &text)
{
    CellInfo *c = CellRecord(item, subItem);
    if (!c)
        return false;
    c->background = background;
    c->text = text;
    viewport()->update();
    return true;
}

void CListCtrlEx::SetColumnReadOnly(int column, bool readOnly)
{
    EnsureColumn(column).edit.readOnly = readOnly;
}

bool CListCtrlEx::SetItemReadOnly(int item, bool readOnly)
{
    const QSignalBlocker block(this);
    ItemData *d = EnsureRecord(item);
    if (!d)
        return false;
    d->edit.readOnly = readOnly;
    return true;
}

bool CListCtrlEx::SetCellReadOnly(int item, int subItem, bool readOnly)
{
    CellInfo *c = CellRecord(item, subItem);
    if (!c)
        return false;
    c->edit.readOnly = readOnly;
    return true;
}

// Creates the row's record as well when needed, and gives null for a cell outside the table. The
// pointer is meant for immediate use, since a later call for the same row may add another cell.
CListCtrlEx::CellInfo *CListCtrlEx::CellRecord(int item, int subItem)
{
    if (subItem < 0 || subItem >= columnCount())
        return nullptr;
    if (CellInfo *c = FindCell(item, subItem))
        return c;
    const QSignalBlocker block(this);
    ItemData *d = EnsureRecord(item);
    if (!d)
        return nullptr;
    CellInfo &c = d->cells.emplace_back();
    c.subItem = subItem;
    return &c;
}

// The first of cell, row and column with a valid colour decides both colours; levels are not
// mixed. A cell with only a red text, in a row with a yellow background, is drawn red on the
// default background.
CListCtrlEx::CellColours CListCtrlEx::GetCellColours(int item, int subItem) const
{
    CellColours out{m_defaultBackground, m_defaultText, false};
    auto take = [&out](const QColor &background, const QColor &text) {
        out.fromRecord = background.isValid() || text.isValid();
        if (background.isValid())
            out.background = background;
        if (text.isValid())
            out.text = text;
    };
    const ItemData *d = Record(item);
    const CellInfo *c = FindCell(item, subItem);
    const auto col = m_columns.find(subItem);
    if (c && (c->background.isValid() || c->text.isValid()))
        take(c->background, c->text);
    else if (d && (d->background.isValid() || d->text.isValid()))
        take(d->background, d->text);
    else if (col != m_columns.end())
        take(col->second.background, col->second.text);
    return out;
}

// ---- Sorting ------------------------------------------------------------------

int CListCtrlEx::CompareCells(const QString &first, const QString &second, int sortType)
{
    // An unknown type compares as case-sensitive text. For "10" and "9", kSortInteger gives 1
    // while text order gives -1.
    switch (sortType) {
    case kSortNone:
        return 0;
    case kSortInteger:
        return signOf(text::parseIntPrefix(first.toStdString()), text::parseIntPrefix(second.toStdString()));
    case kSortDouble:
        return signOf(text::parseDoublePrefix(first.toStdString()), text::parseDoublePrefix(second.toStdString()));
    case kSortIntegerText:
        return compareIntegerText(first, second, Qt::CaseSensitive);
    case kSortTextNoCase:
        return compareText(first, second, Qt::CaseInsensitive);
    case kSortIntegerTextNoCase:
        return compareIntegerText(first, second, Qt::CaseInsensitive);
    case kSortDate:
        return compareDates(first, second);
    default:
        return compareText(first, second, Qt::CaseSensitive);
    }
}

// Gives 0, so rows keep their order, when the sort column no longer exists or has no settings.
int CListCtrlEx::CompareCells(int row1, int row2) const
{
    const auto col = m_columns.find(m_sortColumn);
    if (m_sortColumn < 0 || m_sortColumn >= columnCount() || col == m_columns.end())
        return 0;
    return CompareCells(GetItemText(row1, m_sortColumn), GetItemText(row2, m_sortColumn), col->second.sortType);
}

int CListCtrlEx::SortCallback(int row1, int row2)
{
    const auto col = m_columns.find(m_sortColumn);
    const ColumnInfo *info = col == m_columns.end() ? nullptr : &col->second;
    // The sign stays 0 when the column has no direction, which makes all rows equal. Ascending
    // wins if both directions are set.
    int sign = 0;
    if (info && (info->sortFlags & kSortAscending))
        sign = 1;
    else if (info && (info->sortFlags & kSortDescending))
        sign = -1;
    // A column's compare function, once taken, stays the list's.
    if (!m_compare && info && info->compare)
        m_compare = info->compare;
    if (m_compare) {
        const ListCompare compare = m_compare; // it may replace itself
        const int result = compare(GetItemUserValue(row1), GetItemUserValue(row2),
                                   m_compareParam != 0 ? m_compareParam : m_sortColumn);
        // Without a parameter the function's answer decides, and signOf cuts it to -1, 0 or 1: a
        // result of -5 in descending order becomes -1 * -1 = 1, so row1 goes after row2. With a
        // parameter the function still runs, but the order comes from the cell texts below.
        if (m_compareParam == 0)
            return signOf(result) * sign;
    }
    // The rows are checked after the compare function has run, because it may have removed some.
    if (sign == 0 || row1 < 0 || row1 >= rowCount() || row2 < 0 || row2 >= rowCount())
        return 0;
    return CompareCells(row1, row2) * sign;
}

bool CListCtrlEx::SortByColumn(int column, bool toggle)
{
    const auto col = m_columns.find(column);
    if (col == m_columns.end())
        return false;
    int &flags = col->second.sortFlags;
    constexpr int direction = kSortAscending | kSortDescending;
    // A column without sort flags leaves m_sortColumn alone, so the arrow stays on the column
    // sorted before.
    if (!(flags & (direction | kSortToggle)))
        return false;
    // A column with only kSortToggle starts as descending and is then flipped, so its first click
    // sorts ascending and the second descending. With toggle false a direction already set is
    // kept.
    if (flags & kSortToggle) {
        if (!(flags & direction))
            flags |= kSortDescending;
        if (toggle)
            flags = (flags & ~direction) | ((flags & kSortAscending) ? kSortDescending : kSortAscending);
    }
    // Must be set before the sort, because SortCallback and CompareCells read the column from
    // here.
    m_sortColumn = column;

    const int rows = rowCount();
    const int cols = columnCount();
    std::vector<int> order(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        order[static_cast<std::size_t>(r)] = r;
    // Only row numbers are sorted and the items stay in place, so the compare function can use
    // those numbers to read the table. Afterwards order[r] is the old row that belongs at r.
    mergeSort(order, [this](int a, int b) { return SortCallback(a, b) < 0; });
    // A compare function that changed the table leaves the rows as they are.
    bool moved = false;
    for (int r = 0; r < rows && !moved; ++r)
        moved = order[static_cast<std::size_t>(r)] != r;
    if (moved && rowCount() == rows && columnCount() == cols) {
        // Selection is remembered by id, since row numbers mean something else after the move.
        std::set<quint64> selected;
        for (const QModelIndex &index : selectedIndexes())
            selected.insert(IdOfRow(index.row()));
        const QSignalBlocker block(this);
        // All items are taken out before any is put back, because setItem deletes an item still
        // sitting in the target cell.
        std::vector<QTableWidgetItem *> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                cells[static_cast<std::size_t>(r * cols + c)] = takeItem(r, c);
        // With 3 columns and order[0] = 2, row 0 column 1 receives cells[2 * 3 + 1], which is
        // cells[7]. The id moves with the column 0 item, so the records need no change.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                setItem(r, c, cells[static_cast<std::size_t>(order[static_cast<std::size_t>(r)] * cols + c)]);
        clearSelection();
        for (int r = 0; r < rows; ++r)
            if (selected.count(IdOfRow(r)))
                selectionModel()->select(model()->index(r, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    ShowSortArrow();
    return true;
}

// A toggle column that has no direction yet is drawn as descending, the same start value that
// SortByColumn gives it.
void CListCtrlEx::ShowSortArrow()
{
    QHeaderView *header = horizontalHeader();
    const auto col = m_columns.find(m_sortColumn);
    if (m_sortColumn < 0 || m_sortColumn >= columnCount() || col == m_columns.end() ||
        !(col->second.sortFlags & (kSortAscending | kSortDescending | kSortToggle))) {
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(m_sortColumn, (col->second.sortFlags & kSortAscending) ? Qt::AscendingOrder
                                                                                     : Qt::DescendingOrder);
}

// ---- Editing --------------------------------------------------------------

void CListCtrlEx::SetColumnEditor(int column, ListBeginEdit begin, ListEndEdit end, QWidget *editor)
{
    ColumnInfo &info = EnsureColumn(column);
    info.edit.begin = std::move(begin);
    info.edit.end = std::move(end);
    info.edit.editor = editor;
    // While an edit is open the widget may be the one in use, so it is not hidden then.
    if (editor && !m_watched)
        editor->hide();
}

// Found by id, so it gives the row's present position even after a sort, and -1 when no edit is
// open or the row is gone.
int CListCtrlEx::EditItem() const
{
    return m_edit ? RowOfId(m_editId) : -1;
}

// The rectangle is read after the scroll, as scrolling moves the cell. It is in viewport
// coordinates, and its right side is held 4 pixels inside the viewport's width.
bool CListCtrlEx::EnsureCellVisible(int item, int subItem, QRect *rect)
{
    const QModelIndex index = model()->index(item, subItem);
    if (!index.isValid())
        return false;
    scrollTo(index);
    if (rect) {
        QRect r = visualRect(index);
        r.setRight(std::min(r.right(), viewport()->width() - 4));
        *rect = r;
    }
    return true;
}

bool CListCtrlEx::BeginEdit(int item, int subItem)
{
    // No edit opens from inside the end of another (an end callback).
    if (m_ending)
        return false;
    // Ending the open edit may change the table: find the row again.
    const quint64 id = IdOfRow(item);
    EndEdit(1);
    if (id != 0)
        item = RowOfId(id);
    if (item < 0 || item >= rowCount() || subItem < 0 || subItem >= columnCount())
        return false;

    // Settings and records are looked up only now, since the end callback above may have changed
    // them.
    const auto col = m_columns.find(subItem);
    const ColumnInfo *column = col == m_columns.end() ? nullptr : &col->second;
    ItemData *data = Record(item);
    const bool columnReadOnly = column && column->edit.readOnly;
    const bool itemReadOnly = data && data->edit.readOnly;
    const CellInfo *cell = FindCell(item, subItem);
    // Read-only at any level prevents the edit. For a cell with its own record, the row and column
    // flags are tested further down, after the cell has been scrolled into view.
    if (cell ? cell->edit.readOnly : (columnReadOnly || itemReadOnly))
        return false;

    QRect rect;
    EnsureCellVisible(item, subItem, &rect);

    // The narrowest level with an editor wins: list, then column, then row, then cell.
    EditRecord chosen = m_ownEdit;
    if (column && !columnReadOnly && column->edit.HasCellEditor())
        chosen = column->edit;
    if (data && !columnReadOnly && !itemReadOnly && data->edit.HasCellEditor())
        chosen = data->edit;
    if (cell) {
        if (columnReadOnly || itemReadOnly || cell->edit.readOnly)
            return false;
        if (cell->edit.HasCellEditor())
            chosen = cell->edit;
    }
    if (!chosen.HasCellEditor() || chosen.readOnly)
        return false;

    m_edit = chosen;
    // A row without a record gets its id here, so that the edit can find it again if rows move.
    EnsureRecord(item);
    m_editId = IdOfRow(item);
    m_editSubItem = subItem;
    // Tab continues from this cell.
    m_cursorItem = item;
    m_cursorSubItem = subItem;
    QString text = GetItemText(item, subItem);
    if (m_edit->begin) {
        // A copy: the callback may end this edit or replace the column's editor.
        const ListBeginEdit begin = m_edit->begin;
        QWidget *editor = m_edit->editor;
        begin(editor, item, subItem, &text, GetItemUserValue(item), this, 1);
        // The callback ended the edit itself, so there is nothing left to open.
        if (!m_edit)
            return false;
        if (m_editId != IdOfRow(item)) { // the callback removed the row
            m_edit.reset();
            m_editId = 0;
            return false;
        }
        m_edit->editor = editor;
    }
    QWidget *editor = m_edit->editor;
    // With no widget to show, the edit is dropped without calling its end callback.
    if (!editor) {
        m_edit.reset();
        return false;
    }
    clearSelection();
    // With a begin callback, filling the editor is the callback's work; the text is loaded here
    // only when there is none.
    if (!m_edit->begin) {
        if (auto *e = qobject_cast<QLineEdit *>(editor))
            e->setText(text);
        else if (auto *cb = qobject_cast<QComboBox *>(editor); cb && cb->isEditable())
            cb->setEditText(text);
        else
            editor->setProperty("text", text);
    }
    // The rectangle is relative to the viewport, so the editor must be its child. Changing the
    // parent hides a widget, so this has to come before show.
    if (editor->parentWidget() != viewport())
        editor->setParent(viewport());
    editor->setGeometry(rect);
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
    Watch(editor);
    return true;
}

// A commit of 0 discards the text, any other value writes it, and -1 also sorts by the edited
// column. An end callback has the last word: called with 1, it can return 0 and nothing is
// written.
void CListCtrlEx::EndEdit(int commit)
{
    if (m_ending || !m_edit)
        return;
    // Blocks a second end, and any BeginEdit, while the callback or the closing sort is running.
    m_ending = true;
    const bool watching = !m_watched.isNull();
    // Watching stops first, so that hiding the editor and moving the focus are not taken as the
    // user leaving it.
    Unwatch();
    QWidget *editor = m_edit->editor;
    if (watching && editor) {
        // The list takes the focus only from the editor. If the user has already gone to another
        // widget, the focus stays there.
        if (editor->isAncestorOf(QApplication::focusWidget()) || editor->hasFocus())
            setFocus(Qt::OtherFocusReason);
        editor->hide();
    }
    const int item = RowOfId(m_editId);
    QString text;
    int userValue = 0;
    if (item >= 0) {
        text = GetItemText(item, m_editSubItem);
        userValue = GetItemUserValue(item);
    } else {
        commit = 0;
    }
    // An end callback starts with the cell's old text and must put the new text there itself.
    // Without one, the text is read from the editor.
    if (m_edit->end) {
        const ListEndEdit end = m_edit->end; // a copy: the callback may replace the column's
        commit = end(editor, item, m_editSubItem, &text, userValue, this, commit);
    } else if (editor) {
        text = EditorText(editor);
    }
    // The row is looked up again because the callback may have removed or moved it; in either case
    // nothing is written.
    if (commit != 0 && item >= 0 && item == RowOfId(m_editId))
        SetItemText(item, m_editSubItem, text);
    const int subItem = m_editSubItem;
    m_edit.reset();
    m_editId = 0;
    // The direction is kept, not toggled. m_ending is still set, so a compare function cannot open
    // an edit during this sort.
    if (commit == -1)
        SortByColumn(subItem, false);
    m_ending = false;
}

// OnFocusChanged calls this by name, so renaming it or changing its argument fails only at run
// time.
void CListCtrlEx::PostEndEdit(int commit)
{
    EndEdit(commit);
}

// Date and time editors are covered by the spin box case, since they derive from QAbstractSpinBox.
// Other widgets use the "text" property, the same one BeginEdit sets.
QString CListCtrlEx::EditorText(QWidget *editor)
{
    if (auto *e = qobject_cast<QLineEdit *>(editor))
        return e->text();
    if (auto *cb = qobject_cast<QComboBox *>(editor))
        return cb->currentText();
    if (auto *sb = qobject_cast<QAbstractSpinBox *>(editor))
        return sb->text();
    return editor->property("text").toString();
}

// ---- Watching the editor --------------------------------------------------

void CListCtrlEx::Watch(QWidget *editor)
{
    Unwatch();
    m_watched = editor;
    // The filter covers the whole application, because a click or wheel turn outside the editor
    // has to be seen too.
    qApp->installEventFilter(this);
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &CListCtrlEx::OnFocusChanged);
}

// Can be called with nothing watched. Clearing m_watched also makes eventFilter pass everything
// through, and qApp is null if the application object is already gone.
void CListCtrlEx::Unwatch()
{
    if (m_focusConnection)
        disconnect(m_focusConnection);
    m_focusConnection = {};
    if (qApp)
        qApp->removeEventFilter(this);
    m_watched = nullptr;
}

// The editor itself, a child of it, or a pop-up it owns (a combo list, a
// calendar), which Qt parents to the editor as a window of its own.
bool CListCtrlEx::InsideEditor(const QWidget *w) const
{
    // A null widget gives false, so focus that goes nowhere counts as outside the editor.
    for (; w; w = w->parentWidget())
        if (w == m_watched)
            return true;
    return false;
}

bool CListCtrlEx::PopupOpen(const QWidget *editor)
{
    // Any pop-up of the application counts here, not just the editor's own.
    if (QApplication::activePopupWidget())
        return true;
    if (auto *cb = qobject_cast<const QComboBox *>(editor); cb && cb->view() && cb->view()->isVisible())
        return true;
    if (auto *de = qobject_cast<const QDateTimeEdit *>(editor);
        de && de->calendarPopup() && de->calendarWidget() && de->calendarWidget()->isVisible())
        return true;
    return false;
}

void CListCtrlEx::OnFocusChanged(QWidget *old, QWidget *now)
{
    if (!m_watched || !InsideEditor(old) || InsideEditor(now) || PopupOpen(m_watched))
        return;
    // Queued, so the editor is not hidden while Qt is still in the middle of the focus change.
    QMetaObject::invokeMethod(this, "PostEndEdit", Qt::QueuedConnection, Q_ARG(int, 1));
}

bool CListCtrlEx::eventFilter(QObject *watched, QEvent *event)
{
    // Events for objects that are not widgets, such as native window objects, are left alone.
    QWidget *w = m_watched ? qobject_cast<QWidget *>(watched) : nullptr;
    if (!w)
        return QTableWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        if (!InsideEditor(w))
            break;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                         !(key->modifiers() & Qt::ControlModifier);
        if (tab) {
            // Tab in the editor moves the edit on, as a Tab in the list would.
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            // Queued, because moving on hides the editor that is still handling this key.
            // Returning true keeps the key from also shifting the focus.
            QMetaObject::invokeMethod(
                this,
                [this, forward] {
                    if (TabNavigate(forward))
                        return;
                    // Past the ends the focus moves on from the list, which
                    // ends the edit with commit.
                    EndEdit(1);
                    setFocus(Qt::TabFocusReason);
                    QWidget::focusNextPrevChild(forward);
                },
                Qt::QueuedConnection);
            return true;
        }
        // An open list or calendar keeps Enter and Escape for itself. Tab was handled above and
        // moves on even then.
        if (PopupOpen(m_watched))
            break;
        // The key stops here, so it does not also press a dialog's default button.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            EndEdit(1);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            EndEdit(0);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Scroll:
        // The edit is committed but the event goes on, so the click or wheel still acts on its
        // target.
        if (!InsideEditor(w) && !PopupOpen(m_watched))
            EndEdit(1);
        break;
    default:
        break;
    }
    return QTableWidget::eventFilter(watched, event);
}

// ---- Tab navigation and double click ----------------------------------------

bool CListCtrlEx::TabNavigate(bool forward)
{
    const int rows = rowCount();
    const int cols = columnCount();
    if (cols == 0)
        return false;
    if (forward && rows == 0) {
        if (!AppendEditRow())
            return false;
        m_cursorSubItem = 0;
    }
    auto outside = [&] {
        return m_cursorItem < 0 || m_cursorItem >= rowCount() || m_cursorSubItem < 0 ||
               m_cursorSubItem >= columnCount();
    };
    // Steps one cell at a time until BeginEdit accepts one. With 3 columns, forward from (1, 2)
    // goes to (2, 0) and backward from (1, 0) to (0, 2). A cursor outside the table starts at the
    // first or last cell without a step.
    for (;;) {
        if (outside()) {
            if (rowCount() == 0)
                return false;
            m_cursorItem = forward ? 0 : rowCount() - 1;
            m_cursorSubItem = forward ? 0 : columnCount() - 1;
        } else if (forward) {
            if (++m_cursorSubItem >= cols) {
                m_cursorSubItem = 0;
                ++m_cursorItem;
            }
        } else if (--m_cursorSubItem < 0) {
            m_cursorSubItem = cols - 1;
            --m_cursorItem;
        }
        if (forward && m_appendOnTab && m_cursorItem >= rowCount()) {
            // Past the last row: the edit ends and a derived list may add a row.
            EndEdit(1);
            // With no row added the result is still true, so the focus stays in the list, and the
            // next Tab starts from the first cell.
            if (!AppendEditRow()) {
                m_cursorItem = m_cursorSubItem = -1;
                return true;
            }
            m_cursorSubItem = 0;
        }
        // False tells the caller to pass the focus on. The cursor is reset so that a later Tab
        // starts again from an end.
        if (outside()) {
            m_cursorItem = m_cursorSubItem = -1;
            return false;
        }
        const int item = m_cursorItem;
        const int sub = m_cursorSubItem;
        if (BeginEdit(item, sub))
            return true;
        // Callbacks run by BeginEdit may have moved the cursor; without this the walk could skip
        // or repeat cells.
        m_cursorItem = item;
        m_cursorSubItem = sub;
    }
}

bool CListCtrlEx::event(QEvent *e)
{
    // Tab is caught here because Qt turns it into a focus change before keyPressEvent would see
    // it.
    if (e->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(e);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & Qt::ControlModifier)) {
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            if (TabNavigate(forward))
                return true;
            return QWidget::focusNextPrevChild(forward);
        }
    }
    return QTableWidget::event(e);
}

bool CListCtrlEx::focusNextPrevChild(bool next)
{
    // The item view's own Tab handling moves the current cell; the list's Tab
    // is TabNavigate, and past the ends focus leaves the list.
    return QWidget::focusNextPrevChild(next);
}

void CListCtrlEx::keyPressEvent(QKeyEvent *event)
{
    // Delete removes rows only when m_deleteSelected is set; otherwise the key goes to the base
    // class.
    if (event->key() == Qt::Key_Delete && m_deleteSelected) {
        DeleteSelectedItems();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        QTableWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    // The base handler is skipped for a real cell, so the signal is sent from here, and only when
    // no edit opened.
    if (!BeginEdit(index.row(), index.column()))
        emit cellDoubleClicked(index.row(), index.column());
}

} // namespace corvane::controls
