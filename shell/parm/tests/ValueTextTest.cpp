// Value texts, scaled numbers and powers of ten. The whole binary also runs
// under de_DE.UTF-8 (decimal comma), where every expectation must still hold.
#include "corvane/parm/ParmServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace corvane::parm;

namespace {

// One message with the option texts given, padded as the data files pad.
struct MessageFixture {
    // These rows back title.pTitle, and spec.pMsg points at the title member beside them. Adding a
    // row after construction or copying the fixture would leave those pointers aimed at old
    // storage.
    std::vector<std::array<char, 30>> titles;
    S_MSG_TITLE title{};
    S_MSG_SPEC spec{};

    explicit MessageFixture(std::vector<std::string> texts)
    {
        // Each row starts as 30 zero bytes and takes at most 30 characters. "On" is followed by 28
        // zeros, while a text of 30 characters fills the row and has no terminator.
        for (const std::string& t : texts) {
            std::array<char, 30> row{};
            std::memcpy(row.data(), t.data(), std::min<std::size_t>(t.size(), 30));
            titles.push_back(row);
        }
        title.nTitles = static_cast<int>(titles.size());
        // The address is taken only after the last push_back, because growing the vector moves its
        // rows.
        title.pTitle = reinterpret_cast<char (*)[30]>(titles.data());
        spec.nMsg = 1;
        spec.pMsg = &title;
    }
};

// The meaning of count follows type: decimals for types 0 and 1, binary digits for type 2. The
// hexadecimal rows pass 0.
struct TextCase {
    int value;
    int count;
    int type;
    const char* text;
};

} // namespace

TEST(ValueText, NumericHexAndBinaryRule)
{
    // A named string, because its row in the table keeps only the c_str() pointer.
    const std::string fortyDecimals = "0." + std::string(39, '0') + "7";
    // Small negatives are listed because the sign can get lost: -5 with two decimals has the whole
    // part 0, which carries no minus. INT_MIN is there because its positive counterpart does not
    // fit an int. For binary, 40 digits asked of -1 still give 32.
    const TextCase cases[] = {
        // signed 16-bit type 0
        {65535, 1, 0, "-0.1"},
        {65535, 0, 0, "-1"},
        {0x12345, 0, 0, "9029"},    // only the low 16 bits count
        {INT_MIN, 2, 0, "0.00"},    // low 16 bits of INT_MIN are 0
        {32768, 0, 0, "-32768"},
        // other decimal types keep 32 bits
        {65535, 1, 1, "6553.5"},
        {1234, 2, 1, "12.34"},
        {5, 2, 1, "0.05"},
        {-15, 2, 1, "-0.15"},
        {-5, 2, 1, "-0.05"},
        {-12, 2, 1, "-0.12"},
        {-123, 2, 1, "-1.23"},
        {100, 2, 1, "1.00"},
        {0, 3, 1, "0.000"},
        {0, 0, 1, "0"},
        {0, -2, 1, "0"},
        {42, -1, 1, "42"},
        {INT_MIN, 0, 1, "-2147483648"},
        {INT_MIN, 2, 1, "-21474836.48"},
        {INT_MIN, 10, 1, "-0.2147483648"},
        {INT_MAX, 10, 1, "0.2147483647"},
        {-1, 10, 1, "-0.0000000001"},
        {7, 40, 1, fortyDecimals.c_str()},
        // hexadecimal
        {26, 0, 3, "0x001A"},
        {0, 0, 3, "0x0000"},
        {0x12345, 0, 3, "0x12345"},
        {-1, 0, 3, "0xFFFFFFFF"},
        {INT_MIN, 0, 3, "0x80000000"},
        // binary
        {5, 4, 2, "b0101"},
        {5, 8, 2, "b00000101"},
        {5, 0, 2, "b"},
        {5, -3, 2, "b"},
        {-1, 40, 2, "b11111111111111111111111111111111"},
        {INT_MIN, 32, 2, "b10000000000000000000000000000000"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed inputs tell which row
    // failed.
    for (const TextCase& c : cases) {
        EXPECT_EQ(FormatValue(c.value, c.count, c.type, nullptr), c.text)
            << "value " << c.value << " count " << c.count << " type " << c.type;
    }
}

TEST(ValueText, HugeDecimalCountStaysBounded)
{
    // Taken literally this would be a text of about two thousand million characters. The limit is
    // left open here, but it cannot be below 40 decimals, since the table above wants 40 in full.
    const std::string text = FormatValue(1, INT_MAX, 1, nullptr);
    EXPECT_LT(text.size(), 100u);
    EXPECT_EQ(text.substr(0, 2), "0.");
    // The value's own digit has to survive the cut, so that a nonzero value does not read as zero.
    EXPECT_EQ(text.back(), '1');
}

TEST(ValueText, OptionTextsStayInsideTheirTables)
{
    std::string full(30, 'x');
    MessageFixture msg({"Off   ", "On", full});
    // For type 255 the count is the zero-based index of the message and the value is the index of
    // the option. The padding blanks of "Off   " are not part of the result.
    EXPECT_EQ(FormatValue(0, 0, 255, &msg.spec), "Off");
    EXPECT_EQ(FormatValue(1, 0, 255, &msg.spec), "On");
    EXPECT_EQ(FormatValue(2, 0, 255, &msg.spec), full); // no terminator read past
    // A value or message outside its table shows the number.
    EXPECT_EQ(FormatValue(3, 0, 255, &msg.spec), "3");
    // The fallback prints the full int. Read as signed 16 bits like type 0, 40000 would come out
    // as -25536.
    EXPECT_EQ(FormatValue(40000, 0, 255, &msg.spec), "40000");
    EXPECT_EQ(FormatValue(-1, 0, 255, &msg.spec), "-1");
    // Message 1 is outside a table of one. The count is not reused as decimals then, or the text
    // would be "0.1".
    EXPECT_EQ(FormatValue(1, 1, 255, &msg.spec), "1");
    EXPECT_EQ(FormatValue(1, -1, 255, &msg.spec), "1");
    EXPECT_EQ(FormatValue(1, 0, 255, nullptr), "");

    // Index 1 is within the count of 3, so only a check of the pointer itself can stop the access.
    S_MSG_SPEC empty{3, nullptr}; // a count without its array
    EXPECT_EQ(FormatValue(1, 0, 255, &empty), "1");
}

TEST(ValueText, ParameterRecordDrivesTheRule)
{
    MessageFixture msg({"Hz", "rpm"});
    // The codes 4 and 7 differ from the array positions 0 and 1, so a parameter has to be found by
    // its nCode and not by indexing.
    S_PARA_INFO parms[2]{};
    parms[0].nCode = 4;
    parms[0].nDisplay = 1;
    parms[0].nDecimal = 2;
    std::memcpy(parms[0].szUnit, "Hz", 2);
    parms[1].nCode = 7;
    parms[1].nDisplay = 255;
    // With display 255 this field picks the message, here the one holding "Hz" and "rpm".
    parms[1].nDecimal = 0;
    S_GROUP_INFO group{};
    group.nGroupNo = 0;
    group.nParam = 2;
    group.pParam = parms;
    S_PARA_SPEC spec{1, &group};

    // The start value tells a unit that was written from one that was left alone.
    std::string unit = "kept";
    EXPECT_EQ(FormatParmValue(0, 4, 6000, &spec, &msg.spec, &unit), "60.00");
    EXPECT_EQ(unit, "Hz");
    EXPECT_EQ(FormatParmValue(0, 7, 1, &spec, &msg.spec, nullptr), "rpm");
    EXPECT_EQ(FormatParmValue(0, 7, 1, &spec, nullptr, nullptr), "");

    // Three failed lookups follow: a code between the two existing ones, a missing group and no
    // parameter table. Each gives an empty text and must leave the unit untouched.
    unit = "kept";
    EXPECT_EQ(FormatParmValue(0, 5, 1, &spec, &msg.spec, &unit), "");
    EXPECT_EQ(FormatParmValue(1, 4, 1, &spec, &msg.spec, &unit), "");
    EXPECT_EQ(FormatParmValue(0, 4, 1, nullptr, &msg.spec, &unit), "");
    EXPECT_EQ(unit, "kept");
}

TEST(ScaledToDouble, NearestDoubleOfTheDecimalNumber)
{
    // EXPECT_EQ compares doubles exactly, so the result has to be the same double as the literal.
    // Multiplying by 0.01, itself a rounded number, can end one bit away from it.
    EXPECT_EQ(ScaledToDouble(-5, 2), -0.05);
    EXPECT_EQ(ScaledToDouble(0, 3), 0.0);
    EXPECT_EQ(ScaledToDouble(1234, 0), 1234.0);
    EXPECT_EQ(ScaledToDouble(1234, -2), 1234.0);
    EXPECT_EQ(ScaledToDouble(29, 2), 0.29);
    EXPECT_EQ(ScaledToDouble(113, 2), 1.13);
    EXPECT_EQ(ScaledToDouble(-65535, 2), -655.35);
    EXPECT_EQ(ScaledToDouble(INT_MIN, 10), -0.2147483648);
    EXPECT_EQ(ScaledToDouble(3, 40), 3e-40);
    // 1e-400 is below the smallest positive double, so the result is zero, while 3e-40 above is
    // still representable.
    EXPECT_EQ(ScaledToDouble(1, 400), 0.0);
    EXPECT_EQ(ScaledToDouble(1, INT_MAX), 0.0);
}

TEST(PowerOfTen, EveryPositiveExponent)
{
    const double expected[] = {10, 100, 1000, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(PowerOfTen(n), expected[n - 1]) << n;
    // 1e22 is the largest power of ten that a double holds exactly.
    EXPECT_EQ(PowerOfTen(22), 1e22);
    // Exponents 0 and -3 come back as they are, not as 1 and 0.001, so a caller has to treat such
    // exponents separately.
    EXPECT_EQ(PowerOfTen(0), 0.0);
    EXPECT_EQ(PowerOfTen(-3), -3.0);
}
