/*
 * Expands a schedule into dated occurrences for a range of days and supplies the day arithmetic
 * for it. Dates and clock times become minutes since 1970-01-01 00:00, are tested against the
 * range, and are turned back into a date and a minute of the day by makeOccurrence. Entries whose
 * texts do not parse are left out. The result is grouped by kind, not sorted by time.
 */
#include "corvane/timeevent/Calendar.h"

#include "corvane/text.h"

#include <optional>

namespace corvane::timeevent {

namespace {

constexpr long long kDay = 1440;

struct Range {
    long long begin; // minutes since 1970-01-01 00:00
    long long end;   // exclusive

    // The last clause is for zero-length occurrences: with a == begin and 0 minutes, a + minutes >
    // begin fails although the moment lies in the range.
    bool overlaps(long long a, long long minutes) const
    {
        return a < end && (a + minutes > begin || a >= begin);
    }
};

bool validDate(int year, int month, int day)
{
    if (month < 1 || month > 12 || day < 1)
        return false;
    // February is decided here because its limit depends on the year.
    if (month == 2)
        return day <= (IsLeapYear(year) ? 29 : 28);
    return day <= MonthDayLimit(month);
}

Occurrence makeOccurrence(long long startMinutes, int minutes, bool allDay, int label, const std::string& subject)
{
    Occurrence o;
    // Rounds down for times before 1970 too, where plain division would round towards zero: -10
    // gives (-10 - 1439) / 1440 = -1, and so minute 1430 of the day before.
    const long long day = startMinutes >= 0 ? startMinutes / kDay : (startMinutes - kDay + 1) / kDay;
    o.date = CivilFromDays(day);
    o.startMinute = static_cast<int>(startMinutes - day * kDay);
    o.minutes = minutes;
    o.allDay = allDay;
    o.label = label;
    o.subject = subject;
    return o;
}

struct Times {
    int start; // clock minute of the start
    int minutes;
    bool allDay;
};

std::optional<Times> timesOf(std::string_view start, std::string_view end)
{
    const auto s = ParseTime(start, true);
    const auto e = ParseTime(end, true);
    if (!s || !e)
        return std::nullopt;
    // SpanMinutes folds 1440 to 0 and would return 0 for a whole day, so this case is found first
    // and given its 1440 minutes.
    const bool allDay = *s == 0 && *e == 1440;
    return Times{*s % 1440, allDay ? 1440 : SpanMinutes(start, end), allDay};
}

// Yearly occurrences on a month and day; February 29 only in leap years.
void yearly(std::vector<Occurrence>& out, const Range& r, int firstYear, int lastYear, MonthDay md,
            int startMinute, int minutes, bool allDay, int label, const std::string& subject)
{
    for (int y = firstYear; y <= lastYear; ++y) {
        if (!validDate(y, md.month, md.day))
            continue;
        const long long a = DaysFromCivil(y, md.month, md.day) * kDay + startMinute;
        if (r.overlaps(a, minutes))
            out.push_back(makeOccurrence(a, minutes, allDay, label, subject));
    }
}

} // namespace

bool IsLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Counts days from 1970-01-01, which is 0. The year is taken to start in March, so a leap day
// comes last and does not shift the months, and 400-year blocks of 146097 days keep the rest
// non-negative. For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 584388
// + 135080 - 719468 = 0.
long long DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same March-based year. For z = 0: era = 4, doe = 135080,
// yoe = 369, doy = 306 and mp = 10, which is January 1; January and February add 1 to the year,
// giving 1970.
DriveDate CivilFromDays(long long z)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return DriveDate{static_cast<int>(y + (m <= 2)), m, d};
}

// Sunday is 0. The added 7 covers days before 1970: z = -1 gives (-1 + 7 + 4) % 7 = 3, a
// Wednesday.
int WeekdayOf(const DriveDate& d)
{
    const long long z = DaysFromCivil(d.year, d.month, d.day);
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((z % 7) + 7 + 4) % 7);
}

int SpanMinutes(std::string_view start, std::string_view end)
{
    const auto s = ParseTime(start, true);
    const auto e = ParseTime(end, true);
    if (!s || !e)
        return -1;
    // "24:00" is midnight here, so a span ending at "24:00" lasts until midnight.
    const int a = *s % 1440;
    const int b = *e % 1440;
    const int d = b - a;
    // An end before the start lies on the next day: 22:00 to 06:00 is 1440 - (1320 - 360) = 480
    // minutes. Equal times give 0.
    return d < 0 ? 1440 - (a - b) : d;
}

std::vector<Occurrence> ExpandOccurrences(const S_TIME_EVENT_SCHEDULE& s, const CalendarTexts& texts,
                                          const DriveDate& first, const DriveDate& last, int year)
{
    std::vector<Occurrence> out;
    const long long firstDay = DaysFromCivil(first.year, first.month, first.day);
    const long long lastDay = DaysFromCivil(last.year, last.month, last.day);
    if (lastDay < firstDay)
        return out;
    // The range ends at 00:00 after the last day, so that day counts in full.
    const Range r{firstDay * kDay, (lastDay + 1) * kDay};

    // Summer time: a yearly all-day span from its start day, as long as the
    // start-to-stop distance in `year`.
    const auto sStart = ParseMonthDay(s.summerStart);
    const auto sStop = ParseMonthDay(s.summerStop);
    if (sStart && sStop && validDate(year, sStart->month, sStart->day) &&
        validDate(year, sStop->month, sStop->day)) {
        // The stop day itself is not covered: 3/31 to 10/27 makes 210 days, the last being 10/26.
        // A stop on or before the start gives no summer time.
        const long long days = DaysFromCivil(year, sStop->month, sStop->day) -
                               DaysFromCivil(year, sStart->month, sStart->day);
        if (days > 0)
            yearly(out, r, first.year - 1, last.year, *sStart, 0, static_cast<int>(days * kDay), true, 0,
                   texts.summerSubject);
    }

    for (int k = 0; k < kPeriods; ++k) {
        const PeriodEntry& p = s.periods[k];
        std::string subject;
        if (texts.actionText) {
            for (int e = 0; e < kEvents; ++e) {
                // The subject gets one line for each event whose mask holds this period's bit.
                if (!(s.events[e].mask & GetEventMaskBit(0, k)))
                    continue;
                if (!subject.empty())
                    subject += "\r\n";
                subject += texts.actionText(s.events[e].action) + "(Event" + text::formatInt(e + 1) + ")";
            }
        }
        const auto t = timesOf(p.start, p.end);
        // After the reversal the bits are tested by weekday number, with Sunday at bit 0.
        const int days = ReverseWeekdayBits(p.weekdays);
        if (!t || days == 0)
            continue;
        // Starts a day early, because a period of the day before can run past midnight into the
        // range, as 22:00 to 06:00 does.
        for (long long d = firstDay - 1; d <= lastDay; ++d) {
            const int wd = static_cast<int>(((d % 7) + 7 + 4) % 7);
            if (!(days & (1 << wd)))
                continue;
            const long long a = d * kDay + t->start;
            if (r.overlaps(a, t->minutes))
                out.push_back(makeOccurrence(a, t->minutes, t->allDay, k + 1, subject));
        }
    }

    for (int j = 0; j < kExceptions; ++j) {
        const ExceptionEntry& x = s.exceptions[j];
        const auto t = timesOf(x.start, x.end);
        const auto md = ParseMonthDay(x.date);
        if (!t || !md)
            continue;
        // Starting a year early finds an exception on December 31 that runs into a range beginning
        // on January 1.
        yearly(out, r, first.year - 1, last.year, *md, t->start, t->minutes, t->allDay, j + 5,
               "Exception" + text::formatInt(j + 1));
    }
    return out;
}

} // namespace corvane::timeevent
