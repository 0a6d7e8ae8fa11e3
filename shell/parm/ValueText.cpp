// The value texts and the scaled numbers of raw parameter values. Built with
// integer formatting and std::from_chars only, so that the C library's
// locale never changes a text or a number.
#include "corvane/parm/ParmServices.h"

#include "corvane/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace corvane::parm {

using text::field;
using text::fieldTrimmed;

namespace {

// Implied decimals beyond this are written as this many: a data file may
// carry any number there, and a text of millions of zeros helps nobody.
constexpr int MaxTextDecimals = 64;

std::string optionText(int value, int message, const S_MSG_SPEC* msg)
{
    if (message < 0 || message >= msg->nMsg || !msg->pMsg)
        return std::to_string(value);
    const S_MSG_TITLE& titles = msg->pMsg[message];
    if (value < 0 || value >= titles.nTitles || !titles.pTitle)
        return std::to_string(value);
    return std::string(fieldTrimmed(titles.pTitle[value]));
}

std::string hexText(int value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value));
    return buf;
}

std::string binaryText(int value, int digits)
{
    const auto pattern = static_cast<std::uint32_t>(value);
    const int n = digits > 32 ? 32 : digits;
    std::string text = "b";
    for (int bit = n - 1; bit >= 0; --bit)
        text += (pattern >> bit) & 1u ? '1' : '0';
    return text;
}

} // namespace

double PowerOfTen(int n)
{
    if (n <= 0)
        return static_cast<double>(n);
    return std::pow(10.0, n);
}

std::string FormatDecimal(int value, int decimals)
{
    const int n = decimals > MaxTextDecimals ? MaxTextDecimals : decimals;
    if (value == 0)
        return n > 0 ? "0." + std::string(static_cast<std::size_t>(n), '0') : "0";
    if (n <= 0)
        return std::to_string(value);
    const std::int64_t wide = value;
    std::string digits = std::to_string(wide < 0 ? -wide : wide);
    if (digits.size() <= static_cast<std::size_t>(n))
        digits.insert(0, static_cast<std::size_t>(n) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(n), 1, '.');
    return value < 0 ? "-" + digits : digits;
}

std::string FormatValue(int value, int count, int type, const S_MSG_SPEC* msg)
{
    switch (type) {
    case DisplayOption:
        return msg ? optionText(value, count, msg) : std::string();
    case DisplayHex:
        return hexText(value);
    case DisplayBinary:
        return binaryText(value, count);
    case DisplaySigned16:
        return FormatDecimal(ToSigned16(value), count);
    default:
        return FormatDecimal(value, count);
    }
}

const S_PARA_INFO* FindParmInfo(int groupIndex, int code, const S_PARA_SPEC* spec)
{
    const int p = FindParmIndex(groupIndex, code, spec);
    return p < 0 ? nullptr : &spec->pGroup[groupIndex].pParam[p];
}

std::string FormatParmValue(int groupIndex, int code, int value, const S_PARA_SPEC* spec,
                            const S_MSG_SPEC* msg, std::string* unit)
{
    const S_PARA_INFO* info = FindParmInfo(groupIndex, code, spec);
    if (!info)
        return {};
    if (unit)
        *unit = std::string(field(info->szUnit));
    return FormatValue(value, info->nDecimal, info->nDisplay, msg);
}

double ScaledToDouble(int value, int decimals)
{
    if (value == 0)
        return 0.0;
    if (decimals <= 0)
        return static_cast<double>(value);
    // "<value>e-<decimals>" read back gives the double nearest to the
    // decimal number value / 10^decimals, as reading the value text would.
    const std::string text = std::to_string(value) + "e-" + std::to_string(decimals);
    double result = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec == std::errc::result_out_of_range)
        return value < 0 ? -0.0 : 0.0;
    return result;
}

} // namespace corvane::parm
