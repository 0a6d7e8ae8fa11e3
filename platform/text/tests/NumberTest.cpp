// Runs twice: in the C locale and in de_DE.UTF-8, where printf and strtod
// would use a decimal comma. The results must be the same bytes.
#include "corvane/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::text {
namespace {

// The table checks one value against both printf notations, so each row pins how the same double
// looks under %g and %f. The failure message is the expected text, which tells the rows apart.
TEST(Number, FormatsAsTheCLocale)
{
    struct Case {
        double value;
        int precision;
        const char* g; // %.*g
        const char* f; // %.*f
    };
    // The rows cover the rules that differ between the notations. With ten significant digits
    // 123456789012 has exponent 11, so %g switches to scientific and drops the trailing zeros,
    // while %f writes the whole number. The value 2.5 at precision 0 is a tie and goes to the even
    // digit, 2.
    const Case cases[] = {
        {12.5, 6, "12.5", "12.500000"},
        {-3.25, 10, "-3.25", "-3.2500000000"},
        {1234.5678901234, 10, "1234.56789", "1234.5678901234"},
        {0.1, 17, "0.10000000000000001", "0.10000000000000001"},
        {1e-5, 10, "1e-05", "0.0000100000"},
        {123456789012.0, 10, "1.23456789e+11", "123456789012.0000000000"},
        {2.5, 0, "2", "2"},
        {0.0, 6, "0", "0.000000"},
        {-0.0, 3, "-0", "-0.000"},
        {1e300, 1, "1e+300",
         "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371"
         "3750804478640437044438328838781769425232353604305756447921847867069828483872009265758037"
         "3783023379478809005936895323497079994508111903896764088007465274278014249457925878882005"
         "6842838115669472196386865459400540160.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatG(c.value, c.precision), c.g) << c.g;
        EXPECT_EQ(formatF(c.value, c.precision), c.f) << c.f;
    }
    EXPECT_EQ(formatInt(40000), "40000");
    EXPECT_EQ(formatInt(-1), "-1");
    // The smallest long long has no positive counterpart, so a formatter that negates first would
    // overflow on it.
    EXPECT_EQ(formatInt(std::numeric_limits<long long>::min()), "-9223372036854775808");
}

TEST(Number, ParsesIntegerPrefix)
{
    struct Case {
        const char* text;
        int expected;
    };
    // Parsing skips leading blanks, takes one optional sign and stops at the first character that
    // is not a digit; without digits the result is 0. Values outside int are clamped, so
    // 2147483648 gives 2147483647. The minimum is written as -2147483647 - 1 because 2147483648
    // itself does not fit an int.
    const Case cases[] = {
        {"40000", 40000},    {"-1", -1},           {"+7", 7},
        {" \t 12abc", 12},   {"12,5", 12},         {"abc", 0},
        {"0x10", 0},         {"", 0},              {"- 5", 0},
        {"--5", 0},          {"2147483647", 2147483647},
        {"2147483648", 2147483647},                {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseIntPrefix(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Number, ParsesDecimalPrefix)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double expected;
    };
    // An exponent without digits is left out, so "1e" is 1. The two long rows have exponents that
    // would be in range alone; only together with the digits do they underflow to 0 or overflow to
    // infinity.
    const Case cases[] = {
        {"12.5", 12.5},      {"12,5", 12.0},       {"+2.5", 2.5},
        {"  -1.5e3x", -1500.0},                    {".5", 0.5},
        {"0.1", 0.1},        {"1e", 1.0},          {"1.5e+3", 1500.0},
        {"abc", 0.0},        {"", 0.0},            {".", 0.0},
        {"--1", 0.0},        {"+-1", 0.0},         {"0x10", 0.0},
        {"1e400", inf},      {"-1e400", -inf},     {"1e-400", 0.0},
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000001e-300",
         0.0},
        {"100000000000000000000000000000000000000000000000000000000000000000000000e300", inf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDoublePrefix(c.text), c.expected) << '"' << c.text << '"';
    // Since -0.0 == 0.0 holds, the table could not notice a lost sign; signbit can.
    EXPECT_TRUE(std::signbit(parseDoublePrefix("-0")));
}

} // namespace
} // namespace corvane::text
