// A report list for small editable tables: full-row selection, grid lines, a
// check box in column 0 of every row, an item-data record per row and
// in-place editors per column.
//
// An editor is any widget the owner creates. SetColumnEditor gives a column
// its editor with a begin callback (fills the editor, may put another one
// into the slot) and an end callback (takes the result: 0 keeps the cell's
// text, any other value stores the text it leaves in its argument). An edit
// starts on a double click or with Tab / Shift+Tab, which visit the editable
// cells in reading order; while it is open an application event filter ends
// it: focus leaving the editor (other than into it or its open pop-up) and
// Enter commit, Esc cancels, a mouse press, wheel or context menu outside the
// editor commits unless a pop-up (a combo list, a calendar) is open.
//
// BeginEdit makes the list's viewport the editor's parent; an editor lives as
// long as its last list unless the owner takes it back.
//
// A double click that starts no edit is passed on: cellDoubleClicked is
// emitted as by QTableWidget.
#pragma once

#include "corvane/controls/CheckHeadCtrl.h"

#include <QColor>
#include <QPointer>
#include <QTableWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::controls {

class CListCtrlEx;

// Begin callback: (editor slot, item, sub-item, cell text, user value, list, 1).
using ListBeginEdit = std::function<void(QWidget *&editor, int item, int subItem, QString *text,
                                         int userValue, CListCtrlEx *list, int flag)>;
// End callback: (editor slot, item, sub-item, text in and out, user value,
// list, commit) -> 0 keeps the cell, any other value stores the text.
using ListEndEdit = std::function<int(QWidget *&editor, int item, int subItem, QString *text,
                                      int userValue, CListCtrlEx *list, int commit)>;

class CListCtrlEx : public QTableWidget
{
    Q_OBJECT

public:
    // The list's messages, as named constants: end the open edit (queued),
    // check every row, and the owner's notice of that.
    static constexpr int kWmUser = 0x0400;
    static constexpr int kMsgEndEdit = kWmUser + 10;
    static constexpr int kMsgCheckAll = kWmUser + 1001;
    static constexpr int kMsgCheckAllNotice = kWmUser + 1002;

    // The first fields of every record that can carry an editor.
    struct EditRecord {
        ListBeginEdit begin;
        ListEndEdit end;
        QPointer<QWidget> editor;
        bool readOnly = false;
        bool HasCellEditor() const { return begin || !editor.isNull(); }
    };

    struct CellInfo {
        EditRecord edit;
        QColor background;
        QColor text;
        int subItem = 0;
    };

    struct ItemData {
        EditRecord edit;
        std::vector<CellInfo> cells;
        QColor background; // invalid: not set
        QColor text;
        int userValue = 0;
    };

    struct ColumnInfo {
        EditRecord edit;
        int column = 0;
        QColor background;
        QColor text;
        int sortFlags = 0;
        int sortType = 0;
    };

    explicit CListCtrlEx(QWidget *parent = nullptr);
    ~CListCtrlEx() override;

    // Once per list: the check-box header over column 0, with the strip of
    // bitmap 584 (image 1 unchecked, image 2 checked). Always true.
    bool InitHeader(const QImage &checkBoxes = QImage());
    CCheckHeadCtrl *CheckHeader() const { return m_header; }

    int GetColumnCount() const;
    // Columns go; their records stay.
    bool DeleteAllColumns();
    // A column with its heading, alignment and width in pixels; its index.
    int InsertColumn(int column, const QString &heading, Qt::Alignment align, int width);

    int GetItemCount() const { return rowCount(); }
    // A row with `text` in column 0 and a record of user value 0; its index.
    int InsertItemWithData(int index, const QString &text);
    bool SetItemUserValue(int item, int value);
    int GetItemUserValue(int item) const;
    bool DeleteAllItems();

    QString GetItemText(int item, int subItem) const;
    bool SetItemText(int item, int subItem, const QString &text);
    bool GetCheck(int item) const;
    bool SetCheck(int item, bool checked);

    void SetColumnEditor(int column, ListBeginEdit begin, ListEndEdit end, QWidget *editor);

    bool BeginEdit(int item, int subItem);
    // Ends the open edit; 1 commits, 0 cancels. Nothing without an open edit.
    void EndEdit(int commit);
    bool IsEditing() const { return m_edit.has_value(); }
    int EditItem() const;
    int EditSubItem() const { return m_edit ? m_editSubItem : -1; }
    // Scrolls the cell into view; its rectangle in viewport coordinates,
    // the right edge kept inside the viewport.
    bool EnsureCellVisible(int item, int subItem, QRect *rect);

    // Called when Tab runs into an empty table; non-zero when a row was added.
    virtual int AppendEditRow() { return 0; }

public slots:
    // The queued end of an edit (kMsgEndEdit).
    void PostEndEdit(int commit);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    ItemData *Record(int item) const;
    ItemData &EnsureRecord(int item);
    int RowOfId(quint64 id) const;
    quint64 IdOfRow(int item) const;
    QTableWidgetItem *Cell(int item, int subItem, bool create);
    bool InsideEditor(const QWidget *w) const;
    static bool PopupOpen(const QWidget *editor);
    void Watch(QWidget *editor);
    void Unwatch();
    bool TabNavigate(bool forward);
    void OnFocusChanged(QWidget *old, QWidget *now);
    void OnItemChanged(QTableWidgetItem *item);
    void OnCheckAll(bool checked);
    static QString EditorText(QWidget *editor);

    std::map<quint64, std::unique_ptr<ItemData>> m_items;
    std::map<int, ColumnInfo> m_columns;
    quint64 m_nextId = 1;
    EditRecord m_ownEdit;
    std::optional<EditRecord> m_edit; // a copy of the chosen record while an edit is open
    quint64 m_editId = 0;
    int m_editSubItem = -1;
    int m_cursorItem = -1;
    int m_cursorSubItem = -1;
    QPointer<QWidget> m_watched;
    QMetaObject::Connection m_focusConnection;
    bool m_ending = false;
    bool m_headerInit = false;
    CCheckHeadCtrl *m_header = nullptr;
};

} // namespace corvane::controls
