/*
 * Converts schedule dates, times and masks between text and the integers a drive parameter holds,
 * and looks up names and option texts in a model's tables. Two levels of strictness coexist: the
 * compare and split helpers read whatever number stands around the separator, while the
 * optional-returning parsers accept one or two plain digits per part. Encoders compute in long
 * long and clamp, but they do not validate, so a caller has to check a date or time first. No
 * state is kept between calls.
 */
#include "corvane/timeevent/Schedule.h"

#include "corvane/text.h"

#include <climits>
#include <cstdio>

namespace corvane::timeevent {

namespace {

// Saturates instead of wrapping, so an absurd year or hour ends at the int limit rather than in a
// narrowed, unrelated value.
int clampToInt(long long v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Two is the minimum width, not a limit: larger or negative numbers print in full. Two ints of up
// to 11 characters, the separator and the terminator need 24 bytes, so the buffer cannot truncate.
std::string twoDigits(int a, char sep, int b)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%c%02d", a, sep, b);
    return buf;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 1 or 2 decimal digits and nothing else.
std::optional<int> shortNumber(std::string_view s)
{
    // The length limit keeps the result within 0..99, so the sum below cannot overflow and callers
    // need no test for negative numbers.
    if (s.empty() || s.size() > 2)
        return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

void S_TIME_EVENT_SCHEDULE::Reset()
{
    summerStart.clear();
    summerStop.clear();
    for (auto& p : periods)
        p.weekdays = 0;
    // Only the date is emptied. EncodeMonthDayText turns such an empty date into -64, below the 0
    // that stands for 01/01.
    for (auto& x : exceptions)
        x.date.clear();
    use = 0;
    for (auto& e : events)
        e = EventEntry{};
}

// ---- Model look-ups -------------------------------------------------------

const S_GROUP_INFO* GroupAt(const S_PARA_SPEC* spec, int position)
{
    if (!spec || !spec->pGroup || position < 0 || position >= spec->nGroup)
        return nullptr;
    return &spec->pGroup[position];
}

// Scans in table order, so the first of several equal codes wins. The result is an index into
// pParam, not the code itself; -1 covers a missing group, a missing table and an unknown code
// alike.
int FindCodeIndex(const S_PARA_SPEC* spec, int position, int code)
{
    const S_GROUP_INFO* g = GroupAt(spec, position);
    if (!g || !g->pParam)
        return -1;
    for (int i = 0; i < g->nParam; ++i)
        if (g->pParam[i].nCode == code)
            return i;
    return -1;
}

const S_PARA_INFO* FindParm(const S_PARA_SPEC* spec, int position, int code)
{
    const int i = FindCodeIndex(spec, position, code);
    // An index of 0 or more proves that the group and its table exist, so the second GroupAt needs
    // no null test. The pointer refers into the spec and lives no longer than its table.
    return i < 0 ? nullptr : &GroupAt(spec, position)->pParam[i];
}

std::string GetGroupName(const S_PARA_SPEC* spec, int position)
{
    const S_GROUP_INFO* g = GroupAt(spec, position);
    return g ? std::string(text::field(g->szName)) : std::string();
}

std::string GetParmName(const S_PARA_SPEC* spec, int position, int code, int hzRpmMode)
{
    const S_PARA_INFO* p = FindParm(spec, position, code);
    if (!p)
        return {};
    return std::string(hzRpmMode != 0 ? text::field(p->szName2) : text::field(p->szName));
}

std::string OptionText(const S_MSG_SPEC* msg, int index, int value)
{
    if (!msg || !msg->pMsg || index < 0 || index >= msg->nMsg)
        return {};
    const S_MSG_TITLE& t = msg->pMsg[index];
    if (!t.pTitle || value < 0 || value >= t.nTitles)
        return {};
    return std::string(text::fieldTrimmed(t.pTitle[value]));
}

// ---- Text helpers ---------------------------------------------------------

int MonthDayLimit(int month)
{
    switch (month) {
    case 2:
        return 29;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    // Month numbers outside 1..12 also land here, so callers test the month themselves, as
    // CheckMonthDay does before it uses the limit.
    default:
        return 31;
    }
}

int CheckMonthDay(std::string_view t)
{
    const auto slash = t.find('/');
    if (slash == std::string_view::npos)
        return 1;
    const std::string_view m = t.substr(0, slash);
    const std::string_view d = t.substr(slash + 1);
    // Length is judged before range, so "123/1" answers 2 and not 3, and "1/2/3" also answers 2
    // because its day part is "2/3".
    if (m.size() > 2 || d.size() > 2)
        return 2;
    const int month = text::parseIntPrefix(m);
    const int day = text::parseIntPrefix(d);
    if (month >= 1 && month <= 12 && day >= 1 && day <= MonthDayLimit(month))
        return 0;
    return 3;
}

// Either pointer may be null to skip that part. Without a slash the targets keep their values, so
// callers preset them, as EncodeMonthDayText does with -1.
void SplitMonthDay(std::string_view t, int* month, int* day)
{
    const auto slash = t.find('/');
    if (slash == std::string_view::npos)
        return;
    if (month)
        *month = text::parseIntPrefix(t.substr(0, slash));
    if (day)
        *day = text::parseIntPrefix(t.substr(slash + 1));
}

int CompareMonthDay(std::string_view first, std::string_view second)
{
    if (first.find('/') == std::string_view::npos || second.find('/') == std::string_view::npos)
        return 1;
    int m1 = 0, d1 = 0, m2 = 0, d2 = 0;
    SplitMonthDay(first, &m1, &d1);
    SplitMonthDay(second, &m2, &d2);
    // Same numbering as EncodeMonthDay: 01/01 is 0, 03/28 is 89 and 10/10 is 288. Since no day
    // exceeds 31, valid dates keep their calendar order; equal dates count as in order.
    const long long k1 = 31LL * m1 + d1 - 32;
    const long long k2 = 31LL * m2 + d2 - 32;
    return k2 < k1 ? -1 : 0;
}

int CompareTime(std::string_view start, std::string_view end)
{
    const auto c1 = start.find(':');
    const auto c2 = end.find(':');
    if (c1 == std::string_view::npos || c2 == std::string_view::npos)
        return 1;
    // Plain minutes of the day without a range check. From "22:00" (1320) to "02:00" (120) the
    // answer is 1, so a span across midnight looks the same as a text without a colon.
    const long long k1 = 60LL * text::parseIntPrefix(start.substr(0, c1)) + text::parseIntPrefix(start.substr(c1 + 1));
    const long long k2 = 60LL * text::parseIntPrefix(end.substr(0, c2)) + text::parseIntPrefix(end.substr(c2 + 1));
    return k2 >= k1 ? 0 : 1;
}

int GetEventMaskBit(int isException, int index)
{
    if (isException == 0)
        return index >= 0 && index < kPeriods ? 1 << index : 0;
    // Exceptions start above the four period bits, so exception index 2 gives 1 << 6, or 64. An
    // index out of range gives 0, which leaves a mask unchanged when combined by OR.
    return index >= 0 && index < kExceptions ? 1 << (4 + index) : 0;
}

// Mirrors bits 0..6 and drops bit 7: Sunday 0x40 becomes 0x01 and Monday 0x20 becomes 0x02.
// Applying it twice restores the low seven bits.
int ReverseWeekdayBits(std::uint8_t mask)
{
    int r = 0;
    for (int i = 0; i <= 6; ++i)
        if (mask & (1 << (6 - i)))
            r |= 1 << i;
    return r;
}

// ---- Strict parsers -------------------------------------------------------

std::optional<int> ParseTime(std::string_view t, bool allow2400)
{
    const auto colon = t.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto h = shortNumber(t.substr(0, colon));
    const auto m = shortNumber(t.substr(colon + 1));
    if (!h || !m)
        return std::nullopt;
    // Has to come before the hour limit, which would reject 24. Only the exact end of the day
    // passes; "24:01" still fails below.
    if (allow2400 && *h == 24 && *m == 0)
        return 1440;
    if (*h > 23 || *m > 59)
        return std::nullopt;
    return *h * 60 + *m;
}

int ParseTimeText(std::string_view t)
{
    return ParseTime(t, true).value_or(-1);
}

std::optional<MonthDay> ParseMonthDay(std::string_view t)
{
    const auto slash = t.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto m = shortNumber(t.substr(0, slash));
    const auto d = shortNumber(t.substr(slash + 1));
    // Digits are checked here because CheckMonthDay tests only part lengths and the parsed range.
    if (!m || !d || CheckMonthDay(t) != 0)
        return std::nullopt;
    return MonthDay{*m, *d};
}

// ---- Codec ----------------------------------------------------------------

int EncodeDriveDate(const DriveDate& d)
{
    // Every month takes 31 slots and a year 372, so no calendar arithmetic is needed. 2024-03-04
    // gives 24 * 372 + 2 * 31 + 3 = 8993.
    return clampToInt((d.year - 2000LL) * 372 + (d.month - 1LL) * 31 + (d.day - 1LL));
}

DriveDate DecodeDriveDate(int v)
{
    // 8993 / 372 is 24 with 65 left, and 65 splits into 2 and 3, giving 2024-03-04 again. Division
    // truncates toward zero, so this inverts the encoder only for values from 0 up.
    return DriveDate{v / 372 + 2000, (v % 372) / 31 + 1, (v % 372) % 31 + 1};
}

int EncodeDriveTime(const DriveTime& t)
{
    return clampToInt(t.hour * 60LL + t.minute);
}

DriveTime DecodeDriveTime(int v)
{
    return DriveTime{v / 60, v % 60};
}

int EncodeMonthDay(int month, int day)
{
    // 12/25 becomes 11 * 31 + 24 = 365, which DecodeMonthDay splits back into 11 and 24 before
    // adding 1 to each.
    return clampToInt((month - 1LL) * 31 + (day - 1LL));
}

std::string DecodeMonthDay(int v)
{
    return twoDigits(v / 31 + 1, '/', v % 31 + 1);
}

int EncodeMonthDayText(std::string_view t)
{
    // These presets survive when the slash is missing, and (-2) * 31 + (-2) yields the -64 that no
    // valid date can produce.
    int month = -1, day = -1;
    SplitMonthDay(t, &month, &day);
    return EncodeMonthDay(month, day);
}

int EncodeTimeText(std::string_view t)
{
    return ParseTimeText(t);
}

std::string DecodeTime(int v)
{
    return twoDigits(v / 60, ':', v % 60);
}

std::uint8_t DecodeWeekdays(int v)
{
    return static_cast<std::uint8_t>(v & 0xFF);
}

std::uint16_t DecodeEventMask(int v)
{
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

bool SummerTimeOn(int startValue, int stopValue)
{
    return startValue != stopValue;
}

// ---- Texts ----------------------------------------------------------------

std::string FormatNumberText(std::string_view t, int number)
{
    // Only the exact pair matches, so "%02d" is not replaced. The text is never used as a printf
    // format, so other percent signs need no escaping.
    const auto at = t.find("%d");
    if (at == std::string_view::npos)
        return std::string(t);
    std::string out(t.substr(0, at));
    out += text::formatInt(number);
    out += t.substr(at + 2);
    return out;
}

// Returns a view into the caller's characters, which must outlive it; a text of blanks only
// becomes empty.
std::string_view TrimRight(std::string_view t)
{
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    return t;
}

} // namespace corvane::timeevent
