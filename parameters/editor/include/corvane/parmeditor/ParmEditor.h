// The single-parameter editor: a modal dialog that reads and writes the
// parameter of the current row of a parameter grid, one at a time, with a
// range check before every write.
//
// Each grid view that offers it (online, user group, keypad) owns one editor
// of its kind and implements IParmEditorOwner. Before each run the owner
// makes the row to edit the grid's current row; the editor resolves the row's
// group and code, shows title, value, default, limits and unit, and steps
// through the grid's rows with Up and Down without closing.
//
// Keys: Enter writes (nothing while Write is disabled), Esc closes; no button
// is a default button. Reads and writes run on the GUI thread and block it
// until the driver answers or times out. GUI thread only.
//
//     CParmEditor editor(EditorOnline, *this, this);   // made once by the view
//     ...
//     grid->SetRow(row);
//     editor.DoModal();
#pragma once

#include "corvane/drivers/DriverRecords.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parmeditor/ParmEditorPanel.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvane::controls {
class CHxGrid;
}

namespace corvane::parmeditor {

// The owner kinds of CParmEditor.
enum EditorKind : int {
    EditorOnline = 0,    // the online parameter view
    EditorUserGroup = 1, // the user-group view
    EditorKeypad = 2,    // the keypad view: the keypad link, never rpm
};

// The driver calls the editors make for a connected drive. The program uses
// the dispatchers of the connections library (dispatcherDriver()); tests may
// put a stub in their place.
class IParmRequestDriver
{
public:
    virtual ~IParmRequestDriver() = default;
    // One read; 0 when the call ran (the outcome is in the record's error
    // and status), non-zero when it was refused (the record untouched).
    virtual int GetValue(int busType, S_POINT_VAL &request) = 0;
    // One write; timeoutMs 0 takes the driver's own time-out.
    virtual int SetValue(int busType, S_POINT_VAL &request, int timeoutMs) = 0;
};

// The connections library's dispatchers (connections::dispatch).
IParmRequestDriver &dispatcherDriver();

// What the editor needs of the view that owns it.
class IParmEditorOwner
{
public:
    virtual ~IParmEditorOwner() = default;

    // The owner's grid: its current row (Row) is the row edited, Rows bounds
    // Up and Down, columns 0 and 1 give group name and code.
    virtual controls::CHxGrid *EditorGrid() = 0;
    // Column 3 of the row := text, and the row's changed-value mark.
    virtual int SetCurrentValueText(int row, const QString &text) = 0;
    // The group position the owner shows; anything outside the data file's
    // group array (-1: all groups) makes the editor take the group from
    // column 0.
    virtual int ShownGroup() const = 0;
    // The owner's station, asked again for every load, read and write: its
    // data-file records, value table, pole counts, bus and key. A context that is empty
    // or unknown (a station no longer registered) refuses every request.
    virtual parm::StationContext EditorStation() const = 0;
    // The display mode the owner shows (HZ_RPM_MODE: 1 speeds in rpm). The
    // keypad kind never shows rpm, whatever this says.
    virtual int RpmDisplayMode() const { return 0; }

    // The keypad link, used by the keypad kind only: one read or write of
    // the request. 0 when the call ran (outcome in the record's error);
    // non-zero when the link could not be used (the request is then taken
    // as failed).
    virtual int KeypadGetValue(S_POINT_VAL &request)
    {
        (void)request;
        return 1;
    }
    virtual int KeypadSetValue(S_POINT_VAL &request)
    {
        (void)request;
        return 1;
    }
};

class CParmEditor : public QDialog, public CParmEditorPanel
{
    Q_OBJECT

public:
    // kind: EditorKind. The owner outlives the editor.
    CParmEditor(int kind, IParmEditorOwner &owner, QWidget *parent = nullptr);
    ~CParmEditor() override;

    int Kind() const { return m_nKind; }

    // The driver used for kinds 0 and 1; null: dispatcherDriver().
    void SetDriver(IParmRequestDriver *driver);

    // The text of a driver status code in a write failure: 9 [Common
    // Status] ErrTimeout, 12 ErrIllegalDataValue, 15 ErrWritePemition (as
    // found, empty when missing); any other code as "%d".
    static QString GetCommErrorText(int status);

    // Prepares the dialog for the grid's current row (OnInitDialog), then
    // runs it modally. The dialog's result.
    int DoModal();
    // What DoModal does before the modal loop: captions, Up/Down state, the
    // row's parameter loaded (read from the drive when the table has no
    // value). Tests call it to drive the dialog without a modal loop.
    void OnInitDialog();

    // The buttons and list changes, callable directly.
    void OnRead();
    void OnWrite();
    void OnUp();
    void OnDown();
    void OnLinkGroupChange();
    void OnLinkCodeChange();
    void OnValueEditChange();

    // ---- What the dialog shows beyond the panel's, for owners and tests ----
    int CurrentRow() const { return m_nCurRow; }
    bool IsLink() const { return m_bLink; }
    QComboBox *LinkGroupList() const { return m_pLinkGroup; }
    QComboBox *LinkCodeList() const { return m_pLinkCode; }
    QPushButton *UpButton() const { return m_pUp; }
    QPushButton *DownButton() const { return m_pDown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void ApplyCaptions();
    void ResolveSelection();
    void LoadParameter();
    QString FormatAndSetup(int type, int value, int decimals, bool prepare);
    void UpdateControls();
    bool IsLinkParameter() const;
    void FillLinkLists();
    void FillLinkCodes(int groupIndex, int selectCode);
    int ReadValue();
    int ReadKeypadValue();
    bool IsSpeedInRpm() const;
    int Poles() const;
    bool takeKey(QEvent *event);

    const int m_nKind;
    IParmEditorOwner &m_owner;

    // Controls beyond the panel's (owned by the dialog).
    QComboBox *m_pLinkGroup = nullptr;
    QLabel *m_pLinkGroupLabel = nullptr;
    QComboBox *m_pLinkCode = nullptr;
    QLabel *m_pLinkCodeLabel = nullptr;
    QLabel *m_pValueLabel = nullptr;
    QPushButton *m_pUp = nullptr;
    QPushButton *m_pDown = nullptr;

    // The row and what the parameter adds to the panel's.
    int m_nCurRow = 0;
    int m_nRowCount = 0;
    int m_nLoadValue = 0;
    int m_nRpmMode = 0;
    bool m_bLink = false;
};

} // namespace corvane::parmeditor
