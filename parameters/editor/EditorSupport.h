// What the parameter editors of this folder share beyond ParmEditorPanel.h:
// the plain language text, the wait cursor, the value text, the range-check
// input and the read call.
#pragma once

#include "corvane/drivers/DriverRecords.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parmcore/ParmRules.h"
#include "corvane/parmeditor/ParmEditor.h"
#include "corvane/parmeditor/ParmEditorPanel.h"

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

// The wait cursor for as long as the object lives.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Whether requests may go to the station: a registered drive or the keypad.
bool canAddress(const parm::StationContext &station);

// The text of a value as the editors show it: an rpm value as a plain
// number, any other through the data file's display rules.
QString valueText(int type, int value, int decimals, const S_MSG_SPEC *msg, bool rpm = false);

// The range-check input of a parameter's write (not in rpm).
parmcore::EntryParameter entryParameter(int display, int decimals, int minimum, int maximum,
                                        int attribute);

// One read of the request through `driver`, as writeRequest writes.
int readRequest(IParmRequestDriver *driver, const parm::StationContext &station,
                S_POINT_VAL &request);

} // namespace corvane::parmeditor::detail
