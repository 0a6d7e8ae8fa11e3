// The parameter rules of the online view's rows, on the program's parameter
// services and rules.
#include "OnlineRules.h"

#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parmcore/ParmRules.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"

namespace corvane::parmviews::rules {

bool rowHidden(int groupAttr, int parmAttr, bool makerGroup, bool testGroupAttr)
{
    // When the group is not to be tested, its attribute is passed as 0. A group with 0x8000 then
    // leaves a row with parameter attribute 0 to be judged by the parameter alone.
    return parmcore::IsHiddenRow(testGroupAttr ? groupAttr : 0, parmAttr, makerGroup);
}

QString formatValue(int displayType, int value, int decimals, const S_MSG_SPEC *msg)
{
    return text::fromRecord(parm::FormatValue(value, decimals, displayType, msg));
}

QString valueText(const S_PARA_INFO &p, int value, const S_MSG_SPEC *msg, int rpmMode,
                  int motor1Poles, int motor2Poles, QString *unit)
{
    // The rpm branch returns early and uses neither the message table nor the record's own unit.
    // The pole count comes from whichever motor the parameter's attribute selects.
    if (parmcore::ShowsInRpm(p.nAttr, rpmMode, motor1Poles, motor2Poles)) {
        if (unit)
            *unit = QStringLiteral("rpm");
        const int poles = parmcore::SpeedPoles(p.nAttr, motor1Poles, motor2Poles);
        return QString::number(parmcore::RawToRpm(value, p.nDisplay, p.nDecimal, poles));
    }
    if (unit)
        *unit = fieldText(p.szUnit);
    return formatValue(p.nDisplay, value, p.nDecimal, msg);
}

QString fieldText(const char *data, std::size_t size)
{
    // The field is cut to its text before it is decoded, because the size passed in is that of the
    // whole array.
    return text::fromRecord(text::fieldTrimmed(data, size));
}

} // namespace corvane::parmviews::rules
