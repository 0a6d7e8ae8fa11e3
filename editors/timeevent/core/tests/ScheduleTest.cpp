// The schedule's drive encoding, the month/day and time helpers and the
// strict text parsers. Also run under a day-month locale: nothing here may
// depend on it.
#include "corvane/timeevent/Schedule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace corvane::timeevent {
namespace {

// Pins the number formats exchanged with the drive and the text helpers built around them. Dates
// count 31 days to every month and 372 to every year, times count minutes, and event masks and
// weekdays are bit fields. Single values are checked first, then every day of a long range, then a
// whole schedule decoded through a lookup by code. The remaining tests separate the lenient
// helpers from the strict parsers, and cover Reset and the lookups in model tables.
TEST(TimeEventCodec, FieldValues)
{
    EXPECT_EQ(DecodeDriveDate(0), (DriveDate{2000, 1, 1}));
    // 24 years of 372 are 8928, and December 31st adds 11 * 31 + 30 = 371, giving 9299. The next
    // number starts 2025 because 25 * 372 = 9300.
    EXPECT_EQ(DecodeDriveDate(9299), (DriveDate{2024, 12, 31}));
    EXPECT_EQ(DecodeDriveDate(9300), (DriveDate{2025, 1, 1}));
    EXPECT_EQ(EncodeDriveDate({2024, 12, 31}), 9299);
    EXPECT_EQ(EncodeDriveDate({2000, 12, 31}), 371);
    EXPECT_EQ(EncodeDriveDate({1999, 12, 31}), -1); // never sent
    EXPECT_EQ(DecodeDriveTime(1439), (DriveTime{23, 59}));
    EXPECT_EQ(EncodeDriveTime({23, 59}), 1439);
    EXPECT_EQ(DecodeMonthDay(93), "04/01");
    EXPECT_EQ(DecodeMonthDay(0), "01/01");
    // The decoder does not limit the month: 400 / 31 is 12 remainder 28, which reads as month 13,
    // day 29. Encoding gives 400 again, so an odd drive value survives the round trip.
    EXPECT_EQ(DecodeMonthDay(400), "13/29");
    EXPECT_EQ(EncodeMonthDayText("04/01"), 93);
    EXPECT_EQ(EncodeMonthDayText("13/29"), 400); // as the drive gave it
    EXPECT_EQ(EncodeMonthDayText("4/1"), 93);
    // The same formula with month and day both at -1: -2 * 31 - 2.
    EXPECT_EQ(EncodeMonthDayText(""), -64);
    EXPECT_EQ(DecodeTime(1440), "24:00");
    EXPECT_EQ(DecodeTime(510), "08:30");
    EXPECT_EQ(EncodeTimeText("24:00"), 1440);
    EXPECT_EQ(EncodeTimeText("08:30"), 510);
    EXPECT_EQ(EncodeTimeText(""), -1);
    // Equal start and stop numbers mean summer time is off.
    EXPECT_FALSE(SummerTimeOn(93, 93));
    EXPECT_TRUE(SummerTimeOn(89, 288));
    EXPECT_EQ(DecodeMonthDay(89), "03/28");
    EXPECT_EQ(DecodeMonthDay(288), "10/10");
    // Only the low 8 bits are kept for weekdays, and the low 16 for an event mask.
    EXPECT_EQ(DecodeWeekdays(0xFFFF), 0xFF);
    EXPECT_EQ(DecodeEventMask(0x12345), 0x2345);
}

TEST(TimeEventCodec, DateRoundTripsEveryDay)
{
    const int limits[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The last day of 2175 encodes to 175 * 372 + 371 = 65471, which still fits in 16 bits; the
    // end of 2176 would not.
    for (int y = 2000; y <= 2175; ++y)
        for (int m = 1; m <= 12; ++m) {
            // The range takes in both century cases: 2000 has a February 29th and 2100 has none.
            const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
            const int n = limits[m - 1] + (m == 2 && leap ? 1 : 0);
            for (int d = 1; d <= n; ++d) {
                const DriveDate date{y, m, d};
                // Asserts rather than expects, so a broken formula stops at the first bad day
                // instead of reporting tens of thousands.
                ASSERT_EQ(DecodeDriveDate(EncodeDriveDate(date)), date) << y << "-" << m << "-" << d;
            }
        }
}

TEST(TimeEventCodec, DecodeScheduleTakesEachCode)
{
    // Periods start at code 11 and exceptions at 30, three codes each; events start at 72 with two
    // each, so event 8's action is 73 + 2 * 7 = 87.
    std::map<int, int> v{{1, 9299}, {2, 1439}, {4, 89}, {5, 288}, {11, 480}, {12, 1020}, {13, 0x3E},
                         {20, 1320}, {30, 0}, {31, 1440}, {32, 365}, {53, 400}, {70, 1}, {72, 0x11},
                         {73, 3}, {87, 5}};
    // Codes absent from the map read as 0, and testing count first keeps operator[] from inserting
    // them.
    const S_TIME_EVENT_SCHEDULE s = DecodeSchedule([&](int code) { return v.count(code) ? v[code] : 0; });
    EXPECT_EQ(s.driveDate, (DriveDate{2024, 12, 31}));
    EXPECT_EQ(s.driveTime, (DriveTime{23, 59}));
    EXPECT_EQ(s.summerStart, "03/28");
    EXPECT_EQ(s.summerStop, "10/10");
    EXPECT_EQ(s.periods[0].start, "08:00");
    EXPECT_EQ(s.periods[0].end, "17:00");
    EXPECT_EQ(s.periods[0].weekdays, 0x3E);
    EXPECT_EQ(s.periods[3].start, "22:00"); // code 20 = 11 + 3 * 3
    EXPECT_EQ(s.exceptions[0].end, "24:00");
    EXPECT_EQ(s.exceptions[0].date, "12/25");
    EXPECT_EQ(s.exceptions[7].date, "13/29"); // code 53 = 32 + 3 * 7
    EXPECT_EQ(s.use, 1);
    EXPECT_EQ(s.events[0].mask, 0x11);
    EXPECT_EQ(s.events[0].action, 3);
    EXPECT_EQ(s.events[7].action, 5);
}

TEST(TimeEventHelper, CheckMonthDay)
{
    // 0 is accepted, 1 means no slash, 2 a malformed text such as a three-digit month or a second
    // slash, and 3 a month or day out of range. Trailing letters pass, and 2/29 passes since there
    // is no year.
    const std::pair<const char*, int> cases[] = {
        {"2/29", 0}, {"02/29", 0}, {"2/30", 3}, {"4/31", 3}, {"12/31", 0}, {"0/5", 3},  {"13/1", 3},
        {"1/0", 3},  {"123/4", 2}, {"1/2/3", 2}, {"4-1", 1},  {"04/01", 0}, {"4/1x", 0}, {"", 1},
    };
    for (const auto& [t, want] : cases)
        EXPECT_EQ(CheckMonthDay(t), want) << t;
}

TEST(TimeEventHelper, CompareAndSplit)
{
    EXPECT_EQ(CompareMonthDay("04/01", "04/01"), 0);
    // A first date later than the second gives -1 and an unreadable one 1. CompareTime differs: it
    // gives 1 for both a later first time and an unreadable one.
    EXPECT_EQ(CompareMonthDay("10/01", "04/01"), -1);
    EXPECT_EQ(CompareMonthDay("04/01", "10/01"), 0);
    EXPECT_EQ(CompareMonthDay("", "04/01"), 1);
    EXPECT_EQ(CompareTime("08:00", "08:00"), 0);
    EXPECT_EQ(CompareTime("22:00", "02:00"), 1);
    EXPECT_EQ(CompareTime("00:00", "24:00"), 0);
    EXPECT_EQ(CompareTime("0800", "09:00"), 1);
    // 7 matches neither number in the texts, so an unwanted write would show.
    int m = 7, d = 7;
    SplitMonthDay("4-1", &m, &d);
    EXPECT_EQ(m, 7); // no "/": unchanged
    // Leading blanks and trailing letters are tolerated here, unlike in ParseMonthDay.
    SplitMonthDay(" 4/1x", &m, &d);
    EXPECT_EQ(m, 4);
    EXPECT_EQ(d, 1);
}

TEST(TimeEventHelper, Bits)
{
    // Mirrors seven bits, bit 6 to bit 0 and so on. Bit 7 has no partner and is dropped, and 0x3E
    // is symmetric, so it maps to itself.
    EXPECT_EQ(ReverseWeekdayBits(0x40), 0x01);
    EXPECT_EQ(ReverseWeekdayBits(0x01), 0x40);
    EXPECT_EQ(ReverseWeekdayBits(0x7F), 0x7F);
    EXPECT_EQ(ReverseWeekdayBits(0x80), 0);
    EXPECT_EQ(ReverseWeekdayBits(0x3E), 0x3E);
    // The fifth entry is 0 because there are only four periods; without that limit it would be 16,
    // the bit of exception 1.
    const int periods[] = {1, 2, 4, 8, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(GetEventMaskBit(0, i), periods[i]);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(GetEventMaskBit(1, j), 16 << j);
    // An index out of range gives no bit at all, so testing a mask with it is false.
    EXPECT_EQ(GetEventMaskBit(1, 8), 0);
    EXPECT_EQ(GetEventMaskBit(0, -1), 0);
    // 0x0011 selects period 1 and exception 1.
    EXPECT_TRUE(0x0011 & GetEventMaskBit(0, 0));
    EXPECT_TRUE(0x0011 & GetEventMaskBit(1, 0));
}

TEST(TimeEventParsers, TimeTexts)
{
    // Expected values are minutes, or -1 for a refused text. 24:00 is the one time allowed past
    // 23:59.
    const std::pair<const char*, int> cases[] = {
        {"7:30", 450}, {"07:30", 450}, {"24:00", 1440}, {"25:00", -1}, {"12:61", -1}, {"123456", -1},
        {"", -1},      {"7", -1},      {"7:3x", -1},    {"23:59", 1439}, {"24:01", -1}, {"-1:30", -1},
    };
    for (const auto& [t, want] : cases)
        EXPECT_EQ(ParseTimeText(t), want) << t;
    // With false as the second argument, even 24:00 is refused.
    EXPECT_FALSE(ParseTime("24:00", false));
}

TEST(TimeEventParsers, MonthDayTexts)
{
    EXPECT_EQ(ParseMonthDay("02/29"), (MonthDay{2, 29}));
    EXPECT_EQ(ParseMonthDay("04/01"), (MonthDay{4, 1})); // April 1st in every locale
    EXPECT_EQ(ParseMonthDay("12/25"), (MonthDay{12, 25}));
    EXPECT_FALSE(ParseMonthDay("2/30"));
    EXPECT_FALSE(ParseMonthDay("1x/05"));
    EXPECT_FALSE(ParseMonthDay("4/1x")); // CheckMonthDay accepts it, the parser does not
    EXPECT_FALSE(ParseMonthDay("13/29"));
    // This is the text the form's -1 cells produce; its refusal is what lets CollectSchedule keep
    // the stored date.
    EXPECT_FALSE(ParseMonthDay("-1/-1"));
}

TEST(TimeEventTexts, FirstNumberOnly)
{
    EXPECT_EQ(FormatNumberText("Period %d", 3), "Period 3");
    // Only the first %d is replaced and other specifiers stay as plain text, so a format from a
    // language file cannot ask for arguments that were not passed.
    EXPECT_EQ(FormatNumberText("%s %d", 1), "%s 1");
    EXPECT_EQ(FormatNumberText("%n%d %d", 2), "%n2 %d");
    EXPECT_EQ(FormatNumberText("Period", 2), "Period");
    EXPECT_EQ(TrimRight("Speed-L  \t"), "Speed-L");
}

TEST(TimeEventSchedule, ResetKeepsTimesAndClock)
{
    S_TIME_EVENT_SCHEDULE s;
    s.driveDate = {2024, 5, 6};
    s.summerStart = "03/28";
    s.periods[1] = {"08:00", "17:00", 0x3E};
    s.exceptions[2] = {"00:00", "24:00", "12/25"};
    s.use = 1;
    s.events[4] = {0x11, 3};
    s.Reset();
    EXPECT_EQ(s.driveDate, (DriveDate{2024, 5, 6}));
    EXPECT_EQ(s.summerStart, "");
    // The times stay while the weekday mask goes to 0, so the period no longer falls on any day.
    EXPECT_EQ(s.periods[1], (PeriodEntry{"08:00", "17:00", 0}));
    EXPECT_EQ(s.exceptions[2], (ExceptionEntry{"00:00", "24:00", ""}));
    EXPECT_EQ(s.use, 0);
    EXPECT_EQ(s.events[4], EventEntry{});
}

TEST(TimeEventModel, LookUpsStayInsideTheTables)
{
    S_PARA_INFO parms[2] = {};
    parms[0].nCode = 73;
    std::snprintf(parms[0].szName, sizeof parms[0].szName, "T-Event1 Act");
    std::snprintf(parms[0].szName2, sizeof parms[0].szName2, "T-Event1 Act rpm");
    // Code 4 sits at index 1, so a lookup that confused codes with positions would fail.
    parms[1].nCode = 4;
    S_GROUP_INFO groups[12] = {};
    std::snprintf(groups[11].szName, sizeof groups[11].szName, "TEV");
    groups[11].nParam = 2;
    groups[11].pParam = parms;
    S_PARA_SPEC spec{12, groups};
    EXPECT_EQ(GetGroupName(&spec, 11), "TEV");
    EXPECT_EQ(GetParmName(&spec, 11, 73, 0), "T-Event1 Act");
    // The last argument chooses between the two names of a parameter: 0 takes szName, 1 takes
    // szName2.
    EXPECT_EQ(GetParmName(&spec, 11, 73, 1), "T-Event1 Act rpm");
    EXPECT_EQ(FindCodeIndex(&spec, 11, 4), 1);
    EXPECT_EQ(FindCodeIndex(&spec, 11, 5), -1);
    EXPECT_EQ(FindCodeIndex(nullptr, 11, 4), -1);
    // The array still has 12 groups, but the count says 11, and the lookups must go by the count.
    S_PARA_SPEC small{11, groups}; // no group at position 11
    EXPECT_EQ(FindParm(&small, 11, 73), nullptr);
    EXPECT_EQ(GetGroupName(&small, 11), "");

    // Titles are fixed 30-character fields, and OptionText trims the padding at their end.
    char titles[2][30] = {"None", "Speed-L  "};
    S_MSG_TITLE t{2, titles};
    S_MSG_SPEC msg{1, &t};
    EXPECT_EQ(OptionText(&msg, 0, 1), "Speed-L");
    EXPECT_EQ(OptionText(&msg, 0, 2), "");
    EXPECT_EQ(OptionText(&msg, 0, -1), "");
    // There is one title table, so table index 1 is already outside and gives an empty text.
    EXPECT_EQ(OptionText(&msg, 1, 0), "");
}

} // namespace
} // namespace corvane::timeevent
