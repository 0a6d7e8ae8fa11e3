// The one conversion between record bytes (UTF-8) and QString.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::text {

// Decodes UTF-8; bytes that are not valid UTF-8 become U+FFFD.
QString fromRecord(std::string_view bytes);

// Encodes as UTF-8, cut to at most `maxBytes` bytes at a character boundary.
std::string toRecord(const QString& text, std::size_t maxBytes);

} // namespace corvane::text
