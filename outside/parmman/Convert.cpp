/*
 * Turns an RK2 parameter file into an RK4 1.00 one in three stages. It reads and checks the old
 * records, fills an RK4 table with the defaults from the data file, then overwrites the defaults
 * for which the generated map names a target. Table slots are numbered group number times 100 plus
 * code, and both the defaults and the moved values use that numbering. The destination is written
 * only after the whole table is built, so an earlier failure leaves it as it was.
 */
#include "Convert.h"

#include "hxdatafile/hxDataFileReader.h"

#include <cstring>
#include <string_view>

namespace corvane::parmman {

namespace {

// Links an old number to a group name and code; the name becomes a group number only when indexOf
// looks it up in the loaded spec.
struct Target {
    int rk2Number;          // RK2 group number x 100 + code
    const char* group;      // RK4 group code text
    int code;
};

// Generated from the "rk4" fields of the RK2 model description.
constexpr Target targets[] = {
#include "Rk2ToRk4Map.inc"
};

constexpr const char* newModel = "RK4";
constexpr const char* newVersion = "1.00";
// This and the two numbers below go into the new file's header as they stand; they are not read
// from the data file.
constexpr int newModelCode = 11;
constexpr int newDataFileVersion = 0x100;
constexpr int newCodeVersion = 100;

const Target* targetOf(int number)
{
    for (const Target& t : targets) {
        if (t.rk2Number == number)
            return &t;
    }
    return nullptr;
}

std::string_view groupName(const S_GROUP_INFO& group)
{
    // The name may fill its field without a terminating zero, so the length is bounded by the
    // field size.
    return {group.szName, ::strnlen(group.szName, sizeof group.szName)};
}

// The table index of a target in the parameter spec; -1 when it lacks it.
long long indexOf(const S_PARA_SPEC& spec, const Target& target)
{
    for (int g = 0; g < spec.nGroup; ++g) {
        const S_GROUP_INFO& group = spec.pGroup[g];
        if (groupName(group) != target.group)
            continue;
        for (int p = 0; p < group.nParam; ++p) {
            if (group.pParam[p].nCode == target.code)
                return static_cast<long long>(group.nGroupNo) * 100 + target.code;
        }
    }
    return -1;
}

} // namespace

Outcome convert(const char* src, const char* dst, const char*& where)
{
    where = src;
    if (!src || !dst || !*dst)
        return {HXPM_BAD_ARGUMENT, "no path"};
    OldParmFile old;
    if (Outcome r = readOldParmFile(src, old); !r.ok())
        return r;

    where = dst;
    const Outcome missing{HXPM_NO_DATA_FILE, std::string("the data file of ") + newModel + " " +
                                                 newVersion + " is missing"};
    if (::SetDataFile_Ver(newModel, newVersion, newVersion) != 0)
        return missing;
    const S_PARA_SPEC* spec = ::GetParaSpec(newModel, newVersion, newVersion);
    S_DEVICE_INFO device{};
    // The group limit keeps the table within maxEntries, which writeParmFile checks again through
    // its own count rule.
    if (!spec || spec->nGroup <= 0 || spec->nGroup > maxEntries / 100 ||
        ::GetDeviceInfo(newModel, newVersion, newVersion, &device) != 0)
        return missing;

    // The defaults, as the program's template of the data file holds them.
    ParmFile file;
    file.modelCode = newModelCode;
    file.dataFileVersion = newDataFileVersion;
    file.codeVersion = newCodeVersion;
    // Slots that no parameter claims keep zero for both address and value.
    file.values.assign(static_cast<std::size_t>(spec->nGroup) * 100, S_PARM_VALUE{});
    const auto count = static_cast<long long>(file.values.size());
    for (int g = 0; g < spec->nGroup; ++g) {
        const S_GROUP_INFO& group = spec->pGroup[g];
        for (int p = 0; p < group.nParam; ++p) {
            const S_PARA_INFO& param = group.pParam[p];
            const long long index = static_cast<long long>(group.nGroupNo) * 100 + param.nCode;
            // A code of 100 or more would fall into another group's slots: group 2, code 105 would
            // give 305, the slot of group 3, code 5.
            if (param.nCode < 0 || param.nCode >= 100 || index < 0 || index >= count)
                continue;
            S_PARM_VALUE& entry = file.values[static_cast<std::size_t>(index)];
            // The address steps by 256 per group, unlike the slot: group 1, code 4 is slot 104 but
            // address 260 plus the base. Unsigned arithmetic wraps where signed would overflow.
            entry.nAddr = static_cast<int>(static_cast<unsigned>(group.nGroupNo) * 256u +
                                           static_cast<unsigned>(param.nCode) +
                                           static_cast<unsigned>(device.nAddrBase));
            entry.nValue = param.nDefault;
            ++file.parameterTotal;
        }
    }

    int skipped = 0;
    for (const S_PARM_VALUE& e : old.entries) {
        // In an old entry nAddr holds the RK2 parameter number, not an address.
        const Target* target = targetOf(e.nAddr);
        const long long index = target ? indexOf(*spec, *target) : -1;
        if (index < 0 || index >= count) {
            ++skipped;
            continue;
        }
        // Only the value moves; the slot keeps its RK4 address. If two old numbers share a target,
        // the later entry wins.
        file.values[static_cast<std::size_t>(index)].nValue = e.nValue;
    }

    if (Outcome r = writeParmFile(dst, file); !r.ok())
        return r;
    // Skipped values do not fail the conversion; they are reported once the file has been written.
    if (skipped > 0)
        report(src, std::to_string(skipped) + " of " + std::to_string(old.entries.size()) +
                        " values have no " + newModel + " " + newVersion + " target, skipped");
    return {};
}

} // namespace corvane::parmman
