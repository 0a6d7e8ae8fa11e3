// Bus addresses, data-file lookups, value-table access and station contexts.
#include "corvane/parm/ParmServices.h"

#include "corvane/connections/ParmOnlineMap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

using namespace corvane::parm;

namespace {

// hasAddressBase stays false on purpose of the kind: a keypad's base is the constant 4096 and the
// flag is not read for it.
StationContext keypad()
{
    StationContext s;
    s.kind = StationKind::Keypad;
    s.key = "Keypad";
    return s;
}

// A registered drive without a record, enough for the address services, which read only the kind
// and the base fields. The default base 0x1000 equals the keypad's 4096.
StationContext drive(bool hasBase, int base = 0x1000)
{
    StationContext s;
    s.kind = StationKind::Registered;
    s.key = "TCP_127.0.0.2";
    s.hasAddressBase = hasBase;
    s.addressBase = base;
    return s;
}

StationContext unknownKey()
{
    StationContext s;
    s.kind = StationKind::Unknown;
    s.key = "TCP_10.0.0.9";
    return s;
}

// Groups "DRV" (number 0), "BAS" (number 5, at position 1), "EMPTY" (no
// parameters) and a second "DRV" (number 7).
struct SpecFixture {
    // The empty braces zero the records, so fields the constructor doesn't set have known values.
    S_PARA_INFO drv[3]{};
    S_PARA_INFO bas[1]{};
    S_GROUP_INFO groups[4]{};
    // spec points into this object's own groups array. A copied fixture would still refer to the
    // groups of the one it was copied from, so tests use it in place.
    S_PARA_SPEC spec{4, groups};

    SpecFixture()
    {
        drv[0].nCode = 1;
        drv[1].nCode = 9;
        drv[2].nCode = 9; // a duplicate code: the first wins
        bas[0].nCode = 3;
        set(groups[0], 0, "DRV", drv, 3);
        set(groups[1], 5, "BAS", bas, 1);
        set(groups[2], 2, "EMPTY", nullptr, 0);
        set(groups[3], 7, "DRV", bas, 1);
    }
    static void set(S_GROUP_INFO& g, int number, const char* name, S_PARA_INFO* p, int n)
    {
        g.nGroupNo = number;
        // strncpy fills the rest of the field with zero bytes, which end these short names.
        std::strncpy(g.szName, name, sizeof g.szName);
        g.nParam = n;
        g.pParam = p;
    }
};

} // namespace

TEST(ParmAddress, RoundTripsPerStationKind)
{
    // -7 is a value none of the successful splits below produces, so an output left unwritten
    // shows up.
    int group = -7, code = -7;
    EXPECT_EQ(GetParmAddress(keypad(), 3, 5), 4869);
    EXPECT_EQ(SplitParmAddress(keypad(), 4869, &group, &code), 1);
    EXPECT_EQ(group, 3);
    EXPECT_EQ(code, 5);

    // 2 x 256 + 10 + 0x1000 = 4618, which is 0x120A.
    EXPECT_EQ(GetParmAddress(drive(true), 2, 10), 0x120A);
    EXPECT_EQ(SplitParmAddress(drive(true), 0x120A, &group, &code), 1);
    EXPECT_EQ(group, 2);
    EXPECT_EQ(code, 10);
    // With a base of 0 the address is just the group in the high byte and the code in the low one.
    EXPECT_EQ(GetParmAddress(drive(true, 0), 0x7F, 3), 0x7F03);
}

TEST(ParmAddress, StationsWithoutAddressesGiveMinusOneAndKeepOutputs)
{
    const StationContext none;
    const StationContext noDevice = drive(false);
    // Two different reasons for having no base: no station at all, and a registered drive whose
    // device record could not be had.
    for (const StationContext* s : {&none, &noDevice}) {
        EXPECT_EQ(GetParmAddress(*s, 2, 10), -1);
        int group = -7, code = -7;
        EXPECT_EQ(SplitParmAddress(*s, 0x120A, &group, &code), -1);
        EXPECT_EQ(group, -7);
        EXPECT_EQ(code, -7);
    }
    // An unknown key fails too, with its outputs unchanged.
    int group = -7, code = -7;
    EXPECT_EQ(GetParmAddress(unknownKey(), 2, 10), -1);
    EXPECT_EQ(SplitParmAddress(unknownKey(), 0x120A, &group, &code), -1);
    EXPECT_EQ(group, -7);
    EXPECT_EQ(code, -7);
    EXPECT_EQ(SplitParmAddress(keypad(), 4869, nullptr, &code), -1);

    // An address that does not fit an int is none.
    EXPECT_EQ(GetParmAddress(drive(true, INT_MAX), 2, 10), -1);
    // The distance is 4294967295, more than an int holds, but its parts fit: group 16777215 and
    // code 255.
    EXPECT_EQ(SplitParmAddress(drive(true, INT_MIN), INT_MAX, &group, &code), 1);
}

TEST(ParmAddress, ChannelNames)
{
    EXPECT_EQ(GetChannelName(0), "TCP_CH");
    EXPECT_EQ(GetChannelName(1), "RTU_CH");
    EXPECT_EQ(GetChannelName(2), "485_CH");
    EXPECT_EQ(GetChannelName(3), "");
    EXPECT_EQ(GetChannelName(-1), "");
}

TEST(SpecLookup, GroupsAndParameters)
{
    SpecFixture f;
    EXPECT_EQ(FindGroupNumber("BAS", &f.spec), 5);
    // Positions 0 and 3 are both named "DRV"; the first one's number, 0, is returned rather than
    // 7.
    EXPECT_EQ(FindGroupNumber("DRV", &f.spec), 0);
    EXPECT_EQ(FindGroupNumber("drv", &f.spec), -1);
    // A leading part of a name is no match.
    EXPECT_EQ(FindGroupNumber("DR", &f.spec), -1);
    EXPECT_EQ(FindGroupNumber("DRV", nullptr), -1);
    EXPECT_EQ(GetGroupName(5, &f.spec), "BAS");
    EXPECT_EQ(GetGroupName(1, &f.spec), "");
    EXPECT_EQ(GetGroupName(0, nullptr), "");

    // Code 9 sits at positions 1 and 2, and the scan stops at 1.
    EXPECT_EQ(FindParmIndex(0, 9, &f.spec), 1);
    EXPECT_EQ(FindParmIndex(0, 2, &f.spec), -1);
    EXPECT_EQ(FindParmIndex(1, 3, &f.spec), 0); // by position, not number
    // This group exists but has a null parameter array.
    EXPECT_EQ(FindParmIndex(2, 0, &f.spec), -1);
    // The spec has four groups, so position 4 is the first one outside.
    EXPECT_EQ(FindParmIndex(4, 1, &f.spec), -1);
    EXPECT_EQ(FindParmIndex(-1, 1, &f.spec), -1);
    EXPECT_EQ(FindParmIndex(0, 1, nullptr), -1);
}

TEST(SpecLookup, ParmNumberOfGroupAndCodeTexts)
{
    SpecFixture f;
    EXPECT_EQ(GetParmNumber("BAS", "3", &f.spec), 503);
    EXPECT_EQ(GetParmNumber("BAS", " 99 ", &f.spec), 599);
    // Index 0 is a valid result, which is why failure has to be reported as a negative number.
    EXPECT_EQ(GetParmNumber("DRV", "0", &f.spec), 0);
    EXPECT_EQ(GetParmNumber("bas", "3", &f.spec), -1);
    // Each text fails for its own reason: 100 and -1 parse but lie outside 0-99, the empty text
    // and "abc" hold no number, "3x" and "1e2" leave characters unread, and the last overflows an
    // int.
    for (const char* bad : {"100", "-1", "", "abc", "3x", "1e2", "99999999999"})
        EXPECT_EQ(GetParmNumber("BAS", bad, &f.spec), -1) << bad;
    EXPECT_EQ(GetParmNumber("BAS", "3", nullptr), -1);

    StationContext d = drive(true);
    d.paraSpec = &f.spec;
    // "BAS" has no parameter with code 4, yet 504 comes back: only the group is looked up, and the
    // code is merely range-checked.
    EXPECT_EQ(GetParmNumber(d, "BAS", "4"), 504);
    EXPECT_EQ(GetParmNumber(unknownKey(), "BAS", "4"), -1);
    // With a spec passed in, the kind of station no longer matters.
    EXPECT_EQ(GetParmNumber(unknownKey(), "BAS", "4", &f.spec), 504);
}


// Data files may pad a group's 12-byte name with blanks, and the grids show
// it without them: a name is found with trailing blanks ignored on both
// sides, never with leading ones, and a full field without a terminator
// still counts.
TEST(SpecLookup, GroupNamesIgnoreTrailingBlanks)
{
    S_PARA_INFO p[1]{};
    p[0].nCode = 3;
    S_GROUP_INFO groups[3]{};
    S_PARA_SPEC spec{3, groups};
    groups[0].nGroupNo = 0;
    // Six bytes are the three letters, two blanks and the terminator, so the padding lies inside
    // the name.
    std::memcpy(groups[0].szName, "ADV  ", 6);
    groups[1].nGroupNo = 1;
    std::memcpy(groups[1].szName, "BAS\t", 5);
    groups[2].nGroupNo = 2;
    // All twelve bytes of the field are used, so reading the name has to stop at the field's size.
    std::memcpy(groups[2].szName, "TWELVE CHARS", 12); // no terminator
    for (auto& g : groups) {
        g.nParam = 1;
        g.pParam = p;
    }

    // Blanks are dropped only at the end: " ADV" keeps its leading one, and in "ADV  X" they stand
    // before a letter. The empty and all-blank names find nothing because no group here has a
    // blank name.
    const struct {
        const char* name;
        int group;
    } rows[] = {
        {"ADV", 0}, {"ADV  ", 0}, {"ADV \t", 0}, {" ADV", -1}, {"AD", -1}, {"ADV  X", -1},
        {"BAS", 1}, {"BAS ", 1}, {"TWELVE CHARS", 2}, {"TWELVE CHARS ", 2}, {"", -1}, {"  ", -1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FindGroupNumber(row.name, &spec), row.group) << '"' << row.name << '"';
        EXPECT_EQ(GetParmNumber(row.name, "3", &spec), row.group < 0 ? -1 : row.group * 100 + 3)
            << '"' << row.name << '"';
    }
}
TEST(ValueTable, AccessStaysInsideTheTable)
{
    // The vector zeroes its entries, so each starts with address 0 and reads as empty.
    std::vector<S_PARM_VALUE> entries(200); // two groups
    const CParmValueTable table(entries.data(), 200);
    const StationContext d = drive(true);

    int value = 77;
    EXPECT_EQ(GetCachedValue(1, 5, table, &value), 1); // empty entry
    EXPECT_EQ(value, 77);
    EXPECT_EQ(StoreParmValue(d, 1, 5, -300, table, true), 0);
    // Two numberings meet here: the table index is 1 x 100 + 5 = 105, while the address is 1 x 256
    // + 5 + 0x1000 = 0x1105.
    EXPECT_EQ(entries[105].nAddr, 0x1105);
    EXPECT_EQ(GetCachedValue(1, 5, table, &value), 0);
    EXPECT_EQ(value, -300);
    EXPECT_EQ(StoreParmValue(d, 1, 5, 9, table, false), 0);
    EXPECT_EQ(entries[105].nAddr, 0);
    EXPECT_EQ(entries[105].nValue, 0);

    // Outside the table or outside 0-99 codes: refused, nothing written.
    entries[100] = {0x1100, 42};
    // Entry 100 was filled just before this copy, so reading it by mistake would return 42 instead
    // of being refused.
    const std::vector<S_PARM_VALUE> before = entries;
    // {2, 0} is index 200, just past the end. {0, 100} and {1, -1} would land inside the table at
    // 100 and 99 if only the index were checked. {-1, 50} would be -50, and INT_MAX x 100 would
    // overflow 32 bits.
    for (auto [group, code] : {std::pair{2, 0}, {0, 100}, {-1, 50}, {1, -1}, {INT_MAX, 99}}) {
        value = 77;
        EXPECT_EQ(GetCachedValue(group, code, table, &value), 1) << group << "," << code;
        EXPECT_EQ(value, 77);
        EXPECT_EQ(StoreParmValue(d, group, code, 5, table, true), -1) << group << "," << code;
    }
    // A byte comparison of the whole table also catches a write to an entry that no row names.
    EXPECT_EQ(std::memcmp(before.data(), entries.data(), 200 * sizeof(S_PARM_VALUE)), 0);

    const CParmValueTable none;
    EXPECT_EQ(GetCachedValue(0, 0, none, &value), 1);
    EXPECT_EQ(StoreParmValue(d, 0, 0, 1, none, true), -1);
}

TEST(ValueTable, StationWithoutAddressStoresMinusOneAsFilled)
{
    std::vector<S_PARM_VALUE> entries(100);
    StationContext s = unknownKey();
    s.values = CParmValueTable(entries.data(), 100);
    EXPECT_EQ(StoreParmValue(s, 0, 7, 12, true), 0);
    // An unknown key has no address, so -1 is stored. Being nonzero it marks the entry as filled,
    // and the value can be read back.
    EXPECT_EQ(entries[7].nAddr, -1);
    int value = 0;
    EXPECT_EQ(GetCachedValue(0, 7, s.values, &value), 0);
    EXPECT_EQ(value, 12);
}

TEST(StationContextTest, KindsFromKeys)
{
    corvane::connections::CParmOnlineMap registry;
    // No drive is added to the registry, so the kinds below follow from the key alone. The channel
    // name is still derived from the bus type, even for an empty key.
    StationContext none = MakeStationContext("", 1, &registry);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(none.channelName, "RTU_CH");

    StationContext pad = MakeStationContext("Keypad", 0, &registry);
    EXPECT_TRUE(pad.IsKeypad());
    EXPECT_EQ(pad.channelName, "TCP_CH");
    EXPECT_EQ(GetParmAddress(pad, 3, 5), 4869);

    StationContext gone = MakeStationContext("TCP_127.0.0.9", 0, &registry);
    EXPECT_EQ(gone.kind, StationKind::Unknown);
    EXPECT_EQ(gone.key, "TCP_127.0.0.9");
    EXPECT_TRUE(gone.values.empty());
    EXPECT_EQ(GetParmAddress(gone, 3, 5), -1);

    // With a single argument the overload taking a drive record is chosen, and a null record gives
    // an empty context.
    EXPECT_TRUE(MakeStationContext(nullptr).IsEmpty());
}
