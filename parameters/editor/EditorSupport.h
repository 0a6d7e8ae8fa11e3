// What both parameter editors share: the language texts, the request
// records, the wait cursor, the value controls' set-up, the driver calls and
// the key rule of the dialogs.
#pragma once

#include "corvane/drivers/DriverRecords.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parmcore/ParmRules.h"
#include "corvane/parmeditor/ParmEditor.h"

#include <QString>

class QComboBox;
class QDialog;
class QEvent;
class QObject;
class QWidget;

namespace corvane::controls {
class CNumericEdit;
}

namespace corvane::parmeditor::detail {

// The language text of [section] key; empty when missing.
QString langText(const char *section, const char *key);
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

// The wait cursor for as long as the object lives.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// A request of one word for the station: zero-filled, the station's channel
// and key, the address, data type 1 and the value. Error 1 and status 9 are
// preset, so a record the driver never answered reads as failed by time-out.
S_POINT_VAL makeRequest(const parm::StationContext &station, int address, int value);

// Whether requests may go to the station: a registered drive or the keypad.
bool canAddress(const parm::StationContext &station);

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

// The text of a value as the editors show it: an rpm value as a plain
// number, any other through the data file's display rules.
QString valueText(int type, int value, int decimals, const S_MSG_SPEC *msg, bool rpm = false);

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

// The range-check input of a parameter's write (not in rpm).
parmcore::EntryParameter entryParameter(int display, int decimals, int minimum, int maximum,
                                        int attribute);

// One read or write of the request through `driver` (null: the
// dispatchers) under the wait cursor; 1 without a call when the station
// cannot be addressed, else the driver's result.
int readRequest(IParmRequestDriver *driver, const parm::StationContext &station,
                S_POINT_VAL &request);
int writeRequest(IParmRequestDriver *driver, const parm::StationContext &station,
                 S_POINT_VAL &request);

} // namespace corvane::parmeditor::detail
