// The editor's form rules and the write plan of Apply.
#include "corvane/timeevent/Form.h"

#include <gtest/gtest.h>

#include <map>

namespace corvane::timeevent {
namespace {

// Checks the rules between the editor's controls and the drive: what a finished cell edit may
// change, when a summer date is put back, whether the form differs from the schedule, and which
// writes Apply plans. fixture() builds a schedule with awkward entries and shown() turns it into
// the form state for one event; the change and collect tests then alter that state and compare it
// with the schedule. The plan test hands the same schedule straight to BuildWritePlan, so an edit
// to fixture() can shift expected values in three tests.
TEST(TimeEventForm, CellEndEdit)
{
    using R = std::vector<std::string>;
    struct Case {
        ListKind list;
        R row;
        int column;
        const char* text;
        // Empty means the edit yields no new text for the cell, as with an end of 07:00 against a
        // start of 08:00.
        std::optional<std::string> cell;
        // Set only when the end has to move with the start: a start of 18:00 passes the end of
        // 08:00, so both become 18:00, while 7:30 against 17:00 leaves the end alone.
        std::optional<std::string> column2;
    };
    const R period{"Period 1", "08:00", "08:00"};
    // Exception rows hold the month in column 3 and the day in column 4, and either edit is
    // checked against the other cell. Day 31 blocks a change to month 2 but not to month 3, and
    // 2/29 passes because no year is known.
    const Case cases[] = {
        {ListKind::Period, {"P", "08:00", "08:00"}, 1, "18:00", "18:00", "18:00"}, // the end follows
        {ListKind::Period, {"P", "08:00", "17:00"}, 2, "07:00", {}, {}},          // end before start
        {ListKind::Period, {"P", "08:00", "17:00"}, 2, "24:00", "24:00", {}},
        {ListKind::Period, {"P", "08:00", "17:00"}, 1, "7:30", "7:30", {}},
        {ListKind::Period, {"P", "08:00", "17:00"}, 1, "25:00", {}, {}},
        {ListKind::Period, {"P", "08:00", "17:00"}, 1, "12:61", {}, {}},
        {ListKind::Period, {"P", "08:00", "17:00"}, 1, "123456", {}, {}},
        {ListKind::Period, {"P", "08:00", "17:00"}, 5, "V", {}, {}},
        {ListKind::Exception, {"E", "00:00", "24:00", "2", "01"}, 4, "29", "29", {}},
        {ListKind::Exception, {"E", "00:00", "24:00", "2", "01"}, 4, "30", {}, {}},
        {ListKind::Exception, {"E", "00:00", "24:00", "1", "31"}, 3, "2", {}, {}},
        {ListKind::Exception, {"E", "00:00", "24:00", "1", "31"}, 3, "3", "3", {}},
    };
    for (const Case& c : cases) {
        const CellOutcome o = EndCellEdit(c.list, c.row, c.column, c.text);
        EXPECT_EQ(o.cell, c.cell) << c.column << " " << c.text;
        EXPECT_EQ(o.column2, c.column2) << c.column << " " << c.text;
    }
}

TEST(TimeEventForm, SummerFallBack)
{
    // A start of 10/01 against a stop of 04/01 falls back; equal dates pass.
    EXPECT_TRUE(SummerStartFallsBack(10, "01", 4, "01"));
    // The same pair makes both functions answer true, so which date is put back depends on which
    // function the caller asks.
    EXPECT_TRUE(SummerStopFallsBack(10, "01", 4, "01"));
    EXPECT_FALSE(SummerStartFallsBack(5, "05", 5, "05"));
    EXPECT_FALSE(SummerStopFallsBack(5, "05", 5, "05"));
    EXPECT_TRUE(SummerStartFallsBack(2, "30", 10, "01")); // invalid start
    EXPECT_FALSE(SummerStopFallsBack(2, "30", 10, "01")); // the stop itself is fine
    EXPECT_FALSE(SummerStartFallsBack(3, "28", 10, "10"));
}

// The form as ShowSchedule leaves it for a schedule.
FormState shown(const S_TIME_EVENT_SCHEDULE& s, int selectedEvent)
{
    FormState f;
    f.useOn = s.use == 1;
    f.date = s.driveDate;
    f.time = s.driveTime;
    // SplitMonthDay leaves its outputs alone when the text has no slash, so both need a starting
    // value.
    int m = 0, d = 0;
    SplitMonthDay(s.summerStart, &m, &d);
    f.startMonth = m;
    // Without a slash, find returns npos, and adding 1 wraps to 0, so the whole text becomes the
    // day. Zero padding survives: "04/01" gives "01".
    f.startDay = s.summerStart.substr(s.summerStart.find('/') + 1);
    SplitMonthDay(s.summerStop, &m, &d);
    f.stopMonth = m;
    f.stopDay = s.summerStop.substr(s.summerStop.find('/') + 1);
    for (int k = 0; k < kPeriods; ++k) {
        f.periods[k].start = s.periods[k].start;
        f.periods[k].end = s.periods[k].end;
        f.periods[k].days = WeekdayCells(s.periods[k].weekdays);
        // The check boxes belong to the selected event only: its mask is tested bit by bit, so
        // 0x0011 checks period 1 here and exception 1 below.
        f.periods[k].checked = s.events[selectedEvent].mask & GetEventMaskBit(0, k);
    }
    for (int j = 0; j < kExceptions; ++j) {
        // The strict parser refuses "13/29", so that row shows -1 for both month and day; "01/01"
        // comes out as "1" and "1", without padding.
        const auto md = ParseMonthDay(s.exceptions[j].date);
        f.exceptions[j].start = s.exceptions[j].start;
        f.exceptions[j].end = s.exceptions[j].end;
        f.exceptions[j].month = md ? std::to_string(md->month) : "-1";
        f.exceptions[j].day = md ? std::to_string(md->day) : "-1";
        f.exceptions[j].checked = s.events[selectedEvent].mask & GetEventMaskBit(1, j);
    }
    f.selectedEvent = selectedEvent;
    f.action = s.events[selectedEvent].action;
    return f;
}

S_TIME_EVENT_SCHEDULE fixture()
{
    S_TIME_EVENT_SCHEDULE s;
    s.driveDate = {2024, 3, 1};
    s.driveTime = {10, 15};
    s.summerStart = "04/01";
    s.summerStop = "04/01"; // off
    for (auto& p : s.periods)
        p = {"00:00", "00:00", 0};
    // 0x3E sets bits 1 to 5, Monday to Friday when bit 0 is Sunday.
    s.periods[1] = {"08:00", "17:00", 0x3E};
    s.periods[2] = {"", "10:00", 0x01}; // start text empty
    for (auto& x : s.exceptions)
        x = {"00:00", "00:00", "01/01"};
    s.exceptions[0] = {"00:00", "24:00", "12/25"};
    s.exceptions[7].date = "13/29"; // as a drive value of 400 shows
    s.use = 1;
    // Event 1 uses period 1 (0x0001) and exception 1 (0x0010) with action 2; event 3 uses period 2
    // with action 3.
    s.events[0] = {0x0011, 2};
    s.events[2] = {0x0002, 3};
    return s;
}

TEST(TimeEventForm, ScheduleChanged)
{
    const S_TIME_EVENT_SCHEDULE s = fixture();
    FormState f = shown(s, 0);
    EXPECT_EQ(IsScheduleChanged(f, s), 0); // summer off and untouched
    f.startDay = "1";                       // as ShowSummerTime(0) leaves it
    f.stopDay = "1";
    EXPECT_EQ(IsScheduleChanged(f, s), 0);
    // Each variation restarts from f, so a result of 1 can only come from the one field altered.
    FormState g = f;
    // This would turn event 1's mask from 0x0011 into 0x0013.
    g.periods[1].checked = true; // only period 2's check box
    EXPECT_EQ(IsScheduleChanged(g, s), 1);
    g = f;
    g.periods[0].days[2] = true; // Tuesday
    EXPECT_EQ(IsScheduleChanged(g, s), 1);
    g = f;
    g.time.minute = 16;
    EXPECT_EQ(IsScheduleChanged(g, s), 1);
    EXPECT_TRUE(ClockChanged(g, s).time);
    EXPECT_FALSE(ClockChanged(g, s).date);
    g = f;
    g.action = 1;
    EXPECT_EQ(IsScheduleChanged(g, s), 1);
    g = f;
    g.exceptions[0].day = "24";
    EXPECT_EQ(IsScheduleChanged(g, s), 1);
}

TEST(TimeEventForm, CollectKeepsAnUnparsedExceptionDate)
{
    const S_TIME_EVENT_SCHEDULE s = fixture();
    FormState f = shown(s, 0);
    f.exceptions[1].month = "2";
    f.exceptions[1].day = "29";
    f.periods[3].checked = true;
    f.action = 5;
    S_TIME_EVENT_SCHEDULE c = s;
    // c starts as a copy of s because collecting relies on the old contents: unparsed dates and
    // the events not selected are left as they were.
    CollectSchedule(f, c);
    EXPECT_EQ(c.exceptions[1].date, "2/29");
    EXPECT_EQ(c.exceptions[7].date, "13/29"); // "-1/-1" does not parse: the text stays
    EXPECT_EQ(c.summerStart, "04/01");
    // Checking period 4 adds bit 0x0008 to the old mask 0x0011.
    EXPECT_EQ(c.events[0], (EventEntry{0x0019, 5}));
    EXPECT_EQ(c.events[2], s.events[2]);

    S_TIME_EVENT_SCHEDULE preview = s;
    // Reset empties the events and weekday masks, so the values expected below must come from the
    // form or from s, not from leftovers.
    preview.Reset();
    f.useOn = false;
    CollectPreviewSchedule(f, s, preview);
    EXPECT_EQ(preview.use, 0); // the use switch stays as it was
    EXPECT_EQ(preview.events[0], (EventEntry{0x0019, 5}));
    // The form holds only the selected event, so the other events have to be taken from s.
    EXPECT_EQ(preview.events[2], s.events[2]);
    EXPECT_EQ(preview.periods[1].weekdays, 0x3E);
}

TEST(TimeEventForm, ActionConflicts)
{
    // The third argument of ActionTaken is the zero-based index of the asking event, which is left
    // out of the comparison so that an event never conflicts with itself.
    std::array<EventEntry, kEvents> events{};
    events[2].action = 3;
    EXPECT_TRUE(ActionTaken("Speed-M", 3, 0, events, nullptr));  // event 3's action
    EXPECT_FALSE(ActionTaken("Speed-M", 3, 2, events, nullptr)); // its own
    // Action 0 is shared by all the other idle events here and still counts as free.
    EXPECT_FALSE(ActionTaken("None", 0, 1, events, nullptr));
    // Terminal names are matched by text with trailing blanks ignored, and an entry with value 0
    // occupies nothing.
    const std::vector<TerminalFunction> terminals{{"Speed-L  ", 7}, {"Speed-H", 0}};
    EXPECT_TRUE(ActionTaken("Speed-L", 4, 0, events, &terminals));
    EXPECT_FALSE(ActionTaken("Speed-H", 4, 0, events, &terminals)); // terminal value 0
    EXPECT_FALSE(ActionTaken("Speed-L", 4, 0, events, nullptr));    // no terminal read
}

TEST(TimeEventForm, DriveStopped)
{
    EXPECT_EQ(DriveStoppedFromStatus(true, 0, 0), -1);
    EXPECT_EQ(DriveStoppedFromStatus(false, 1, 0), 2); // unreadable is not stopped
    EXPECT_EQ(DriveStoppedFromStatus(false, 0, 0), 1);
    EXPECT_EQ(DriveStoppedFromStatus(false, 0, 3), 0);      // running
    EXPECT_EQ(DriveStoppedFromStatus(false, 0, 0x1000), 0); // warning or trip
    EXPECT_EQ(DriveStoppedFromStatus(false, 0, 0x0060), 0); // state 6
    // Bits 4 to 7 hold 2 here and 6 in the case above; only the latter rules out a stopped drive.
    EXPECT_EQ(DriveStoppedFromStatus(false, 0, 0x0020), 1);
}

TEST(TimeEventPlan, WritePlanOfTheFixture)
{
    S_TIME_EVENT_SCHEDULE s = fixture();
    s.driveDate = {1999, 12, 31};
    std::map<int, int> defaults;
    // Ten times the code makes each default recognisable in the plan: 110 can only be the default
    // of code 11.
    for (int code = 11; code <= 53; ++code)
        defaults[code] = code * 10;
    // Captures the map by reference, so the erase near the end of the test also changes what def
    // returns.
    const DefaultOf def = [&](int code) -> std::optional<int> {
        auto it = defaults.find(code);
        return it == defaults.end() ? std::nullopt : std::optional<int>(it->second);
    };

    const auto untouched = BuildWritePlan(s, def, {});
    // Summer start and stop, four steps for each of 4 periods and 8 exceptions, the use switch,
    // then mask and action for 8 events: 67 steps. A period has three codes but four steps, since
    // its end is written twice.
    ASSERT_EQ(untouched.size(), 2u + 4 * 4 + 8 * 4 + 1 + 16);
    EXPECT_EQ(untouched.front().code, 4); // no clock writes
    EXPECT_EQ(untouched.back(), (WriteStep{87, 0, 56, 1, true}));

    const auto plan = BuildWritePlan(s, def, {true, true});
    using W = WriteStep;
    // The third number is shared by the two steps that open a period, so a period advances it by
    // three: 4 to 6, then 7 to 9.
    const std::vector<W> head{
        {1, std::nullopt, 0, 5, false}, // 1999-12-31 is -1: not sent
        {2, 615, 1, 5, true},
        {4, 93, 2, 1, true},
        {5, 93, 3, 1, true},
        {12, 110, 4, 1, true}, // the end takes the start's default first
        {11, 0, 4, 1, false},
        {12, 0, 5, 1, false},
        {13, 0, 6, 1, true},
        {15, 140, 7, 1, true},
        {14, 480, 7, 1, false},
        {15, 1020, 8, 1, false},
        {16, 0x3E, 9, 1, true},
        {18, 170, 10, 1, true},
        {17, std::nullopt, 10, 1, false}, // empty start
        {18, 600, 11, 1, false},
        {19, 1, 12, 1, true},
    };
    // Stops the test here if the plan is too short, since the loop below would index past its end.
    ASSERT_GE(plan.size(), head.size());
    for (std::size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(plan[i], head[i]) << i;
    // Exception 1 and the last exception, whose date came from a drive value of 400.
    EXPECT_EQ(plan[20], (W{31, 300, 16, 1, true}));
    EXPECT_EQ(plan[22], (W{31, 1440, 17, 1, false}));
    EXPECT_EQ(plan[23], (W{32, 365, 18, 1, true}));
    const W lastDate{53, 400, 39, 1, true};
    // Counted from the back: 16 event steps and the use switch follow the last exception date.
    EXPECT_EQ(plan[plan.size() - 18], lastDate);
    EXPECT_EQ(plan[plan.size() - 17], (W{70, 1, 40, 1, true}));
    EXPECT_EQ(plan[plan.size() - 16], (W{72, 0x11, 41, 1, true}));
    EXPECT_EQ(plan[plan.size() - 15], (W{73, 2, 42, 1, true}));
    EXPECT_EQ(plan.back(), (W{87, 0, 56, 1, true}));

    // A model without a default for a start code sends nothing in its place.
    defaults.erase(11);
    // The step stays in the plan with an empty value, and its third number is still 4 although no
    // clock steps precede it.
    EXPECT_EQ(BuildWritePlan(s, def, {})[2], (W{12, std::nullopt, 4, 1, true}));
}

} // namespace
} // namespace corvane::timeevent
