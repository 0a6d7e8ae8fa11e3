// The reading and editing rules of profile files on their bytes, without file
// access. Used by Document and the single calls, and by the parser fuzzer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::ini::detail {

// `s` without blanks (space, tab) at either end.
std::string_view trimBlanks(std::string_view s);

// `s` with CR and LF turned into blanks, as names and values are written.
std::string oneLine(std::string_view s);

// The trimmed text after '=' of the first entry `key` in the first section
// `section`, names compared without ASCII case; nullopt when there is none.
std::optional<std::string_view> findValue(std::string_view content, std::string_view section,
                                          std::string_view key);

// Sets the entry as writeString() describes, editing `content` in place.
void setValue(std::string& content, std::string_view section, std::string_view key,
              std::string_view value);

// What getString() returns for a lookup result.
std::string stringResult(std::optional<std::string_view> found, std::string_view defaultValue,
                         std::size_t capacity);

// What getInt() returns for a lookup result.
int intResult(std::optional<std::string_view> found, int defaultValue);

} // namespace corvane::ini::detail
