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

#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace corvane::controls {
class CHxGrid;
class CNumericEdit;
} // namespace corvane::controls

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

class CParmEditor : public QDialog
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

    // ---- What the dialog shows, for owners and tests ----
    QString TitleText() const { return m_strTitle; }
    QString StatusText() const { return m_strStatus; }
    QString UnitText() const { return m_strUnit; }
    QString MaxText() const { return m_strMax; }
    QString MinText() const { return m_strMin; }
    QString DefaultText() const { return m_strDefault; }
    int CurrentRow() const { return m_nCurRow; }
    int Group() const { return m_nGroup; }
    int Code() const { return m_nCode; }
    int CurrentValue() const { return m_nCurValue; }
    int EnteredValue() const { return m_nEnteredValue; }
    bool IsLink() const { return m_bLink; }

    controls::CNumericEdit *ValueEdit() const { return m_pEdit; }
    QComboBox *OptionList() const { return m_pOptions; }
    QComboBox *LinkGroupList() const { return m_pLinkGroup; }
    QComboBox *LinkCodeList() const { return m_pLinkCode; }
    QPushButton *ReadButton() const { return m_pRead; }
    QPushButton *WriteButton() const { return m_pWrite; }
    QPushButton *UpButton() const { return m_pUp; }
    QPushButton *DownButton() const { return m_pDown; }
    QPushButton *CloseButton() const { return m_pClose; }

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
    void UpdateData();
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
    IParmRequestDriver *m_pDriver = nullptr;
    // The owner's station as asked at the last load, read or write.
    parm::StationContext m_station;

    // Controls (owned by the dialog).
    QGroupBox *m_pTitleBox = nullptr;
    controls::CNumericEdit *m_pEdit = nullptr;
    QComboBox *m_pOptions = nullptr;
    QLabel *m_pUnit = nullptr;
    QLabel *m_pDefault = nullptr;
    QLabel *m_pDefaultLabel = nullptr;
    QLabel *m_pMax = nullptr;
    QLabel *m_pMaxLabel = nullptr;
    QLabel *m_pMin = nullptr;
    QLabel *m_pMinLabel = nullptr;
    QLabel *m_pStatus = nullptr;
    QComboBox *m_pLinkGroup = nullptr;
    QLabel *m_pLinkGroupLabel = nullptr;
    QComboBox *m_pLinkCode = nullptr;
    QLabel *m_pLinkCodeLabel = nullptr;
    QLabel *m_pValueLabel = nullptr;
    QPushButton *m_pRead = nullptr;
    QPushButton *m_pWrite = nullptr;
    QPushButton *m_pUp = nullptr;
    QPushButton *m_pDown = nullptr;
    QPushButton *m_pClose = nullptr;

    // Texts shown.
    QString m_strUnit;
    QString m_strTitle;
    QString m_strStatus;
    QString m_strMax;
    QString m_strMin;
    QString m_strDefault;

    // The row and its parameter.
    int m_nCurRow = 0;
    int m_nRowCount = 0;
    int m_nGroup = -1;
    int m_nCode = -1;
    int m_nPosition = -1;
    int m_nIndex = -1;
    int m_nMax = 0;
    int m_nMin = 0;
    int m_nDefault = 0;
    int m_nCurValue = 0;
    int m_nDisplay = 0;
    int m_nDecimal = 0;
    int m_nAttr = 0;
    int m_nEnteredValue = 0;
    int m_nLoadValue = 0;
    int m_nRpmMode = 0;
    bool m_bLink = false;
    // A read of the current step failed: its report stays in the status.
    bool m_bReadFailed = false;
};

} // namespace corvane::parmeditor
