// The single-parameter editor of an application page: a modal dialog that
// reads and writes the parameter behind a clicked button of the page, with
// a range check before every write. No rpm display and no links. After a
// successful read or write it hands the value text to the page's clicked
// object and has it repainted; after a write it asks the page to redraw the
// switch panels bound to the parameter. A failed write forgets the
// parameter's cached value.
//
// The page view implements IParmEditorPage, makes the editor once, sets the
// station when it binds to one (SetStation) and the group and code at each
// click (SetParameter), then runs it (DoModal). Enter writes (nothing while
// Write is disabled), Esc closes; no button is a default button. Prev and
// Next stay disabled. GUI thread only.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "corvane/parmeditor/ParmEditor.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace corvane::controls {
class CNumericEdit;
}

namespace corvane::parmeditor {

// What the diagram editor needs of the application page.
class IParmEditorPage
{
public:
    virtual ~IParmEditorPage() = default;
    // The clicked object's value text := text.
    virtual void SetObjectValueText(const QString &text) = 0;
    // Repaints the clicked object's window (erasing it first).
    virtual void RepaintObject() = 0;
    // Redraws the first switch panel of the page bound to (group, code).
    virtual void RefreshSwitchPanels(int group, int code) = 0;
};

class CParmEditorDiagram : public QDialog
{
    Q_OBJECT

public:
    // The page outlives the editor.
    explicit CParmEditorDiagram(IParmEditorPage &page, QWidget *parent = nullptr);
    ~CParmEditorDiagram() override;

    // The driver of reads and writes; null: dispatcherDriver().
    void SetDriver(IParmRequestDriver *driver);

    // The station of the page (its data-file records, value table, bus and key); an
    // empty or unknown context refuses every request. Set at each page open.
    void SetStation(parm::StationContext station);
    const parm::StationContext &Station() const { return m_station; }
    // The clicked parameter (group number, code). Set at each click.
    void SetParameter(int group, int code);

    // OnInitDialog, then the modal loop. The dialog's result.
    int DoModal();
    // Captions, the parameter loaded (read from the drive when the table has
    // no value). Tests call it to drive the dialog without a modal loop.
    void OnInitDialog();

    void OnRead();
    void OnWrite();
    // Move within 0 ... count - 1 and reload the same parameter; nothing
    // sets the count, so both buttons stay disabled.
    void OnPrev();
    void OnNext();

    // ---- What the dialog shows, for the page and tests ----
    QString TitleText() const { return m_strTitle; }
    QString StatusText() const { return m_strStatus; }
    QString UnitText() const { return m_strUnit; }
    QString MaxText() const { return m_strMax; }
    QString MinText() const { return m_strMin; }
    QString DefaultText() const { return m_strDefault; }
    int Group() const { return m_nGroup; }
    int Code() const { return m_nCode; }
    int CurrentValue() const { return m_nCurValue; }
    int EnteredValue() const { return m_nEnteredValue; }
    int WrittenValue() const { return m_nWrittenValue; }

    controls::CNumericEdit *ValueEdit() const { return m_pEdit; }
    QComboBox *OptionList() const { return m_pOptions; }
    QPushButton *ReadButton() const { return m_pRead; }
    QPushButton *WriteButton() const { return m_pWrite; }
    QPushButton *PrevButton() const { return m_pPrev; }
    QPushButton *NextButton() const { return m_pNext; }
    QPushButton *CloseButton() const { return m_pClose; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void ApplyCaptions();
    void LoadParameter();
    QString FormatAndSetup(int type, int value, int decimals, bool prepare);
    void UpdateData();
    void UpdatePrevNext();
    int ReadValue();
    bool takeKey(QEvent *event);

    IParmEditorPage &m_page;
    IParmRequestDriver *m_pDriver = nullptr;
    parm::StationContext m_station;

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
    QPushButton *m_pRead = nullptr;
    QPushButton *m_pWrite = nullptr;
    QPushButton *m_pPrev = nullptr;
    QPushButton *m_pNext = nullptr;
    QPushButton *m_pClose = nullptr;

    QString m_strUnit;
    QString m_strTitle;
    QString m_strStatus;
    QString m_strMax;
    QString m_strMin;
    QString m_strDefault;

    int m_nGroup = -1;
    int m_nCode = -1;
    int m_nPosition = -1;
    int m_nIndex = -1;
    int m_nCount = 0;    // Prev/Next: entries to step through (never set)
    int m_nCurPos = 0;   // Prev/Next: the position within them
    int m_nMax = 0;
    int m_nMin = 0;
    int m_nDefault = 0;
    int m_nCurValue = 0;
    int m_nDisplay = 0;
    int m_nDecimal = 0;
    int m_nAttr = 0;
    int m_nEnteredValue = 0;
    int m_nWrittenValue = 0;
    // A read of the current step failed: its report stays in the status.
    bool m_bReadFailed = false;
};

} // namespace corvane::parmeditor
