// The read rules, through both forms: the single calls and Document.
#include "corvane/ini.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <climits>

namespace corvane::ini {
namespace {

using test::freshFolder;
using test::writeBytes;

TEST(IniRead, StringRules)
{
    struct Case {
        std::string_view file;
        std::string_view section;
        std::string_view key;
        std::string_view expected;
        std::size_t capacity = 128;
    };
    const std::string_view def = "<default>";
    const Case cases[] = {
        {"[COMMON_CONFIG]\nCompany=Hanbit\n", "COMMON_CONFIG", "Company", "Hanbit"},
        // Line breaks: CR before LF dropped, last line without LF, BOM skipped.
        {"[A]\r\nk=v\r\n", "A", "k", "v"},
        {"[A]\nk=v", "A", "k", "v"},
        {"\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
        // Blanks around lines, names and values; the caller's names trimmed too.
        {" \t[ A ] text after\n \t k \t = \t v  v \t\n", " A\t", " k ", "v  v"},
        // Case-insensitive names.
        {"[COMM_CONFIG_Keypad]\nPORT=COM1\n", "COMM_CONFIG_KEYPAD", "port", "COM1"},
        // Comments, also after leading blanks; a line without '=' is no entry.
        {"[A]\n;k=c\n  ;k=d\nk=v\n", "A", "k", "v"},
        {"[A]\nk\n", "A", "k", def},
        // '[' without ']' is neither header nor entry: k stays in section A.
        {"[A]\n[B\nk=v\n", "A", "k", "v"},
        {"[A]\n[B=x\n", "A", "[B", def},
        // No section before the first header.
        {"k=v\n[A]\n", "", "k", def},
        {"k=v\n[A]\n", "A", "k", def},
        // Only the first section of a name, and in it the first entry.
        {"[A]\nx=1\n[B]\n[A]\nk=v\n", "A", "k", def},
        {"[A]\nk=1\nK=2\n", "a", "k", "1"},
        {"[A]\nk=a=b\n", "A", "k", "a=b"},
        // Quote pairs.
        {"[A]\nk=\"quoted\"\n", "A", "k", "quoted"},
        {"[A]\nk='single'\n", "A", "k", "single"},
        {"[A]\nk = \" padded \" \n", "A", "k", " padded "},
        {"[A]\nk=\"mixed'\n", "A", "k", "\"mixed'"},
        {"[A]\nk=\"\n", "A", "k", "\""},
        {"[A]\nk=\"\"\n", "A", "k", ""},
        // An empty value is a value, a missing key the default.
        {"[TCP_Station_0]\nStatin_Name=\n", "TCP_Station_0", "Statin_Name", ""},
        {"[TCP_Station_0]\nName=x\n", "TCP_Station_0", "Other", def},
        // Capacity is the caller's buffer: capacity - 1 bytes, for the default too.
        {"[A]\nMin=-12345.6789\n", "A", "Min", "-12345.67", 10},
        {"[A]\nMin=-12345.6789\n", "A", "Min", "-12345.6789", 64},
        {"[A]\nMin=-12345.6789\n", "A", "Min", "", 1},
        {"[A]\nMin=-12345.6789\n", "A", "Min", "", 0},
        {"[A]\n", "A", "Min", "<def", 5},
    };
    const auto folder = freshFolder("read-string");
    const auto path = folder / "hxConfig.ini";
    for (const Case& c : cases) {
        writeBytes(path, c.file);
        const std::string context = testing::PrintToString(std::string(c.file));
        ReadStatus status = ReadStatus::Missing;
        EXPECT_EQ(getString(path, c.section, c.key, def, c.capacity, &status), c.expected)
            << context;
        EXPECT_EQ(status, ReadStatus::Ok);
        Document doc(path);
        EXPECT_EQ(doc.load(), ReadStatus::Ok);
        EXPECT_EQ(doc.getString(c.section, c.key, def, c.capacity), c.expected) << context;
    }
}

TEST(IniRead, IntRules)
{
    struct Case {
        std::string_view value; // of k in [A]; "<none>": no entry
        int expected;
    };
    const int def = 3;
    const Case cases[] = {
        {"40000", 40000},
        {"-1", -1},
        {"+12", 12},
        {"12abc", 12},
        {"abc", 0},
        {"0x10", 0},
        {"- 5", 0},
        {"\"7\"", 7},
        {"\" 8\"", 8},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"", def},
        {"\"\"", def},
        {"<none>", def},
    };
    const auto folder = freshFolder("read-int");
    const auto path = folder / "hxConfig.ini";
    for (const Case& c : cases) {
        writeBytes(path, c.value == "<none>" ? std::string("[A]\n")
                                             : "[A]\nRETRY_COUNT=" + std::string(c.value) + "\n");
        ReadStatus status = ReadStatus::Missing;
        EXPECT_EQ(getInt(path, "A", "RETRY_COUNT", def, &status), c.expected) << c.value;
        EXPECT_EQ(status, ReadStatus::Ok);
        Document doc(path);
        doc.load();
        EXPECT_EQ(doc.getInt("a", "retry_count", def), c.expected) << c.value;
    }
}

TEST(IniRead, MissingFileReadsAsEmpty)
{
    const auto path = freshFolder("read-missing") / "hxConfig.ini";
    ReadStatus status = ReadStatus::Ok;
    EXPECT_EQ(getString(path, "A", "k", "def", 128, &status), "def");
    EXPECT_EQ(status, ReadStatus::Missing);
    EXPECT_EQ(getInt(path, "A", "k", 5, &status), 5);
    EXPECT_EQ(status, ReadStatus::Missing);
    Document doc(path);
    EXPECT_EQ(doc.load(), ReadStatus::Missing);
    EXPECT_EQ(doc.getString("A", "k", "def", 128), "def");
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace corvane::ini
