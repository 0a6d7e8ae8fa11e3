/*
 * Checks the conversion between UTF-8 record bytes and QString in both directions, including
 * malformed bytes, an embedded null and a byte limit that falls inside a character.
 */
#include "corvane/text_qt.h"

#include <gtest/gtest.h>

namespace corvane::text {
namespace {

TEST(RecordText, InvalidUtf8BecomesReplacementCharacter)
{
    EXPECT_EQ(fromRecord("a\xFF" "b"), QString::fromUtf16(u"a\uFFFDb"));
    EXPECT_EQ(fromRecord("\xC3"), QString::fromUtf16(u"\uFFFD"));
    EXPECT_EQ(fromRecord("\xED\x95\x9C\xEA\xB5\xAD"), QString::fromUtf16(u"\uD55C\uAD6D"));
    EXPECT_EQ(fromRecord(std::string_view("a\0b", 3)).size(), 3);
}

TEST(RecordText, ToRecordCutsAtCharacter)
{
    const QString name = QString::fromUtf16(u"\uD55C\uAD6D"); // two 3-byte characters
    EXPECT_EQ(toRecord(name, 6), "\xED\x95\x9C\xEA\xB5\xAD");
    // Five bytes hold one whole character and two bytes of the next, which is dropped entirely.
    EXPECT_EQ(toRecord(name, 5), "\xED\x95\x9C");
    EXPECT_EQ(toRecord(name, 2), "");
}

} // namespace
} // namespace corvane::text
