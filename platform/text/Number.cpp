#include "corvane/text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace corvane::text {
namespace {

// White space as isspace() sees it in the C locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Moves `i` past leading white space and one sign, as atoi and strtod do;
// true when the sign was '-'.
bool skipBlanksAndSign(std::string_view text, std::size_t& i)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return text[i++] == '-';
    return false;
}

std::string formatDouble(double value, std::chars_format format, int precision)
{
    // printf takes a negative precision as none given, which means 6.
    if (precision < 0)
        precision = 6;
    std::string out(64, '\0');
    for (;;) {
        const auto result =
            std::to_chars(out.data(), out.data() + out.size(), value, format, precision);
        if (result.ec == std::errc()) {
            out.resize(static_cast<std::size_t>(result.ptr - out.data()));
            return out;
        }
        out.resize(out.size() * 2);
    }
}

// Whether the decimal number in `text` (the part from_chars matched: digits,
// optional '.', optional exponent) is beyond the double range at the large
// end rather than the small one.
bool isHugeMagnitude(std::string_view text)
{
    // Decimal exponent of the first non-zero digit, then the written exponent.
    long long leading = 0;
    bool seenNonZero = false;
    bool afterPoint = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            afterPoint = true;
        } else if (isDigit(c)) {
            if (!seenNonZero && c != '0') {
                seenNonZero = true;
            } else if (!seenNonZero) {
                if (afterPoint)
                    --leading;
                continue;
            }
            if (seenNonZero && !afterPoint)
                ++leading;
        } else {
            break;
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        for (; i < text.size() && isDigit(text[i]); ++i)
            exponent = exponent < 1'000'000'000 ? exponent * 10 + (text[i] - '0') : exponent;
        if (negative)
            exponent = -exponent;
    }
    return leading + exponent > 0;
}

} // namespace

std::string formatInt(long long value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatG(double value, int precision)
{
    return formatDouble(value, std::chars_format::general, precision);
}

std::string formatF(double value, int decimals)
{
    return formatDouble(value, std::chars_format::fixed, decimals);
}

int parseIntPrefix(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = skipBlanksAndSign(text, i);
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<int>(value);
}

double parseDoublePrefix(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = skipBlanksAndSign(text, i);
    // from_chars takes a '-' itself; a second sign is no number.
    if (i >= text.size() || text[i] == '+' || text[i] == '-')
        return 0.0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    double value = 0.0;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        return 0.0;
    if (result.ec == std::errc::result_out_of_range) {
        value = isHugeMagnitude(std::string_view(first, static_cast<std::size_t>(result.ptr - first)))
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    }
    return negative ? -value : value;
}

} // namespace corvane::text
