// Channel names, bus addresses, data-file lookups and the value-table access
// of a station context.
#include "corvane/parm/ParmServices.h"

#include "corvane/text.h"

#include <charconv>
#include <climits>
#include <cstdint>

namespace corvane::parm {

using text::field;
using text::fieldTrimmed;

namespace {

// The address base of a station, or false when it has none.
bool addressBase(const StationContext& station, std::int64_t* base)
{
    // None and Unknown fall through to the default and leave *base untouched, so a caller has to
    // test the result before it uses the number.
    switch (station.kind) {
    case StationKind::Registered:
        if (!station.hasAddressBase)
            return false;
        *base = station.addressBase;
        return true;
    case StationKind::Keypad:
        *base = KeypadAddressBase;
        return true;
    default:
        return false;
    }
}

// The address and index sums are made in 64 bits and tested here before the cast to int. With a
// base of INT_MAX, group 2 and code 10 give INT_MAX + 522, which is refused.
bool fitsInt(std::int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimRight(std::string_view text)
{
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return trimRight(text);
}

} // namespace

std::string GetChannelName(int busType)
{
    switch (busType) {
    case BusTcp:
        return "TCP_CH";
    case BusRtu:
        return "RTU_CH";
    case Bus485:
        return "485_CH";
    default:
        return {};
    }
}

int GetParmAddress(const StationContext& station, int group, int code)
{
    std::int64_t base = 0;
    if (!addressBase(station, &base))
        return -1;
    // Widening the group first makes the whole sum 64-bit, so no int overflow can occur before the
    // range test. On the keypad, group 3 and code 5 give 768 + 5 + 4096 = 4869. The code is not
    // range-checked: 256 gives the same address as code 0 of the next group.
    const std::int64_t address = std::int64_t{group} * 256 + code + base;
    return fitsInt(address) ? static_cast<int>(address) : -1;
}

int SplitParmAddress(const StationContext& station, int address, int* group, int* code)
{
    std::int64_t base = 0;
    if (!group || !code || !addressBase(station, &base))
        return -1;
    // The 64-bit base keeps the subtraction from overflowing, and the division by 256 brings the
    // group back into int range. An address below the base gives negative parts: 4095 on a base of
    // 4096 gives d = -1, so group 0 and code -1.
    const std::int64_t d = address - base;
    const std::int64_t g = d / 256;
    *group = static_cast<int>(g);
    *code = static_cast<int>(d - 256 * g);
    return 1;
}

int FindParmIndex(int groupIndex, int code, const S_PARA_SPEC* spec)
{
    if (!spec || !spec->pGroup || groupIndex < 0 || groupIndex >= spec->nGroup)
        return -1;
    const S_GROUP_INFO& group = spec->pGroup[groupIndex];
    if (!group.pParam)
        return -1;
    // Codes need not be sorted or unique, hence the scan from the front; a count of zero or less
    // skips it.
    for (int p = 0; p < group.nParam; ++p) {
        if (group.pParam[p].nCode == code)
            return p;
    }
    return -1;
}

int FindGroupIndex(int group, const S_PARA_SPEC* spec)
{
    if (!spec || !spec->pGroup)
        return -1;
    for (int i = 0; i < spec->nGroup; ++i) {
        if (spec->pGroup[i].nGroupNo == group)
            return i;
    }
    return -1;
}

std::string GetGroupName(int group, const S_PARA_SPEC* spec)
{
    const int i = FindGroupIndex(group, spec);
    // The index has to be tested before spec is dereferenced, because a null spec also comes back
    // as -1.
    return i < 0 ? std::string() : std::string(field(spec->pGroup[i].szName));
}

int FindGroupNumber(std::string_view name, const S_PARA_SPEC* spec)
{
    if (!spec || !spec->pGroup)
        return -1;
    // The grids show group names without their trailing blanks, and the
    // data files may pad the field with them.
    const std::string_view wanted = trimRight(name);
    for (int i = 0; i < spec->nGroup; ++i) {
        if (fieldTrimmed(spec->pGroup[i].szName) == wanted)
            return spec->pGroup[i].nGroupNo;
    }
    return -1;
}

int GetParmNumber(std::string_view groupName, std::string_view code, const S_PARA_SPEC* spec)
{
    const int g = FindGroupNumber(groupName, spec);
    // A group whose own number is negative ends here too, which keeps the index below from going
    // negative.
    if (g < 0)
        return -1;
    const std::string_view digits = trimBlanks(code);
    int k = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
    // std::from_chars skips no leading blanks, hence the trimming first, and it stops quietly at
    // the first character it can't use. Comparing end with the end of the text is what refuses
    // "3x", while "99999999999" fails through ec.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return -1;
    // Code 100 of group 5 would give 600, the index of group 6, code 0, so it must not pass.
    if (k < 0 || k >= CodesPerGroup)
        return -1;
    const std::int64_t index = std::int64_t{g} * CodesPerGroup + k;
    return fitsInt(index) ? static_cast<int>(index) : -1;
}

int GetParmNumber(const StationContext& station, std::string_view groupName,
                  std::string_view code, const S_PARA_SPEC* spec)
{
    // A spec given by the caller wins for every kind of station. A registered drive whose own spec
    // is null passes this block and gets -1 from FindGroupNumber.
    if (!spec) {
        if (!station.IsRegistered())
            return -1;
        spec = station.paraSpec;
    }
    return GetParmNumber(groupName, code, spec);
}

int GetCachedValue(int group, int code, const CParmValueTable& table, int* value)
{
    // An address of 0 is the only mark of an empty entry; -1, stored for a station without
    // addresses, counts as filled.
    const S_PARM_VALUE* entry = table.Entry(group, code);
    if (!entry || entry->nAddr == 0 || !value)
        return 1;
    *value = entry->nValue;
    return 0;
}

int StoreParmValue(const StationContext& station, int group, int code, int value,
                   const CParmValueTable& table, bool valid)
{
    S_PARM_VALUE* entry = table.Entry(group, code);
    if (!entry)
        return -1;
    if (valid) {
        entry->nAddr = GetParmAddress(station, group, code);
        entry->nValue = value;
    } else {
        entry->nAddr = 0;
        entry->nValue = 0;
    }
    return 0;
}

int StoreParmValue(const StationContext& station, int group, int code, int value, bool valid)
{
    // The station is const, yet its entries are written: CParmValueTable holds a pointer to
    // entries owned elsewhere. A station without a table has an empty one, so the call returns -1.
    return StoreParmValue(station, group, code, value, station.values, valid);
}

} // namespace corvane::parm
