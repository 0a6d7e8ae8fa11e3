#include "corvane/controls/ListCtrlEx.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>

namespace corvane::controls {

namespace {
constexpr int kIdRole = Qt::UserRole;
} // namespace

CListCtrlEx::CListCtrlEx(QWidget *parent)
    : QTableWidget(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(true);
    verticalHeader()->hide();
    setWordWrap(false);
    connect(this, &QTableWidget::itemChanged, this, &CListCtrlEx::OnItemChanged);
}

CListCtrlEx::~CListCtrlEx()
{
    Unwatch();
    m_edit.reset();
}

// ---- Header and columns ---------------------------------------------------

bool CListCtrlEx::InitHeader(const QImage &checkBoxes)
{
    if (m_headerInit)
        return true;
    m_headerInit = true;
    m_header = new CCheckHeadCtrl(this);
    m_header->SetImages(checkBoxes);
    // Keep the section sizes the plain header had.
    QList<int> widths;
    for (int c = 0; c < columnCount(); ++c)
        widths.push_back(columnWidth(c));
    setHorizontalHeader(m_header);
    for (int c = 0; c < widths.size(); ++c)
        setColumnWidth(c, widths[c]);
    connect(m_header, &CCheckHeadCtrl::checkAllClicked, this, &CListCtrlEx::OnCheckAll);
    OnItemChanged(nullptr);
    return true;
}

int CListCtrlEx::GetColumnCount() const
{
    return columnCount();
}

bool CListCtrlEx::DeleteAllColumns()
{
    while (columnCount() > 0)
        removeColumn(0);
    return columnCount() == 0;
}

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
    const QTableWidgetItem *c = item >= 0 && item < rowCount() ? this->item(item, 0) : nullptr;
    return c ? c->data(kIdRole).toULongLong() : 0;
}

int CListCtrlEx::RowOfId(quint64 id) const
{
    if (id == 0)
        return -1;
    for (int r = 0; r < rowCount(); ++r)
        if (IdOfRow(r) == id)
            return r;
    return -1;
}

CListCtrlEx::ItemData *CListCtrlEx::Record(int item) const
{
    const auto it = m_items.find(IdOfRow(item));
    return it == m_items.end() ? nullptr : it->second.get();
}

CListCtrlEx::ItemData &CListCtrlEx::EnsureRecord(int item)
{
    if (ItemData *d = Record(item))
        return *d;
    const quint64 id = m_nextId++;
    Cell(item, 0, true)->setData(kIdRole, id);
    return *(m_items[id] = std::make_unique<ItemData>());
}

QTableWidgetItem *CListCtrlEx::Cell(int item, int subItem, bool create)
{
    if (item < 0 || item >= rowCount() || subItem < 0 || subItem >= columnCount())
        return nullptr;
    QTableWidgetItem *c = this->item(item, subItem);
    if (!c && create) {
        c = new QTableWidgetItem;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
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

int CListCtrlEx::InsertItemWithData(int index, const QString &text)
{
    index = std::clamp(index, 0, rowCount());
    const QSignalBlocker block(this);
    insertRow(index);
    for (int c = 0; c < columnCount(); ++c)
        Cell(index, c, true);
    if (QTableWidgetItem *c = Cell(index, 0, true))
        c->setText(text);
    SetItemUserValue(index, 0);
    OnItemChanged(nullptr);
    return index;
}

bool CListCtrlEx::SetItemUserValue(int item, int value)
{
    if (item < 0 || item >= rowCount() || columnCount() == 0)
        return false;
    const QSignalBlocker block(this);
    EnsureRecord(item).userValue = value;
    return true;
}

int CListCtrlEx::GetItemUserValue(int item) const
{
    const ItemData *d = Record(item);
    return d ? d->userValue : 0;
}

bool CListCtrlEx::DeleteAllItems()
{
    m_items.clear();
    setRowCount(0);
    OnItemChanged(nullptr);
    return true;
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

void CListCtrlEx::OnItemChanged(QTableWidgetItem *item)
{
    if (!m_headerInit || (item && item->column() != 0))
        return;
    bool all = true;
    for (int r = 0; r < rowCount() && all; ++r)
        all = GetCheck(r);
    m_header->SetImage(all ? 2 : 1);
}

void CListCtrlEx::OnCheckAll(bool checked)
{
    {
        const QSignalBlocker block(this);
        for (int r = 0; r < rowCount(); ++r)
            SetCheck(r, checked);
    }
    viewport()->update();
    OnItemChanged(nullptr);
}

// ---- Editing --------------------------------------------------------------

void CListCtrlEx::SetColumnEditor(int column, ListBeginEdit begin, ListEndEdit end, QWidget *editor)
{
    ColumnInfo &info = m_columns[column];
    info.column = column;
    info.edit.begin = std::move(begin);
    info.edit.end = std::move(end);
    info.edit.editor = editor;
    if (editor && !m_watched)
        editor->hide();
}

int CListCtrlEx::EditItem() const
{
    return m_edit ? RowOfId(m_editId) : -1;
}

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
    // Ending the open edit may change the table: find the row again.
    const quint64 id = IdOfRow(item);
    EndEdit(1);
    if (id != 0)
        item = RowOfId(id);
    if (item < 0 || item >= rowCount() || subItem < 0 || subItem >= columnCount())
        return false;

    const auto col = m_columns.find(subItem);
    const ColumnInfo *column = col == m_columns.end() ? nullptr : &col->second;
    ItemData *data = Record(item);
    const bool columnReadOnly = column && column->edit.readOnly;
    const bool itemReadOnly = data && data->edit.readOnly;
    const CellInfo *cell = nullptr;
    if (data)
        for (const CellInfo &c : data->cells)
            if (c.subItem == subItem)
                cell = &c;
    if (cell ? cell->edit.readOnly : (columnReadOnly || itemReadOnly))
        return false;

    QRect rect;
    EnsureCellVisible(item, subItem, &rect);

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
    EnsureRecord(item);
    m_editId = IdOfRow(item);
    m_editSubItem = subItem;
    m_cursorItem = item;
    m_cursorSubItem = subItem;
    QString text = GetItemText(item, subItem);
    if (m_edit->begin) {
        QWidget *editor = m_edit->editor;
        m_edit->begin(editor, item, subItem, &text, GetItemUserValue(item), this, 1);
        m_edit->editor = editor;
    }
    QWidget *editor = m_edit->editor;
    if (!editor) {
        m_edit.reset();
        return false;
    }
    clearSelection();
    if (!m_edit->begin) {
        if (auto *e = qobject_cast<QLineEdit *>(editor))
            e->setText(text);
        else if (auto *cb = qobject_cast<QComboBox *>(editor); cb && cb->isEditable())
            cb->setEditText(text);
        else
            editor->setProperty("text", text);
    }
    if (editor->parentWidget() != viewport())
        editor->setParent(viewport());
    editor->setGeometry(rect);
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
    Watch(editor);
    return true;
}

void CListCtrlEx::EndEdit(int commit)
{
    if (m_ending || !m_edit)
        return;
    m_ending = true;
    const bool watching = !m_watched.isNull();
    Unwatch();
    QWidget *editor = m_edit->editor;
    if (watching && editor) {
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
    if (m_edit->end) {
        commit = m_edit->end(editor, item, m_editSubItem, &text, userValue, this, commit);
    } else if (editor) {
        text = EditorText(editor);
    }
    if (commit != 0 && item >= 0 && item == RowOfId(m_editId))
        SetItemText(item, m_editSubItem, text);
    m_edit.reset();
    m_editId = 0;
    m_ending = false;
}

void CListCtrlEx::PostEndEdit(int commit)
{
    EndEdit(commit);
}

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
    qApp->installEventFilter(this);
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &CListCtrlEx::OnFocusChanged);
}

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
    for (; w; w = w->parentWidget())
        if (w == m_watched)
            return true;
    return false;
}

bool CListCtrlEx::PopupOpen(const QWidget *editor)
{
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
    QMetaObject::invokeMethod(this, "PostEndEdit", Qt::QueuedConnection, Q_ARG(int, 1));
}

bool CListCtrlEx::eventFilter(QObject *watched, QEvent *event)
{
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
        if (PopupOpen(m_watched))
            break;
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
               m_cursorSubItem >= cols;
    };
    for (;;) {
        if (outside()) {
            if (rowCount() == 0)
                return false;
            m_cursorItem = forward ? 0 : rowCount() - 1;
            m_cursorSubItem = forward ? 0 : cols - 1;
        } else if (forward) {
            if (++m_cursorSubItem >= cols) {
                m_cursorSubItem = 0;
                ++m_cursorItem;
            }
        } else if (--m_cursorSubItem < 0) {
            m_cursorSubItem = cols - 1;
            --m_cursorItem;
        }
        if (outside()) {
            m_cursorItem = m_cursorSubItem = -1;
            return false;
        }
        const int item = m_cursorItem;
        const int sub = m_cursorSubItem;
        if (BeginEdit(item, sub))
            return true;
        m_cursorItem = item;
        m_cursorSubItem = sub;
    }
}

bool CListCtrlEx::event(QEvent *e)
{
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

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        QTableWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    if (!BeginEdit(index.row(), index.column()))
        emit cellDoubleClicked(index.row(), index.column());
}

} // namespace corvane::controls
