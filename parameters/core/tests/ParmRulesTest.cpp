// The hidden-row rule, speed parameters in rpm, the entry rule and the texts
// of a failed write.
#include "corvane/parmcore/ParmRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

using namespace corvane::parmcore;

TEST(HiddenRows, MakerFlagShowsEverything)
{
    // Only bit 15 decides. 0x7FFF sets every lower bit and stays visible, and 0x18000 is hidden
    // because the extra bit above does not matter. The maker flag overrides both attributes at
    // once.
    struct Case {
        int groupAttr, parmAttr;
        bool maker, hidden;
    } cases[] = {
        {0, 0, false, false},           {0x8000, 0, false, true},
        {0, 0x8000, false, true},       {0x8001, 0x0003, false, true},
        {0x8000, 0x8000, true, false},  {0, 0x7FFF, false, false},
        {0x18000, 0, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsHiddenRow(c.groupAttr, c.parmAttr, c.maker), c.hidden)
            << std::hex << c.groupAttr << " " << c.parmAttr << " " << c.maker;
}

TEST(SpeedParameters, BitsChooseTheMotor)
{
    // The kind comes from bits 2-3 alone: 0x3 has only the two write-protection bits and is no
    // speed, while 0x8005 still contains 0x4 and belongs to motor 1. Both 0x8 and 0xC select motor
    // 2.
    struct Case {
        int attr;
        SpeedKind kind;
        int poles; // motor 1 has 4 poles, motor 2 has 6
    } cases[] = {
        {0x0, NotSpeed, 0},    {0x4, Motor1Speed, 4}, {0x8, Motor2Speed, 6},
        {0xC, Motor2Speed, 6}, {0x3, NotSpeed, 0},    {0x8005, Motor1Speed, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetSpeedKind(c.attr), c.kind) << c.attr;
        EXPECT_EQ(SpeedPoles(c.attr, 4, 6), c.poles) << c.attr;
    }
    EXPECT_TRUE(ShowsInRpm(0x4, RpmMode, 4, 6));
    EXPECT_FALSE(ShowsInRpm(0x4, FrequencyMode, 4, 6));
    EXPECT_FALSE(ShowsInRpm(0x1, RpmMode, 4, 6));
    // A pole count of 0 keeps the parameter in frequency mode.
    EXPECT_FALSE(ShowsInRpm(0x4, RpmMode, 0, 6));
    // Only the pole count of the parameter's own motor counts, so motor 1 reporting 0 does not
    // affect a motor 2 speed.
    EXPECT_TRUE(ShowsInRpm(0x8, RpmMode, 0, 6));
    EXPECT_FALSE(ShowsInRpm(0x8, RpmMode, 4, 0));
}

TEST(SpeedParameters, RpmBothWays)
{
    // 6000 with 4 poles is 6000 x 120 / 4 = 180000, and dividing by 10^2 gives 1800. For type 0
    // the raw 64536 is first read as -1000, which gives -300; as type 1 it stays positive and
    // gives 19360. The last two rows hold the extremes: a product beyond the int range stops at
    // its maximum, and 40 decimals leave nothing before the point.
    struct Case {
        int raw, type, decimals, poles, rpm;
    } shown[] = {
        {6000, 1, 2, 4, 1800},
        {6000, 0, 2, 4, 1800},
        {64536, 0, 2, 4, -300}, // -10.00 Hz: signed before converting
        {64536, 1, 2, 4, 19360},
        {6000, 1, 2, 6, 1200},
        {5999, 1, 2, 4, 1799}, // truncated
        {50, 1, 0, 2, 3000},
        {6000, 1, 2, 0, 6000}, // no poles: unchanged
        {std::numeric_limits<int>::max(), 1, 0, 1, std::numeric_limits<int>::max()},
        {1000, 1, 40, 4, 0},
    };
    for (const Case& c : shown)
        EXPECT_EQ(RawToRpm(c.raw, c.type, c.decimals, c.poles), c.rpm)
            << c.raw << " type " << c.type << " d " << c.decimals << " poles " << c.poles;

    // The way back is 100 x 1800 x 4 / 120 = 6000. It does not always restore the raw value: 5999
    // shows as 1799 above, and 1799 returns as 5996 because both directions truncate. The last
    // three rows exceed the int range, and the final one even 64 bits, yet each must stop at the
    // nearest int limit instead of wrapping.
    struct Back {
        int rpm, type, decimals, poles, raw;
    } sent[] = {
        {1800, 1, 2, 4, 6000},
        {1800, 0, 2, 4, 6000},
        {-300, 0, 2, 4, 64536}, // converted first, then reduced to 16 bits
        {1799, 1, 2, 4, 5996},
        {1200, 1, 2, 6, 6000},
        {3000, 1, 0, 2, 50},
        {1800, 1, 2, 0, 1800},
        {std::numeric_limits<int>::max(), 1, 2, 63, std::numeric_limits<int>::max()},
        {1, 1, 30, 4, std::numeric_limits<int>::max()},
        {std::numeric_limits<int>::min(), 1, 18, std::numeric_limits<int>::max(),
         std::numeric_limits<int>::min()},
    };
    for (const Back& c : sent)
        EXPECT_EQ(RpmToRaw(c.rpm, c.type, c.decimals, c.poles), c.raw)
            << c.rpm << " type " << c.type << " d " << c.decimals << " poles " << c.poles;
}

TEST(EntryRule, TypedValueToValueSent)
{
    // Limits are in the units of `entered`: 200 with two decimals is 2.00, but 3000 for the rpm
    // parameters is 3000 rpm, whatever their decimals say.
    const EntryParameter decimal2{1, 2, 0, 65535, 0, false, 0};
    const EntryParameter signed2{0, 2, -200, 200, 0, false, 0};
    const EntryParameter hex{3, 2, 0, 0xFFFF, 0, false, 0};
    const EntryParameter zeroOk{1, 0, 10, 100, ZeroAllowedBit, false, 0};
    const EntryParameter noZero{1, 0, 10, 100, 0, false, 0};
    const EntryParameter rpm{1, 2, 0, 3000, 0, true, 4};
    const EntryParameter rpmSigned{0, 2, -3000, 3000, 0, true, 4};
    // In binary floating point 0.29 x 100 falls just below 29, so truncation would give 28; these
    // rows hold the rounding in place. `entered` is the value the range check sees, before any
    // 16-bit reduction: -1.5 is checked as -150 and only then sent as 65536 - 150 = 65386.
    struct Case {
        double typed;
        const EntryParameter* parm;
        bool accepted;
        int entered, sent;
    } cases[] = {
        {0.29, &decimal2, true, 29, 29},
        {1.13, &decimal2, true, 113, 113},
        {655.35, &decimal2, true, 65535, 65535},
        {655.36, &decimal2, false, 65536, 0},
        {-1.5, &decimal2, true, 150, 150}, // sign dropped for types other than 0
        {-1.5, &signed2, true, -150, 65386},
        {-2.01, &signed2, false, -201, 0},
        {255, &hex, true, 255, 255}, // hexadecimal is not scaled
        {0, &zeroOk, true, 0, 0},
        {5, &zeroOk, false, 5, 0},
        {0, &noZero, false, 0, 0},
        {1800, &rpm, true, 1800, 6000},
        {-300, &rpmSigned, true, -300, 64536},
        {3001, &rpm, false, 3001, 0},
    };
    for (const Case& c : cases) {
        const EntryResult r = TypedToSent(c.typed, *c.parm);
        EXPECT_EQ(r.accepted, c.accepted) << c.typed;
        EXPECT_EQ(r.entered, c.entered) << c.typed;
        // `sent` has no meaning for a refused value, whereas `entered` is checked above in both
        // cases.
        if (c.accepted) {
            EXPECT_EQ(r.sent, c.sent) << c.typed;
        }
    }
    // The limits span the whole int range, so a refusal here can only come from the check for
    // numbers that do not fit an int, not from minimum and maximum.
    const EntryParameter wide{1, 0, std::numeric_limits<int>::min(),
                              std::numeric_limits<int>::max(), 0, false, 0};
    for (double junk : {std::nan(""), 1e300, -1e300, 3e9})
        EXPECT_FALSE(TypedToSent(junk, wide).accepted) << junk;
}

TEST(EntryRule, OptionIndexIsRangeChecked)
{
    // Limits 0 to 3 describe four options, so index 4 is the first one refused.
    const EntryParameter option{255, 0, 0, 3, 0, false, 0};
    EXPECT_TRUE(OptionToSent(3, option).accepted);
    EXPECT_EQ(OptionToSent(3, option).sent, 3);
    EXPECT_FALSE(OptionToSent(4, option).accepted);
}

TEST(EntryRule, IntegerDigitLimitNeverNegative)
{
    // The limit is 5 minus the decimals: 2 decimals leave 3 digits. From 5 decimals on it stays at
    // 0.
    const std::map<int, int> limits{{0, 5}, {2, 3}, {5, 0}, {6, 0}, {40, 0}};
    for (auto [decimals, limit] : limits)
        EXPECT_EQ(IntegerDigitLimit(decimals), limit) << decimals;
}

TEST(WriteFailure, CommErrorTexts)
{
    const TextLookup lang = [](std::string_view section, std::string_view key) -> std::string {
        if (section != "Common Status")
            return {};
        if (key == "ErrTimeout")
            return "Time out";
        if (key == "ErrWritePemition")
            return "Write not allowed";
        return {}; // ErrIllegalDataValue missing
    };
    EXPECT_EQ(GetCommErrorText(9, lang), "Time out");
    EXPECT_EQ(GetCommErrorText(15, lang), "Write not allowed");
    // A code that has a key but no text gives an empty string; it does not fall back to the number
    // as 3 and 11 do below.
    EXPECT_EQ(GetCommErrorText(12, lang), "");
    EXPECT_EQ(GetCommErrorText(3, lang), "3");
    EXPECT_EQ(GetCommErrorText(11, lang), "11");
    EXPECT_EQ(GetCommErrorText(-1, lang), "-1");
    // nullptr makes an empty std::function, and calling one throws. Code 9 has a key, so the
    // lookup must be tested before it is used.
    EXPECT_EQ(GetCommErrorText(9, nullptr), "");

    EXPECT_EQ(ReplaceResultWord("Write failed (result)", "Time out"), "Write failed (Time out)");
    EXPECT_EQ(ReplaceResultWord("result, result", "3"), "3, 3");
    // The replacement contains the searched word itself. The search has to go on behind the
    // inserted text, or it would find its own output again and never end.
    EXPECT_EQ(ReplaceResultWord("result", "no result"), "no result");
    EXPECT_EQ(ReplaceResultWord("Write failed", "3"), "Write failed");
}
