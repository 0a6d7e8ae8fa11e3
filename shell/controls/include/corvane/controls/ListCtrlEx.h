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
//
// A column with sort flags sorts on a click of its heading (and again when an
// end callback returns -1), by the column's sort type or a compare function;
// the header's sort indicator shows the direction. Rows keep their records
// through a sort: a record is found by a row id stored in column 0.
//
// Colours come, per cell, from the first record that has one set: the cell's,
// the row's, then the column's; a colour left unset is the list's own.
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
// Compare function: (user value 1, user value 2, parameter) -> negative when
// the first row goes first, 0 when equal, positive otherwise. Only the sign
// of the result counts.
using ListCompare = std::function<int(int userValue1, int userValue2, int param)>;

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

    // Sort flags of a column: the direction, and whether a heading click
    // flips it.
    static constexpr int kSortAscending = 0x1;
    static constexpr int kSortDescending = 0x2;
    static constexpr int kSortToggle = 0x4;

    // Sort types of a column. Any other value sorts as kSortText.
    enum SortType {
        kSortNone = 0,              // every pair is equal
        kSortInteger = 1,           // by the leading integers
        kSortDouble = 2,            // by the leading decimal numbers
        kSortText = 3,              // text, case-sensitive
        kSortIntegerText = 4,       // integers written plainly by value, else as kSortText
        kSortTextNoCase = 5,        // text ignoring case
        kSortIntegerTextNoCase = 6, // as kSortIntegerText, else as kSortTextNoCase
        kSortDate = 7,              // date and time in the user's locale
    };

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
        ListCompare compare;
    };

    // The colours a cell is drawn in, and whether a record set them.
    struct CellColours {
        QColor background;
        QColor text;
        bool fromRecord = false;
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

    // Deletes the selected rows with their records.
    void DeleteSelectedItems();
    bool DeleteItemWithData(int item);

    void SetColumnEditor(int column, ListBeginEdit begin, ListEndEdit end, QWidget *editor);

    // Record settings. Colours: an invalid QColor is "not set".
    void SetColumnSort(int column, int flags, int type);
    void SetColumnCompare(int column, ListCompare compare);
    // The list's compare function and its parameter (0: the sort column is
    // passed instead). A column's compare function becomes the list's on the
    // first sort that uses it when the list has none.
    void SetCompareFunction(ListCompare compare, int param = 0);
    void SetColumnColours(int column, const QColor &background, const QColor &text);
    bool SetItemColours(int item, const QColor &background, const QColor &text);
    bool SetCellColours(int item, int subItem, const QColor &background, const QColor &text);
    void SetColumnReadOnly(int column, bool readOnly);
    bool SetItemReadOnly(int item, bool readOnly);
    bool SetCellReadOnly(int item, int subItem, bool readOnly);
    // Delete deletes the selected rows.
    void SetDeleteSelected(bool on) { m_deleteSelected = on; }
    // Tab past the last cell ends the edit and asks AppendEditRow for a row.
    void SetAppendOnTab(bool on) { m_appendOnTab = on; }
    CellColours GetCellColours(int item, int subItem) const;

    // Sorts by the column when it has sort flags; `toggle` flips the
    // direction of a column whose flags ask for it. False without flags.
    bool SortByColumn(int column, bool toggle);
    int GetSortColumn() const { return m_sortColumn; }
    // The two rows' texts in the sort column by its sort type: -1, 0 or 1.
    // 0 when the sort column is outside the table or has no record.
    int CompareCells(int row1, int row2) const;
    // Two texts by a sort type: -1, 0 or 1.
    static int CompareCells(const QString &first, const QString &second, int sortType);

    bool BeginEdit(int item, int subItem);
    // Ends the open edit; 1 commits, 0 cancels. Nothing without an open edit.
    void EndEdit(int commit);
    bool IsEditing() const { return m_edit.has_value(); }
    int EditItem() const;
    int EditSubItem() const { return m_edit ? m_editSubItem : -1; }
    // Scrolls the cell into view; its rectangle in viewport coordinates,
    // the right edge kept inside the viewport.
    bool EnsureCellVisible(int item, int subItem, QRect *rect);

    // Called when Tab runs into an empty table, or past the last row with
    // append-on-Tab set, to let a derived list add a row; non-zero when a row
    // was added.
    virtual int AppendEditRow() { return 0; }

public slots:
    // The queued end of an edit (kMsgEndEdit).
    void PostEndEdit(int commit);
    // kMsgCheckAll: checks (lParam non-zero) or unchecks every row, then
    // tells the owner with checkAllNotice and the same arguments.
    void CheckAllItems(quintptr wParam, qintptr lParam);

signals:
    // kMsgCheckAllNotice: every row was checked or unchecked by CheckAllItems.
    void checkAllNotice(quintptr wParam, qintptr lParam);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ItemData *Record(int item) const;
    // The row's record, made when it has none; null for a row that cannot
    // carry one (outside the table, or no columns).
    ItemData *EnsureRecord(int item);
    ColumnInfo &EnsureColumn(int column);
    CellInfo *FindCell(int item, int subItem) const;
    CellInfo *CellRecord(int item, int subItem);
    int SortCallback(int row1, int row2);
    void ShowSortArrow();
    void ConnectHeader();
    void OnSectionClicked(int section);
    void OnRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void OnRowsRemoved();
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
    QColor m_defaultBackground;
    QColor m_defaultText;
    bool m_deleteSelected = false;
    int m_sortColumn = -1;
    ListCompare m_compare;
    int m_compareParam = 0;
    bool m_appendOnTab = false;
    bool m_headerInit = false;
    CCheckHeadCtrl *m_header = nullptr;
};

} // namespace corvane::controls
