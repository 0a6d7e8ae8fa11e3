// The calendar expander: which occurrences a schedule has in a date range.
#include "corvane/timeevent/Calendar.h"

#include <gtest/gtest.h>

namespace corvane::timeevent {
namespace {

// A schedule without any occurrence, so each test sees only what it adds. Equal summer dates
// switch summer time off, and a zero weekday mask silences the periods.
S_TIME_EVENT_SCHEDULE blank()
{
    S_TIME_EVENT_SCHEDULE s;
    s.summerStart = s.summerStop = "04/01";
    for (auto& p : s.periods)
        p = {"00:00", "00:00", 0};
    for (auto& x : s.exceptions)
        x = {"00:00", "00:00", "02/30"}; // invalid: no occurrence
    return s;
}

CalendarTexts texts()
{
    // Action 0 reads "A" and action 1 reads "B", which makes the expected subjects easy to trace.
    return {"Summer Time", [](int action) { return std::string(1, static_cast<char>('A' + action)); }};
}

TEST(TimeEventCalendar, Weekdays)
{
    EXPECT_EQ(WeekdayOf({2024, 3, 4}), 1); // a Monday
    EXPECT_EQ(WeekdayOf({2000, 1, 1}), 6);
    EXPECT_EQ(CivilFromDays(DaysFromCivil(2024, 2, 29)), (DriveDate{2024, 2, 29}));
}

TEST(TimeEventCalendar, PeriodSpans)
{
    struct Case {
        const char* start;
        const char* end;
        int minutes;
        bool allDay;
    };
    // The wrapped span counts 120 minutes before midnight and 120 after, 240 in all. Equal times
    // still give an occurrence, of length 0, and ending at 24:00 is not enough to be all-day.
    const Case cases[] = {
        {"08:00", "17:00", 540, false}, {"00:00", "24:00", 1440, true}, {"22:00", "02:00", 240, false},
        {"08:00", "24:00", 960, false}, {"08:00", "08:00", 0, false},
    };
    for (const Case& c : cases) {
        S_TIME_EVENT_SCHEDULE s = blank();
        s.periods[0] = {c.start, c.end, 0x20}; // Monday only
        // The range runs from Sunday to Saturday and holds a single Monday, 4 March.
        const auto o = ExpandOccurrences(s, texts(), {2024, 3, 3}, {2024, 3, 9}, 2024);
        ASSERT_EQ(o.size(), 1u) << c.start << "-" << c.end;
        EXPECT_EQ(o[0].date, (DriveDate{2024, 3, 4}));
        EXPECT_EQ(o[0].startMinute, *ParseTime(c.start, false));
        EXPECT_EQ(o[0].minutes, c.minutes) << c.start << "-" << c.end;
        EXPECT_EQ(o[0].allDay, c.allDay);
        EXPECT_EQ(o[0].label, 1);
    }
}

TEST(TimeEventCalendar, MondayToFridayWithSubjects)
{
    S_TIME_EVENT_SCHEDULE s = blank();
    // 0x3E sets bits 5 to 1, Monday to Friday, since Sunday is bit 6 and Saturday bit 0.
    s.periods[1] = {"08:00", "17:00", 0x3E};
    s.periods[2] = {"08:00", "09:00", 0x00}; // no weekday: nothing
    s.periods[3] = {"25:00", "09:00", 0x7F}; // bad time: nothing
    // Mask bit 1 selects period index 1, whose label is 2. Events 0 and 2 both use it, so their
    // lines join in one subject, numbered from 1.
    s.events[0] = {0x0002, 0};
    s.events[2] = {0x0002, 1};
    const auto o = ExpandOccurrences(s, texts(), {2024, 3, 3}, {2024, 3, 9}, 2024);
    ASSERT_EQ(o.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(o[i].date, (DriveDate{2024, 3, 4 + i}));
        EXPECT_EQ(o[i].label, 2);
        EXPECT_EQ(o[i].subject, "A(Event1)\r\nB(Event3)");
    }
    // Without a registered drive the event lines are left out.
    const auto bare = ExpandOccurrences(s, {"Summer Time", nullptr}, {2024, 3, 4}, {2024, 3, 4}, 2024);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].subject, "");
}

TEST(TimeEventCalendar, MidnightCrossingReachesIntoTheRange)
{
    S_TIME_EVENT_SCHEDULE s = blank();
    s.periods[0] = {"22:00", "02:00", 0x01}; // Saturday night
    // The range is Sunday alone, yet the two hours after midnight overlap it. The occurrence keeps
    // its starting day, Saturday 2 March.
    const auto o = ExpandOccurrences(s, texts(), {2024, 3, 3}, {2024, 3, 3}, 2024);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].date, (DriveDate{2024, 3, 2}));
    EXPECT_EQ(o[0].minutes, 240);
}

TEST(TimeEventCalendar, ExceptionsAndSummerTime)
{
    S_TIME_EVENT_SCHEDULE s = blank();
    s.exceptions[0] = {"00:00", "24:00", "12/25"};
    s.exceptions[3] = {"08:00", "12:00", "02/29"};
    const auto o = ExpandOccurrences(s, texts(), {2023, 1, 1}, {2025, 12, 31}, 2024);
    // 25 December occurs in three years and 29 February only in 2024. The order goes by exception
    // first, so the February date follows December 2025.
    ASSERT_EQ(o.size(), 4u); // summer off: no summer event
    EXPECT_EQ(o[0], (Occurrence{{2023, 12, 25}, 0, 1440, true, 5, "Exception1"}));
    EXPECT_EQ(o[1].date, (DriveDate{2024, 12, 25}));
    EXPECT_EQ(o[2].date, (DriveDate{2025, 12, 25}));
    EXPECT_EQ(o[3], (Occurrence{{2024, 2, 29}, 480, 240, false, 8, "Exception4"}));

    s.summerStart = "03/28";
    s.summerStop = "10/10";
    const auto summer = ExpandOccurrences(s, texts(), {2024, 6, 1}, {2024, 6, 30}, 2024);
    ASSERT_EQ(summer.size(), 1u);
    // From 28 March to 10 October is 196 days, the stop day itself not counted. The span starts
    // before the range but overlaps June, where neither exception falls.
    EXPECT_EQ(summer[0], (Occurrence{{2024, 3, 28}, 0, 196 * 1440, true, 0, "Summer Time"}));
    s.summerStart = "10/10";
    s.summerStop = "03/28"; // stop before start: none
    // The two left are the exceptions of 2024, 29 February and 25 December.
    EXPECT_TRUE(ExpandOccurrences(s, texts(), {2024, 1, 1}, {2024, 12, 31}, 2024).size() == 2u);
}

} // namespace
} // namespace corvane::timeevent
