// A small drive model for the transfer rules' tests:
//   group 0 DRV (attr 0):      1 Acc Time (decimal, 1 place, sec), 2 Dec Time
//                              (16-bit), 9 Maker Gain (hidden)
//   group 1 BAS (attr 0):      1 Freq (16-bit), 11 Volt, 12 Rated (read-only),
//                              90 Save EEPROM (0x4000)
//   group 2 MAK (attr 0x8000): 5 Trim, 6 Offset
// Addresses are group x 256 + code + 0x100.
#pragma once

#include "corvane/text.h"
#include "hxdatafile/records.h"

#include <string>
#include <vector>

namespace smallmodel {

inline constexpr int AddressBase = 0x100;

struct Spec {
    std::vector<std::vector<S_PARA_INFO>> parms;
    std::vector<S_GROUP_INFO> groups;
    S_PARA_SPEC spec{};

    Spec() = default;
    Spec(const Spec&) = delete;
    Spec& operator=(const Spec&) = delete;
    // Moving keeps the vectors' buffers, so the pointers stay valid.
    Spec(Spec&&) = default;

    void add(const char* name, int attr, std::vector<S_PARA_INFO> p)
    {
        parms.push_back(std::move(p));
        S_GROUP_INFO g{};
        g.nGroupNo = static_cast<int>(groups.size());
        corvane::text::setField(g.szName, name, corvane::text::FieldPolicy::Terminated);
        g.nAttr = attr;
        groups.push_back(g);
    }
    void finish()
    {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            groups[i].nParam = static_cast<int>(parms[i].size());
            groups[i].pParam = parms[i].data();
        }
        spec.nGroup = static_cast<int>(groups.size());
        spec.pGroup = groups.data();
    }
    int Size() const { return spec.nGroup * 100; }
    static int Address(int group, int code) { return group * 256 + code + AddressBase; }
    // Every parameter's entry at its address with its default.
    std::vector<S_PARM_VALUE> Defaults() const
    {
        std::vector<S_PARM_VALUE> t(Size());
        for (int g = 0; g < spec.nGroup; ++g)
            for (const S_PARA_INFO& p : parms[g])
                t[g * 100 + p.nCode] = {Address(g, p.nCode), p.nDefault};
        return t;
    }
};

inline S_PARA_INFO parm(int code, const char* name, int def, int display, int decimals,
                        const char* unit, int attr)
{
    S_PARA_INFO p{};
    p.nCode = code;
    corvane::text::setField(p.szName, name, corvane::text::FieldPolicy::Terminated);
    p.nDefault = def;
    p.nMax = 65535;
    p.nMin = 0;
    p.nDisplay = display;
    p.nDecimal = decimals;
    corvane::text::setField(p.szUnit, unit, corvane::text::FieldPolicy::Terminated);
    p.nAttr = attr;
    return p;
}

// The model with its first `groups` groups.
inline Spec SmallModel(int groups = 3)
{
    Spec s;
    s.add("DRV", 0,
          {parm(1, "Acc Time", 50, 1, 1, "sec", 0), parm(2, "Dec Time", 60, 0, 0, "", 0),
           parm(9, "Maker Gain", 1, 0, 0, "", 0x8000)});
    if (groups > 1)
        s.add("BAS", 0,
              {parm(1, "Freq", 600, 0, 0, "Hz", 0), parm(11, "Volt", 220, 0, 0, "V", 0),
               parm(12, "Rated", 5, 0, 0, "A", 0x1), parm(90, "Save EEPROM", 0, 0, 0, "", 0x4000)});
    if (groups > 2)
        s.add("MAK", 0x8000, {parm(5, "Trim", 3, 0, 0, "", 0), parm(6, "Offset", 4, 0, 0, "", 0)});
    s.finish();
    return s;
}

} // namespace smallmodel
