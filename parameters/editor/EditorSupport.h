// What both parameter editors share: the language texts, the request
// records, the wait cursor and the key rule of the dialogs.
#pragma once

#include "corvane/drivers/DriverRecords.h"
#include "corvane/parm/ParmServices.h"

#include <QString>

class QDialog;
class QEvent;
class QObject;
class QWidget;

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

// Shows the range message (OK only) through the program's prompt.
void showRangeMessage(QWidget *parent, const QString &text);

} // namespace corvane::parmeditor::detail
