// What the single-parameter editors (CParmEditor, CParmEditorDiagram) have
// in common: the controls of the value panel (title box, value edit, option
// list, unit, default and limits, status line, Read, Write and Close), the
// texts and numbers of the parameter they show, the station and driver they
// ask, and the readers of what the dialog shows. Each editor derives from
// QDialog and from this panel, and builds its own layout around it.
// GUI thread only.
#pragma once

#include "corvane/drivers/DriverRecords.h"
#include "corvane/parm/ParmServices.h"

#include <QString>

#include <initializer_list>

class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace corvane::controls {
class CNumericEdit;
}

namespace corvane::parmeditor {

class IParmRequestDriver;

class CParmEditorPanel
{
public:
    CParmEditorPanel(const CParmEditorPanel &) = delete;
    CParmEditorPanel &operator=(const CParmEditorPanel &) = delete;

    // ---- What the dialog shows, for owners, pages and tests ----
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

    controls::CNumericEdit *ValueEdit() const { return m_pEdit; }
    QComboBox *OptionList() const { return m_pOptions; }
    QPushButton *ReadButton() const { return m_pRead; }
    QPushButton *WriteButton() const { return m_pWrite; }
    QPushButton *CloseButton() const { return m_pClose; }

protected:
    CParmEditorPanel() = default;
    ~CParmEditorPanel() = default;

    // The value edit, the option list and the unit in the title box.
    void BuildValueControls();
    // The default, maximum and minimum labels and their captions in the
    // title box.
    void BuildLimitLabels();
    // The status line and the Read and Write buttons of the dialog.
    void BuildStatusAndButtons(QWidget &dialog);
    // The Close button (it rejects the dialog) and the dialog's layout: the
    // title box, the status line, and a row of `buttons` then Close.
    void BuildDialogLayout(QDialog &dialog, std::initializer_list<QPushButton *> buttons);
    // The captions both editors take from the language file section: title,
    // limits, default, Read, Write, and Close from [Dialog Common].
    void ApplyPanelCaptions(QWidget &dialog, const char *section);
    // Forgets the shown parameter: no texts, display, decimals, attribute
    // or value.
    void ClearParameter();
    // The display, decimals, attribute, default and limits of the record.
    void TakeParameter(const S_PARA_INFO &info);
    // One read of the parameter from the station through the driver. On
    // failure the status says so and the read counts as failed; on success
    // the value goes into the station's value table. Whether it succeeded.
    bool ReadParameter(S_POINT_VAL &request);
    // Shows the texts in their controls.
    void UpdateData();

    IParmRequestDriver *m_pDriver = nullptr;
    // The station asked at the last load, read or write.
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
    QPushButton *m_pRead = nullptr;
    QPushButton *m_pWrite = nullptr;
    QPushButton *m_pClose = nullptr;

    // Texts shown.
    QString m_strUnit;
    QString m_strTitle;
    QString m_strStatus;
    QString m_strMax;
    QString m_strMin;
    QString m_strDefault;

    // The parameter.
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
    // A read of the current step failed: its report stays in the status.
    bool m_bReadFailed = false;
};

} // namespace corvane::parmeditor
