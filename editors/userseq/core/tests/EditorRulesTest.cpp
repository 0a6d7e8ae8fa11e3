// The block editor's rules: value texts, typed value -> value sent, link
// parameters and the link lists.
#include "SeqModel.h"

#include "corvane/userseq/EditorRules.h"

#include <gmock/gmock.h>

namespace corvane::userseq::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;

S_PARA_INFO parmOf(int display, int decimals, int min, int max, int attr = 0)
{
    S_PARA_INFO p{};
    p.nDisplay = display;
    p.nDecimal = decimals;
    p.nMin = min;
    p.nMax = max;
    p.nAttr = attr;
    return p;
}

TEST(UserSeqEditorRules, ValueTexts)
{
    // The second argument of parmOf depends on the first: for display 1 it is the number of
    // decimals, so 1234 with 2 gives 12.34; for display 2 it is the number of bits, so 5 with 4
    // gives b0101. Display 0 reads the low 16 bits as signed, so 65535 becomes -1.
    struct Case {
        S_PARA_INFO parm;
        int value;
        int mode;
        const char* text;
    } cases[] = {
        {parmOf(1, 2, 0, 9999), 1234, 0, "12.34"},
        {parmOf(1, 2, 0, 9999), 5, 0, "0.05"},
        {parmOf(1, 1, -100, 100), -5, 0, "-0.5"},
        {parmOf(1, 2, 0, 9999), 0, 0, "0.00"},
        {parmOf(0, 0, -100, 100), 65535, 0, "-1"},
        {parmOf(2, 4, 0, 15), 5, 0, "b0101"},
        {parmOf(2, 40, 0, 15), 5, 0, "b00000000000000000000000000000101"}, // bit count bounded to 32
        {parmOf(2, -3, 0, 15), 5, 0, "b"},
        {parmOf(3, 0, 0, 0xFFFF), 0x1D05, 0, "0x1D05"},
        {parmOf(1, 2, 0, 9999, 0x8), 1234, 1, "1234"}, // integer display in Hz/rpm mode 1
        {parmOf(1, 2, 0, 9999, 0x4), 1234, 1, "1234"},
        {parmOf(1, 2, 0, 9999, 0x8), 1234, 0, "12.34"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorValueText(c.parm, c.value, c.mode, nullptr), c.text) << c.text;
}

TEST(UserSeqEditorRules, TypedValueToValueSent)
{
    // A typed number is scaled by its decimals and rounded: 0.57 x 100 is slightly under 57 in
    // doubles, and cutting it off would give 56. Range limits apply to the signed value, as -1
    // passes -100 to 100 although it is sent as the 16-bit pattern 65535.
    struct Case {
        S_PARA_INFO parm;
        double typed;
        int mode;
        bool accepted;
        int sent;
    } cases[] = {
        {parmOf(1, 2, 0, 9999), 12.35, 0, true, 1235},
        {parmOf(1, 2, 0, 9999), 0.57, 0, true, 57},
        {parmOf(0, 0, -100, 100), -1, 0, true, 65535},
        {parmOf(1, 0, 10, 100), 0, 0, false, 0},
        {parmOf(1, 0, 10, 100, 0x4), 0, 0, true, 0},       // 0 allowed outside the range
        {parmOf(1, 2, 0, 9999, 0x8), 1234, 1, true, 1234}, // the raw integer in mode 1
        {parmOf(1, 2, 0, 9999, 0x8), 12.34, 0, true, 1234},
        {parmOf(1, 2, 0, 9999), 100.0, 0, false, 0},       // 10000 above the maximum
        {parmOf(3, 0, 0, 0xFFFF), 0x1D05, 0, true, 0x1D05},
        {parmOf(1, 1, 0, 100), -5, 0, true, 50},           // a negative entry as its magnitude
    };
    for (const Case& c : cases) {
        const auto r = EditorValueToSent(c.typed, c.parm, c.mode);
        EXPECT_EQ(r.accepted, c.accepted) << c.typed;
        // A refused entry has no value to send, so the 0 in those rows is only a filler.
        if (c.accepted) {
            EXPECT_EQ(r.sent, c.sent) << c.typed;
        }
    }
    EXPECT_EQ(EditorOptionToSent(2, parmOf(255, 0, 0, 5)).sent, 2);
    EXPECT_FALSE(EditorOptionToSent(6, parmOf(255, 0, 0, 5)).accepted);
}

TEST(UserSeqEditorRules, LinkParametersAndLists)
{
    SeqModel seq;
    // Only the model's description is read here, so the value table stays empty. `parm` returns
    // null for an unknown code, so each parameter dereferenced here must be in the sample.
    EXPECT_TRUE(IsLinkParameter(BlockGroup, *seq.parm(BlockGroup, 2), 6));       // UF1-A
    EXPECT_TRUE(IsLinkParameter(BlockGroup, *seq.parm(BlockGroup, 2), 4));
    EXPECT_FALSE(IsLinkParameter(BlockGroup, *seq.parm(BlockGroup, 1), 6));      // UF1 Func
    EXPECT_TRUE(IsLinkParameter(UserOutGroup, *seq.parm(UserOutGroup, 1), 6));   // UserOut1
    EXPECT_FALSE(IsLinkParameter(UserOutGroup, *seq.parm(UserOutGroup, 1), 4));  // model 6 only
    EXPECT_FALSE(IsLinkParameter(1, *seq.parm(1, 1), 6));

    const auto groups = LinkGroups(seq.spec());
    EXPECT_THAT(groups, Not(Contains(LinkEntry{"MAK", 0}))); // maker-only
    EXPECT_THAT(groups, Contains(LinkEntry{"USF", 13}));
    // The entry carries the group's own number, not its place in the list: the first entry is
    // group 1 because group 0 is left out.
    EXPECT_EQ(groups.front(), (LinkEntry{"DRV", 1}));

    // Second names outside Hz/rpm mode 1, first names in it.
    EXPECT_THAT(LinkCodes(seq.spec(), 13, 0), Contains(LinkEntry{"[2]UF1 User Input A", 2}));
    EXPECT_THAT(LinkCodes(seq.spec(), 13, 1), Contains(LinkEntry{"[2]UF1-A", 2}));
    EXPECT_THAT(LinkCodes(seq.spec(), 13, 0), Contains(LinkEntry{"[5]UF1 User Output", 5}));
    // The sample's groups run from 0 to 13, so 14 and -1 are the nearest numbers outside and give
    // an empty list.
    EXPECT_TRUE(LinkCodes(seq.spec(), 14, 0).empty());
    EXPECT_TRUE(LinkCodes(seq.spec(), -1, 0).empty());
    const auto drv = LinkCodes(seq.spec(), 1, 0);
    EXPECT_TRUE(IsVoidTarget(drv.back().text));
    EXPECT_FALSE(IsVoidTarget(drv.front().text));
}

TEST(UserSeqEditorRules, TypedLinkTarget)
{
    // 0x1D05 - 0x1000 = 0xD05 = 3333; 3333 / 256 gives group 13 and leaves code 5. The last
    // argument is the group count, so 13 is the highest group accepted.
    const auto t = TypedLinkTarget(0x1D05, 0x1000, 14);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->group, 13);
    EXPECT_EQ(t->code, 5);
    EXPECT_FALSE(TypedLinkTarget(0, 0x1000, 14));
    EXPECT_FALSE(TypedLinkTarget(0x1005, 0x1000, 14)); // group 0
    EXPECT_FALSE(TypedLinkTarget(0x1E05, 0x1000, 14)); // group 14
    // The difference is -1, which truncates to group 0 and code -1.
    EXPECT_FALSE(TypedLinkTarget(0x0FFF, 0x1000, 14)); // below the base
    EXPECT_TRUE(TypedLinkTarget(0x0105, 0, 14));
}

} // namespace
} // namespace corvane::userseq::testing
