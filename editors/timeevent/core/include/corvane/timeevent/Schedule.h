// The time-event schedule of a drive (parameter group 11), the helpers shared
// by the editor and the calendar preview, and the encoding of every schedule
// field as a group-11 parameter value. Qt-free; no function here depends on
// the process locale.
#pragma once

#include <hxdatafile/records.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::timeevent {

// The parameter group of the time-event function, and its position in the
// model's group list.
inline constexpr int kGroup = 11;
inline constexpr int kGroupPosition = 11;
inline constexpr int kPeriods = 4;
inline constexpr int kExceptions = 8;
inline constexpr int kEvents = 8;

// A calendar date; the drive date's construction value is 1899-12-30.
struct DriveDate {
    int year = 1899;
    int month = 12;
    int day = 30;
    friend bool operator==(const DriveDate&, const DriveDate&) = default;
};

// A time of day (hour 0..23, minute 0..59 when valid).
struct DriveTime {
    int hour = 0;
    int minute = 0;
    friend bool operator==(const DriveTime&, const DriveTime&) = default;
};

struct PeriodEntry {
    std::string start; // "08:30"
    std::string end;
    std::uint8_t weekdays = 0; // bit 6 Sunday ... bit 0 Saturday
    friend bool operator==(const PeriodEntry&, const PeriodEntry&) = default;
};

struct ExceptionEntry {
    std::string start;
    std::string end;
    std::string date; // "12/25"
    friend bool operator==(const ExceptionEntry&, const ExceptionEntry&) = default;
};

struct EventEntry {
    std::uint16_t mask = 0; // bits 0..3 periods, bits 4..11 exceptions
    int action = 0;         // index into the option table of code 73
    friend bool operator==(const EventEntry&, const EventEntry&) = default;
};

struct S_TIME_EVENT_SCHEDULE {
    DriveDate driveDate;
    DriveTime driveTime;
    std::string summerStart; // month/day text
    std::string summerStop;
    std::array<PeriodEntry, kPeriods> periods{};
    std::array<ExceptionEntry, kExceptions> exceptions{};
    int use = 0; // 1 on, anything else off
    std::array<EventEntry, kEvents> events{};

    // Empties the summer texts and the exception dates, clears the weekday
    // masks, the use switch and every event; times and the clock stay.
    void Reset();

    friend bool operator==(const S_TIME_EVENT_SCHEDULE&, const S_TIME_EVENT_SCHEDULE&) = default;
};

// ---- Model look-ups (group entry at a position of the group list) ---------

// The group entry at that position, or null (no spec, too few groups).
const S_GROUP_INFO* GroupAt(const S_PARA_SPEC* spec, int position);
// The first parameter record with that code in the group entry, or null.
const S_PARA_INFO* FindParm(const S_PARA_SPEC* spec, int position, int code);
std::string GetGroupName(const S_PARA_SPEC* spec, int position);
// The second name when hzRpmMode is not 0, else the first; empty when absent.
std::string GetParmName(const S_PARA_SPEC* spec, int position, int code, int hzRpmMode);
int FindCodeIndex(const S_PARA_SPEC* spec, int position, int code);
// The option text at `value` of message `index`, trailing blanks removed;
// empty when either lies outside its table.
std::string OptionText(const S_MSG_SPEC* msg, int index, int value);

// ---- Text helpers ---------------------------------------------------------

// 0 valid, 1 no "/", 2 a part longer than two characters, 3 out of range.
// February 29 is always valid: the schedule has no year.
int CheckMonthDay(std::string_view text);
// The integers before and after the first "/"; no "/" leaves both unchanged.
void SplitMonthDay(std::string_view text, int* month, int* day);
// 1 when either text lacks "/", -1 when the second lies before the first.
int CompareMonthDay(std::string_view first, std::string_view second);
// 0 when end is not earlier than start; 1 when it is, or a text lacks ":".
int CompareTime(std::string_view start, std::string_view end);
int GetEventMaskBit(int isException, int index);
int ReverseWeekdayBits(std::uint8_t mask);

// Days of the month, February with 29.
int MonthDayLimit(int month);

// ---- Strict text parsers --------------------------------------------------

// 1-2 digits, ":", 1-2 digits, hour 0..23, minute 0..59: minutes of day.
// With allow2400, "24:00" gives 1440.
std::optional<int> ParseTime(std::string_view text, bool allow2400);
// Minutes of a time text; "24:00" is 1440; -1 when it does not parse.
int ParseTimeText(std::string_view text);

struct MonthDay {
    int month = 0;
    int day = 0;
    friend bool operator==(const MonthDay&, const MonthDay&) = default;
};
// Both parts 1-2 digits and CheckMonthDay 0.
std::optional<MonthDay> ParseMonthDay(std::string_view text);

// ---- Group-11 codec -------------------------------------------------------

int EncodeDriveDate(const DriveDate& d);
DriveDate DecodeDriveDate(int v);
int EncodeDriveTime(const DriveTime& t);
DriveTime DecodeDriveTime(int v);
// Codes 4, 5 and 32 + 3j.
int EncodeMonthDay(int month, int day);
std::string DecodeMonthDay(int v); // "%02d/%02d"
// A month/day text through SplitMonthDay; a text without "/" gives -64.
int EncodeMonthDayText(std::string_view text);
// Codes 11 + 3k, 12 + 3k, 30 + 3j, 31 + 3j.
int EncodeTimeText(std::string_view text); // ParseTimeText
std::string DecodeTime(int v);             // "%02d:%02d", 1440 shows "24:00"
// Code 13 + 3k: the low 8 bits.
std::uint8_t DecodeWeekdays(int v);
// Codes 72 + 2e: the low 16 bits.
std::uint16_t DecodeEventMask(int v);
// Summer time is on when its start and stop values differ.
bool SummerTimeOn(int startValue, int stopValue);

// Codes of the schedule fields.
inline constexpr int kCodeDate = 1;
inline constexpr int kCodeTime = 2;
inline constexpr int kCodeSummerStart = 4;
inline constexpr int kCodeSummerStop = 5;
inline constexpr int kCodeUse = 70;
constexpr int PeriodStartCode(int k) { return 11 + 3 * k; }
constexpr int PeriodEndCode(int k) { return 12 + 3 * k; }
constexpr int PeriodMaskCode(int k) { return 13 + 3 * k; }
constexpr int ExceptionStartCode(int j) { return 30 + 3 * j; }
constexpr int ExceptionEndCode(int j) { return 31 + 3 * j; }
constexpr int ExceptionDateCode(int j) { return 32 + 3 * j; }
constexpr int EventMaskCode(int e) { return 72 + 2 * e; }
constexpr int EventActionCode(int e) { return 73 + 2 * e; }
inline constexpr int kCodeAction = 73; // its option table names the actions

// The value of every schedule field, by code (1..99), into a schedule.
// `value` answers the value of a code (table entry or the model's default).
template <typename ValueOf>
S_TIME_EVENT_SCHEDULE DecodeSchedule(ValueOf value);

// ---- Texts ----------------------------------------------------------------

// The first "%d" of a language text replaced by the number; every other "%"
// stays as it is.
std::string FormatNumberText(std::string_view text, int number);
// Trailing blanks (space, tab) removed.
std::string_view TrimRight(std::string_view text);

// ---------------------------------------------------------------------------

template <typename ValueOf>
S_TIME_EVENT_SCHEDULE DecodeSchedule(ValueOf value)
{
    S_TIME_EVENT_SCHEDULE s;
    s.driveDate = DecodeDriveDate(value(kCodeDate));
    s.driveTime = DecodeDriveTime(value(kCodeTime));
    s.summerStart = DecodeMonthDay(value(kCodeSummerStart));
    s.summerStop = DecodeMonthDay(value(kCodeSummerStop));
    for (int k = 0; k < kPeriods; ++k) {
        s.periods[k].start = DecodeTime(value(PeriodStartCode(k)));
        s.periods[k].end = DecodeTime(value(PeriodEndCode(k)));
        s.periods[k].weekdays = DecodeWeekdays(value(PeriodMaskCode(k)));
    }
    for (int j = 0; j < kExceptions; ++j) {
        s.exceptions[j].start = DecodeTime(value(ExceptionStartCode(j)));
        s.exceptions[j].end = DecodeTime(value(ExceptionEndCode(j)));
        s.exceptions[j].date = DecodeMonthDay(value(ExceptionDateCode(j)));
    }
    s.use = value(kCodeUse);
    for (int e = 0; e < kEvents; ++e) {
        s.events[e].mask = DecodeEventMask(value(EventMaskCode(e)));
        s.events[e].action = value(EventActionCode(e));
    }
    return s;
}

} // namespace corvane::timeevent
