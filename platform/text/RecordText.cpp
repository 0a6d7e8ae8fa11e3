/*
 * Qt does the decoding and encoding, while utf8Truncate applies the byte limit.
 */
#include "corvane/text_qt.h"

#include "corvane/text.h"

#include <QByteArray>

namespace corvane::text {

QString fromRecord(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string toRecord(const QString& text, std::size_t maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    // utf8Truncate returns a view into utf8, so the bytes are copied before that buffer dies.
    return std::string(
        utf8Truncate(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                     maxBytes));
}

} // namespace corvane::text
