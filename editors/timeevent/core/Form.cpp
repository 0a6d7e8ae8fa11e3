/*
 * Carries the editor's settings between form, schedule and drive. One group of functions checks
 * edits and compares the form with a schedule, another copies the form into a schedule, and
 * BuildWritePlan turns a schedule into an ordered list of write steps. The functions keep no state
 * between calls. The form holds the check marks and action of one selected event, so just that
 * event is compared or collected from it.
 */
#include "corvane/timeevent/Form.h"

#include "corvane/text.h"

#include <cstdio>

namespace corvane::timeevent {

namespace {

std::string monthDayText(int month, std::string_view day)
{
    return text::formatInt(month) + "/" + std::string(day);
}

// The summer text as CollectSchedule writes it: "%02d/%s".
std::string summerText(int month, std::string_view day)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/", month);
    return buf + std::string(day);
}

// Compares numbers rather than texts, so a leading zero in the day does not count as a change.
bool summerSame(int month, std::string_view dayText, const std::string& scheduleText)
{
    int m = -1, d = -1;
    SplitMonthDay(scheduleText, &m, &d);
    return m == month && d == text::parseIntPrefix(dayText);
}

void collectCommon(const FormState& form, S_TIME_EVENT_SCHEDULE& s)
{
    s.driveDate = form.date;
    s.driveTime = form.time;
    s.summerStart = summerText(form.startMonth, form.startDay);
    s.summerStop = summerText(form.stopMonth, form.stopDay);
    for (int k = 0; k < kPeriods; ++k) {
        s.periods[k].start = form.periods[k].start;
        s.periods[k].end = form.periods[k].end;
        s.periods[k].weekdays = WeekdayMaskOf(form.periods[k].days);
    }
    for (int j = 0; j < kExceptions; ++j) {
        const ExceptionRow& r = form.exceptions[j];
        s.exceptions[j].start = r.start;
        s.exceptions[j].end = r.end;
        std::string date = r.month + "/" + r.day;
        // A month and day that do not parse leave the date already in the schedule, while start
        // and end are copied unchecked.
        if (ParseMonthDay(date))
            s.exceptions[j].date = std::move(date);
    }
}

void collectSelectedEvent(const FormState& form, S_TIME_EVENT_SCHEDULE& s)
{
    // With no event selected, the event entries stay as they are.
    if (form.selectedEvent < 0 || form.selectedEvent >= kEvents)
        return;
    s.events[form.selectedEvent].mask = CheckedMask(form);
    s.events[form.selectedEvent].action = form.action;
}

} // namespace

// The first cell goes to bit 6 and the last to bit 0, so checking just those two gives 64 + 1 =
// 65. WeekdayCells has to use the same order to read the mask back.
std::uint8_t WeekdayMaskOf(const std::array<bool, 7>& days)
{
    std::uint8_t m = 0;
    for (int c = 0; c < 7; ++c)
        if (days[c])
            m |= static_cast<std::uint8_t>(1 << (6 - c));
    return m;
}

std::array<bool, 7> WeekdayCells(std::uint8_t mask)
{
    std::array<bool, 7> days{};
    for (int c = 0; c < 7; ++c)
        days[c] = (mask & (1 << (6 - c))) != 0;
    return days;
}

// Periods and exceptions share one mask; the first argument of GetEventMaskBit picks the group, 0
// for periods and 1 for exceptions.
std::uint16_t CheckedMask(const FormState& form)
{
    std::uint16_t m = 0;
    for (int k = 0; k < kPeriods; ++k)
        if (form.periods[k].checked)
            m |= static_cast<std::uint16_t>(GetEventMaskBit(0, k));
    for (int j = 0; j < kExceptions; ++j)
        if (form.exceptions[j].checked)
            m |= static_cast<std::uint16_t>(GetEventMaskBit(1, j));
    return m;
}

// Judges new text for one cell together with the other cells of its row. out.cell is filled only
// when the text is accepted, and an outcome returned without it means the edit was refused.
// Columns 1 and 2 are start and end; 3 and 4 are month and day, in the exception list only.
CellOutcome EndCellEdit(ListKind list, const std::vector<std::string>& row, int column,
                        const std::string& t)
{
    auto cellAt = [&](int c) { return c < static_cast<int>(row.size()) ? row[c] : std::string(); };
    CellOutcome out;
    if (column == 1 || column == 2) {
        if (!ParseTime(t, true))
            return out;
        const std::string start = column == 1 ? t : cellAt(1);
        const std::string end = column == 2 ? t : cellAt(2);
        if (CompareTime(start, end) == 0) {
            out.cell = t;
        } else if (column == 1) {
            // A new start that does not fit the end is still taken, and the end is set to the same
            // time. A new end that does not fit the start is refused instead.
            out.cell = t;
            out.column2 = t;
        }
        return out;
    }
    if (list != ListKind::Exception)
        return out;
    if (column == 3) {
        // The month is checked with the day already in the row: typing 2 beside day 30 tests
        // "2/30".
        if (CheckMonthDay(t + "/" + cellAt(4)) == 0)
            out.cell = t;
    } else if (column == 4) {
        if (CheckMonthDay(cellAt(3) + "/" + t) == 0)
            out.cell = t;
    }
    return out;
}

// True if the start date is invalid, or if both dates are valid and CompareMonthDay gives -1. An
// invalid stop alone does not make the start fall back; SummerStopFallsBack handles that case in
// the same way with the roles swapped.
bool SummerStartFallsBack(int startMonth, std::string_view startDay, int stopMonth,
                          std::string_view stopDay)
{
    // Passing the day through an integer drops leading zeros and trailing text before the check.
    const std::string start = monthDayText(startMonth, text::formatInt(text::parseIntPrefix(startDay)));
    const std::string stop = monthDayText(stopMonth, text::formatInt(text::parseIntPrefix(stopDay)));
    if (CheckMonthDay(start) != 0)
        return true;
    return CheckMonthDay(stop) == 0 && CompareMonthDay(start, stop) == -1;
}

bool SummerStopFallsBack(int startMonth, std::string_view startDay, int stopMonth,
                         std::string_view stopDay)
{
    const std::string start = monthDayText(startMonth, text::formatInt(text::parseIntPrefix(startDay)));
    const std::string stop = monthDayText(stopMonth, text::formatInt(text::parseIntPrefix(stopDay)));
    if (CheckMonthDay(stop) != 0)
        return true;
    return CheckMonthDay(start) == 0 && CompareMonthDay(start, stop) == -1;
}

// Call this before CollectSchedule on the same schedule: collecting copies date and time from the
// form, after which neither differs. BuildWritePlan takes such a result to decide whether to write
// the clock.
ClockChange ClockChanged(const FormState& form, const S_TIME_EVENT_SCHEDULE& s)
{
    return ClockChange{form.date != s.driveDate, form.time != s.driveTime};
}

// Returns 1 at the first difference and 0 if there is none. Times are compared as text, dates as
// numbers.
int IsScheduleChanged(const FormState& form, const S_TIME_EVENT_SCHEDULE& s)
{
    if (form.useOn != (s.use == 1))
        return 1;
    const ClockChange clock = ClockChanged(form, s);
    if (clock.date || clock.time)
        return 1;
    if (!summerSame(form.startMonth, form.startDay, s.summerStart) ||
        !summerSame(form.stopMonth, form.stopDay, s.summerStop))
        return 1;
    for (int k = 0; k < kPeriods; ++k) {
        const PeriodRow& r = form.periods[k];
        if (r.start != s.periods[k].start || r.end != s.periods[k].end ||
            WeekdayMaskOf(r.days) != s.periods[k].weekdays)
            return 1;
    }
    for (int j = 0; j < kExceptions; ++j) {
        const ExceptionRow& r = form.exceptions[j];
        if (r.start != s.exceptions[j].start || r.end != s.exceptions[j].end)
            return 1;
        const auto md = ParseMonthDay(s.exceptions[j].date);
        // A stored date that does not parse is compared as month -1 and day -1.
        const int month = md ? md->month : -1;
        const int day = md ? md->day : -1;
        if (text::parseIntPrefix(r.month) != month || text::parseIntPrefix(r.day) != day)
            return 1;
    }
    // Without a selected event there is no mask or action on the form to compare.
    if (form.selectedEvent < 0 || form.selectedEvent >= kEvents)
        return 0;
    const EventEntry& ev = s.events[form.selectedEvent];
    return CheckedMask(form) == ev.mask && form.action == ev.action ? 0 : 1;
}

void CollectSchedule(const FormState& form, S_TIME_EVENT_SCHEDULE& s)
{
    collectCommon(form, s);
    s.use = form.useOn ? 1 : 0;
    collectSelectedEvent(form, s);
}

// Unlike CollectSchedule, this leaves target.use alone and takes the events from the edited
// schedule.
void CollectPreviewSchedule(const FormState& form, const S_TIME_EVENT_SCHEDULE& edited,
                            S_TIME_EVENT_SCHEDULE& target)
{
    collectCommon(form, target);
    target.events = edited.events;
    // Has to follow the copy of the events, which would otherwise overwrite the selected event's
    // values from the form.
    collectSelectedEvent(form, target);
}

// An action is taken if another event uses it, or if a terminal with the same name has a nonzero
// value. The selected event does not count against itself, "None" can be used repeatedly, and a
// null terminal list skips the second test.
bool ActionTaken(std::string_view actionText, int action, int selectedEvent,
                 const std::array<EventEntry, kEvents>& events,
                 const std::vector<TerminalFunction>* terminals)
{
    if (actionText == "None")
        return false;
    for (int e = 0; e < kEvents; ++e)
        if (events[e].action == action && e != selectedEvent)
            return true;
    if (terminals) {
        const std::string_view wanted = TrimRight(actionText);
        for (const TerminalFunction& t : *terminals)
            if (TrimRight(t.name) == wanted && action != 0 && t.value != 0)
                return true;
    }
    return false;
}

// Returns -1 for an empty key, 2 if the monitor answer is not 0, and otherwise 1 or 0 from the
// status word. A word of 0x0020 gives 1, while 0x0010, 0x0021 and 0x1020 each give 0, through the
// state, the low four bits and the top four bits.
int DriveStoppedFromStatus(bool keyEmpty, int monitorAnswer, int w)
{
    if (keyEmpty)
        return -1;
    if (monitorAnswer != 0)
        return 2;
    if (w & 0xF000)
        return 0;
    const int state = (w >> 4) & 0xF;
    if (state == 1 || state == 6 || state == 7 || state == 8)
        return 0;
    return (w & 0xF) == 0 ? 1 : 0;
}

// Lists the writes in the order they are to be made. Positions 0 to 3 are fixed for the clock and
// summer time, so leaving out an unchanged date or time does not shift the later ones.
std::vector<WriteStep> BuildWritePlan(const S_TIME_EVENT_SCHEDULE& s, const DefaultOf& defaults,
                                      ClockChange clock)
{
    std::vector<WriteStep> plan;
    auto add = [&](int code, int value, int position, bool cancelPoint = true, int tries = 1) {
        WriteStep step;
        step.code = code;
        // A value of -1 is not stored, so the step is still added but without a value.
        if (value != -1)
            step.value = value;
        step.position = position;
        step.tries = tries;
        step.cancelPoint = cancelPoint;
        plan.push_back(step);
    };
    // The drive date is the first step and is written whatever the cancel flag.
    if (clock.date)
        add(kCodeDate, EncodeDriveDate(s.driveDate), 0, false, kClockTries);
    if (clock.time)
        add(kCodeTime, EncodeDriveTime(s.driveTime), 1, true, kClockTries);
    add(kCodeSummerStart, EncodeMonthDayText(s.summerStart), 2);
    add(kCodeSummerStop, EncodeMonthDayText(s.summerStop), 3);

    int pos = 4;
    // The end first takes the start's default, so that the drive never holds
    // an end before the new start while the pair is written.
    auto times = [&](const std::string& start, const std::string& end, int startCode, int endCode) {
        // An empty defaults function, or one with no answer for this code, leads to -1 and so to a
        // step without a value.
        const std::optional<int> d = defaults ? defaults(startCode) : std::nullopt;
        add(endCode, d.value_or(-1), pos);
        // The first write of the three is a cancel point, while this one and the next are not, so
        // the pair has no cancel point once it is begun. It shares its position with the write
        // before it.
        add(startCode, EncodeTimeText(start), pos, false);
        ++pos;
        add(endCode, EncodeTimeText(end), pos, false);
        ++pos;
    };
    for (int k = 0; k < kPeriods; ++k) {
        times(s.periods[k].start, s.periods[k].end, PeriodStartCode(k), PeriodEndCode(k));
        // Each period takes three positions: the first uses 4, 4 and 5 for its times and 6 for the
        // weekdays, and the next starts at 7.
        add(PeriodMaskCode(k), s.periods[k].weekdays, pos++);
    }
    for (int j = 0; j < kExceptions; ++j) {
        times(s.exceptions[j].start, s.exceptions[j].end, ExceptionStartCode(j), ExceptionEndCode(j));
        add(ExceptionDateCode(j), EncodeMonthDayText(s.exceptions[j].date), pos++);
    }
    // The use flag comes after the times and dates and before the events.
    add(kCodeUse, s.use, pos++);
    for (int e = 0; e < kEvents; ++e) {
        add(EventMaskCode(e), s.events[e].mask, pos++);
        add(EventActionCode(e), s.events[e].action, pos++);
    }
    return plan;
}

} // namespace corvane::timeevent
