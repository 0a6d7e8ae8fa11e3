// The block parameter editor's rules.
#include "corvane/userseq/EditorRules.h"

#include "corvane/parm/ParmServices.h"
#include "corvane/text.h"
#include "corvane/userseq/UserSeqModel.h"

#include <algorithm>
#include <cstdio>

namespace corvane::userseq {

namespace {

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// The decimals come from the caller because nDecimal is not a scale for every display type, and
// Hz/rpm mode can override it.
parmcore::EntryParameter entryOf(const S_PARA_INFO& parm, int decimals)
{
    parmcore::EntryParameter e;
    e.displayType = parm.nDisplay;
    e.decimals = decimals;
    e.minimum = parm.nMin;
    e.maximum = parm.nMax;
    e.attribute = parm.nAttr;
    return e;
}

} // namespace

bool IsLinkParameter(int group, const S_PARA_INFO& parm, int modelCode)
{
    const std::string_view second = text::field(parm.szName2);
    if (group == UserOutGroup)
        return modelCode == UserSeqModelCode && contains(second, "Link UserOut");
    return group == BlockGroup && contains(second, "User Input");
}

int ShownDecimals(const S_PARA_INFO& parm, int hzRpmMode)
{
    if (hzRpmMode == parmcore::RpmMode && (parm.nAttr & IntegerDisplayBits) != 0)
        return 0;
    return parm.nDecimal;
}

// What count means depends on the display type. For an option nDecimal goes through unchanged,
// since it is the index of the message with the option texts; for binary it is held to 0 to 32, so
// 40 becomes 32 and -1 becomes 0.
std::string EditorValueText(const S_PARA_INFO& parm, int value, int hzRpmMode, const S_MSG_SPEC* msg)
{
    int count = 0;
    switch (parm.nDisplay) {
    case parm::DisplayOption:
        count = parm.nDecimal;
        break;
    case parm::DisplayBinary:
        count = std::clamp(parm.nDecimal, 0, 32);
        break;
    case parm::DisplayHex:
        count = 0;
        break;
    default:
        count = ShownDecimals(parm, hzRpmMode);
        break;
    }
    return parm::FormatValue(value, count, parm.nDisplay, msg);
}

// Takes its decimals from ShownDecimals, as EditorValueText does for plain numbers, so a typed
// number is read with as many decimals as the editor shows.
parmcore::EntryResult EditorValueToSent(double typed, const S_PARA_INFO& parm, int hzRpmMode)
{
    return parmcore::TypedToSent(typed, entryOf(parm, ShownDecimals(parm, hzRpmMode)));
}

// Passes 0 decimals, since nDecimal of an option selects its message and must not scale the index.
parmcore::EntryResult EditorOptionToSent(int index, const S_PARA_INFO& parm)
{
    return parmcore::OptionToSent(index, entryOf(parm, 0));
}

std::vector<LinkEntry> LinkGroups(const S_PARA_SPEC* spec)
{
    std::vector<LinkEntry> out;
    for (int i = 0; spec && spec->pGroup && i < spec->nGroup; ++i) {
        const S_GROUP_INFO& g = spec->pGroup[i];
        // Skipped groups leave no gap in the list, so a row number is not the group's position in
        // pGroup; data identifies the group.
        if (g.nAttr & parmcore::HiddenBit)
            continue;
        out.push_back({std::string(text::fieldTrimmed(g.szName)), g.nGroupNo});
    }
    return out;
}

std::vector<LinkEntry> LinkCodes(const S_PARA_SPEC* spec, int group, int hzRpmMode)
{
    std::vector<LinkEntry> out;
    if (!spec || !spec->pGroup || group < 0 || group >= spec->nGroup)
        return out;
    const S_GROUP_INFO& g = spec->pGroup[group];
    for (int i = 0; g.pParam && i < g.nParam; ++i) {
        const S_PARA_INFO& p = g.pParam[i];
        if (p.nAttr & parmcore::HiddenBit)
            continue;
        const std::string_view name = hzRpmMode == parmcore::RpmMode ? text::fieldTrimmed(p.szName)
                                                                     : text::fieldTrimmed(p.szName2);
        char buf[16];
        std::snprintf(buf, sizeof buf, "[%d]", p.nCode);
        out.push_back({buf + std::string(name), p.nCode});
    }
    return out;
}

bool IsVoidTarget(std::string_view text) { return contains(text, "Void Para"); }

std::optional<LinkTarget> TypedLinkTarget(int value, int addressBase, int groupCount)
{
    if (value <= 0)
        return std::nullopt;
    // With a base of 0, the value 3333 is 13 x 256 + 5 and gives group 13, code 5, which is
    // accepted when there are at least 14 groups.
    const ParmTarget t = SplitLink(value, addressBase);
    // A value below the base ends up with a negative code or a group of 0 or less, so it is
    // refused here. Group 0 is refused even when its code is valid.
    if (t.code < 0 || t.group <= 0 || t.group >= groupCount)
        return std::nullopt;
    return LinkTarget{t.group, t.code};
}

} // namespace corvane::userseq
