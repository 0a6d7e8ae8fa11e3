// The occurrences of a schedule within a date range, for the calendar
// preview: summer time as a yearly span, each period weekly on its weekdays,
// each exception yearly on its date.
#pragma once

#include "corvane/timeevent/Schedule.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane::timeevent {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long DaysFromCivil(int year, int month, int day);
DriveDate CivilFromDays(long long days);
bool IsLeapYear(int year);
// 0 Sunday ... 6 Saturday.
int WeekdayOf(const DriveDate& d);

struct Occurrence {
    DriveDate date;       // the day it starts
    int startMinute = 0;  // minutes after midnight of that day
    int minutes = 0;      // length; an all-day occurrence covers its days
    bool allDay = false;
    int label = 0;        // 0 summer time, 1..4 periods, 5..12 exceptions
    std::string subject;
    friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

struct CalendarTexts {
    std::string summerSubject; // the summer-time event's subject
    // The action text of an event's action index; null when the drive is not
    // registered, which leaves the event lines out of the period subjects.
    std::function<std::string(int action)> actionText;
};

// The length in minutes of a period or exception from start to end, with a
// span across midnight wrapped; -1 when a time does not parse.
int SpanMinutes(std::string_view start, std::string_view end);

// Every occurrence that overlaps the days first..last (both included), in
// the order summer time, periods 1..4, exceptions 1..8, each by start.
// `year` is the year whose calendar fixes the summer span's length.
std::vector<Occurrence> ExpandOccurrences(const S_TIME_EVENT_SCHEDULE& schedule, const CalendarTexts& texts,
                                          const DriveDate& first, const DriveDate& last, int year);

} // namespace corvane::timeevent
