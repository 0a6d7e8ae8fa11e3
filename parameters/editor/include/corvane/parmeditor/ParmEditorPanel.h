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

#include <QDialog>
#include <QString>

#include <initializer_list>

class QComboBox;
class QEvent;
class QObject;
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

// ---- What the editors share of the value controls, the dialog keys and the
// requests (the block editor of the user sequence uses them too) ----

namespace detail {

// The language text, or `fallback` when it is missing or empty.
QString langTextOr(const char *section, const char *key, const QString &fallback);
// A [Common Status] text.
QString statusText(const char *key);

// A bounded, zero-terminated-or-full text field of a data-file record.
QString fieldText(const char *data, std::size_t size);
template <std::size_t N>
QString fieldText(const char (&f)[N])
{
    return fieldText(f, N);
}
// The same with trailing blanks removed.
QString trimmedRight(const QString &text);

// A request of one word for the station: zero-filled, the station's channel
// and key, the address, data type 1 and the value. Error 1 and status 9 are
// preset, so a record the driver never answered reads as failed by time-out.
S_POINT_VAL makeRequest(const parm::StationContext &station, int address, int value);

// The parameter record at a position of a group; null when the group or
// the position lies outside its array.
const S_PARA_INFO *parameterAt(const S_PARA_SPEC *spec, int group, int position);
// The group record at a position; null outside the array.
const S_GROUP_INFO *groupAt(const S_PARA_SPEC *spec, int group);

// Enter (either key) or Esc on key-down: the dialog's own keys.
enum class DialogKey { None, Enter, Escape };
DialogKey dialogKey(const QEvent *event);

// Makes every push button of the dialog a plain button (neither default nor
// auto-default) and routes the key presses of every child to `filter`.
void prepareDialogKeys(QDialog &dialog, QObject &filter);

// Takes the dialog's own keys: Enter calls `write`, Esc rejects the dialog.
// Whether the event was one of them.
template <typename Write>
bool takeDialogKey(QDialog &dialog, QEvent *event, Write &&write)
{
    switch (dialogKey(event)) {
    case DialogKey::Enter:
        write();
        return true;
    case DialogKey::Escape:
        dialog.reject();
        return true;
    default:
        return false;
    }
}

// Shows the range message (OK only) through the program's prompt.
void showRangeMessage(QWidget *parent, const QString &text);
// The range message: `format` with %1 the maximum, %2 the minimum and %3 the
// language file's last line (a fixed English line when it has none).
QString rangeMessageText(const QString &format, const QString &maxText, const QString &minText);

// Refills the option list (its signals blocked) with the titles of message
// `message`, no more than maximum + 1 and only those the message holds, each
// after "%2d] " when `numbered`; selects `value`, or nothing when it is not
// one of them.
void fillOptionList(QComboBox &list, const S_MSG_SPEC *msg, int message, int maximum, int value,
                    bool numbered);

// Sets the numeric edit up for a display type that is not an option list
// (hex, binary, or decimal with `decimals` fraction digits) and shows
// `value` in it. A signed 16-bit value is shown signed unless it is already
// an rpm value.
void prepareValueEdit(controls::CNumericEdit &edit, int type, int value, int decimals,
                      bool rpm = false);

// The status an attribute marks: [Common Status] ReadOnly, RunReadOnly, or
// empty for a parameter that may always be written.
QString attributeStatus(int attribute);

// One write of the request through `driver` (null: the dispatchers) under
// the wait cursor, with the driver's own time-out; 1 without a call when the
// station cannot be addressed, else the driver's result.
int writeRequest(IParmRequestDriver *driver, const parm::StationContext &station,
                 S_POINT_VAL &request);

} // namespace detail

} // namespace corvane::parmeditor
