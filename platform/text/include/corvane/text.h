// Text in binary records and numbers in text files, independent of the
// process locale.
//
// Records hold fixed char[N] text fields that may be filled to the last byte
// without a terminator, so a field is never read with strlen. Limits are in
// bytes; every cut backs off to a UTF-8 sequence boundary.
//
// Qt sets the process locale from the environment at start-up, so printf and
// strtod would write and read a decimal comma in a German locale. The number
// helpers here always use the C notation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::text {

// Whether a field may be filled completely, leaving no terminator. Data files
// allow it; fields that are later used as C strings do not.
enum class FieldPolicy { Terminated, MayBeFull };

// The text of a field of `size` bytes: up to the first zero byte, or all
// `size` bytes when there is none.
std::string_view field(const char* data, std::size_t size);

// As field(), without the blanks (space, tab) at the right.
std::string_view fieldTrimmed(const char* data, std::size_t size);

// Copies `text` into the field: at most size - 1 bytes (size bytes with
// MayBeFull), never ending inside a UTF-8 sequence, and zero-fills the rest.
// Returns the number of text bytes copied.
std::size_t setField(char* data, std::size_t size, std::string_view text, FieldPolicy policy);

template <std::size_t N>
std::string_view field(const char (&f)[N])
{
    return field(f, N);
}

template <std::size_t N>
std::string_view fieldTrimmed(const char (&f)[N])
{
    return fieldTrimmed(f, N);
}

template <std::size_t N>
std::size_t setField(char (&f)[N], std::string_view text, FieldPolicy policy)
{
    return setField(f, N, text, policy);
}

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 sequence. Bytes that are not UTF-8 are treated as single
// characters, so a cut never backs off further than one sequence.
std::string_view utf8Truncate(std::string_view text, std::size_t maxBytes);

// Whether `a` and `b` are equal when ASCII letters are compared without case.
// All other bytes, UTF-8 sequences included, are compared as they are.
bool equalsNoCase(std::string_view a, std::string_view b);

// Decimal digits with a leading '-' for negative values.
std::string formatInt(long long value);

// Exactly as printf("%.*g", precision, value) in the C locale.
std::string formatG(double value, int precision);

// Exactly as printf("%.*f", decimals, value) in the C locale.
std::string formatF(double value, int decimals);

// As atoi: leading white space, an optional '+' or '-', then decimal digits up
// to the first non-digit. 0 when there is no digit; values beyond the int32
// range give its limit.
int parseIntPrefix(std::string_view text);

// As strtod in the C locale, for decimal notation: leading white space, an
// optional sign, digits with an optional '.' and exponent, read as far as they
// form a number. 0 when there is none. No hexadecimal form. A magnitude beyond
// the double range gives infinity, one below it zero.
double parseDoublePrefix(std::string_view text);

} // namespace corvane::text
