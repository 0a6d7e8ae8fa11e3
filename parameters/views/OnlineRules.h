// The parameter rules the online view applies to the rows it shows: which
// rows are hidden, the value and unit texts (with the rpm display of speed
// parameters), and the record texts. Private to the views.
#pragma once

#include "hxdatafile/records.h"

#include <QString>

#include <cstddef>

namespace corvane::parmviews::rules {

// A parameter row is left out while the maker-group flag is off and the
// parameter, or (for "ALL" only) its group, has attribute 0x8000.
bool rowHidden(int groupAttr, int parmAttr, bool makerGroup, bool testGroupAttr);

// The display of one value: its text and, through `unit`, the unit text.
// In rpm mode (rpmMode 1) a speed parameter with a pole count above 0 shows
// its value in rpm with the unit "rpm".
QString valueText(const S_PARA_INFO &p, int value, const S_MSG_SPEC *msg, int rpmMode,
                  int motor1Poles, int motor2Poles, QString *unit = nullptr);

// The value text of a display type, decimals (binary digits or option
// table) and value.
QString formatValue(int displayType, int value, int decimals, const S_MSG_SPEC *msg);

// A record's text field as shown.
template <std::size_t N>
QString fieldText(const char (&f)[N]);
QString fieldText(const char *data, std::size_t size);

template <std::size_t N>
QString fieldText(const char (&f)[N])
{
    return fieldText(f, N);
}

} // namespace corvane::parmviews::rules
