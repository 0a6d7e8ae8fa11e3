#include "corvane/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace corvane::text {
namespace {

// A record whose text field is the whole allocation, so that reading one byte
// past the field is a heap overflow under AddressSanitizer.
struct NameRecord {
    char name[30];
};
struct CodeRecord {
    char code[6];
};

TEST(Field, FullFieldWithoutTerminatorReadsAllBytes)
{
    auto record = std::make_unique<NameRecord>();
    std::memset(record->name, 'A', sizeof record->name);
    EXPECT_EQ(field(record->name), std::string(30, 'A'));

    std::memcpy(record->name + 25, "  \t  ", 5);
    EXPECT_EQ(fieldTrimmed(record->name), std::string(25, 'A'));

    std::memcpy(record->name, "DRIVE 1  \0garbage", 17);
    EXPECT_EQ(field(record->name), "DRIVE 1  ");
    EXPECT_EQ(fieldTrimmed(record->name), "DRIVE 1");
}

TEST(Field, SetFieldCutsAtCharacterAndZeroFills)
{
    struct Case {
        std::string_view text;
        FieldPolicy policy;
        std::string_view expected; // all 6 bytes of the field
    };
    const Case cases[] = {
        {"ab", FieldPolicy::Terminated, std::string_view("ab\0\0\0\0", 6)},
        {"abcdefgh", FieldPolicy::Terminated, std::string_view("abcde\0", 6)},
        {"abcdefgh", FieldPolicy::MayBeFull, "abcdef"},
        // A 3-byte character that would end at byte 6 (or 7) is left out whole.
        {"abc\xED\x95\x9C", FieldPolicy::Terminated, std::string_view("abc\0\0\0", 6)},
        {"abc\xED\x95\x9C", FieldPolicy::MayBeFull, "abc\xED\x95\x9C"},
        {"abcd\xED\x95\x9C", FieldPolicy::MayBeFull, std::string_view("abcd\0\0", 6)},
        {"", FieldPolicy::MayBeFull, std::string_view("\0\0\0\0\0\0", 6)},
    };
    for (const Case& c : cases) {
        auto record = std::make_unique<CodeRecord>();
        char(&f)[6] = record->code;
        std::memset(f, 'x', sizeof f);
        const std::size_t copied = setField(f, c.text, c.policy);
        EXPECT_EQ(std::string_view(f, 6), c.expected) << c.text;
        EXPECT_EQ(copied, field(f).size()) << c.text;
    }
}

TEST(Utf8Truncate, NeverEndsInsideASequence)
{
    // "ab" followed by a character of 1 to 4 bytes, then "c".
    const std::string e2 = "ab\xC3\xA9" "c";             // é
    const std::string e3 = "ab\xED\x95\x9C" "c";         // 한
    const std::string e4 = "ab\xF0\x9F\x98\x80" "c";     // 😀
    struct Case {
        std::string_view text;
        std::size_t maxBytes;
        std::string_view expected;
    };
    const Case cases[] = {
        {"abxc", 3, "abx"},
        {"abxc", 2, "ab"},
        {e2, 3, "ab"},
        {e2, 4, "ab\xC3\xA9"},
        {e3, 3, "ab"},
        {e3, 4, "ab"},
        {e3, 5, "ab\xED\x95\x9C"},
        {e4, 3, "ab"},
        {e4, 5, "ab"},
        {e4, 6, "ab\xF0\x9F\x98\x80"},
        {e4, 100, e4},
        {e3, 0, ""},
        {"\xED\x95\x9C", 2, ""},
        // Not UTF-8: stray continuation bytes are single characters, so the
        // cut stays where it is; a lone lead byte at the cut is dropped.
        {"\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},
        {"ab\xED" "cd", 3, "ab"},
        {"ab\xED", 3, "ab\xED"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8Truncate(c.text, c.maxBytes), c.expected)
            << testing::PrintToString(std::string(c.text)) << " max " << c.maxBytes;
}

TEST(EqualsNoCase, FoldsOnlyAsciiLetters)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"Device Spec", "dEVICE sPEC", true},
        {"Model.inv", "model.in", false},
        {"", "", true},
        // The bytes next to the letter ranges are not letters.
        {"@[", "`{", false},
        // UTF-8 letters keep their case: "ä" and "Ä".
        {"\xC3\xA4x", "\xC3\xA4X", true},
        {"\xC3\xA4", "\xC3\x84", false},
    };
    for (const Case& c : cases) {
        const std::string what = testing::PrintToString(std::string(c.a)) + " vs "
                                 + testing::PrintToString(std::string(c.b));
        EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal) << what;
        EXPECT_EQ(equalsNoCase(c.b, c.a), c.equal) << what;
    }
}

} // namespace
} // namespace corvane::text
