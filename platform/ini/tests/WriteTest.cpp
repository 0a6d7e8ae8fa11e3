/*
 * Checks the write side by comparing whole files byte for byte, so that a change to any untouched
 * line fails as well. Tables of small files fix where an entry lands and how numbers are
 * formatted, and two further tests cover line breaks in values and the cutting of multi-byte text
 * on reading. The last test drives a Document and single writes with the same random sets and
 * expects equal files. Each test works in its own fresh folder, and the cases of a table reuse the
 * same paths, so old files are removed first.
 */
#include "corvane/ini.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace corvane::ini {
namespace {

using test::freshFolder;
using test::readBytes;
using test::writeBytes;

// The UTF-8 byte order mark. It is a view, so it is turned into a std::string before text is
// joined to it.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

TEST(IniWrite, PlacesTheEntryAndKeepsTheRest)
{
    struct Case {
        // No file and an empty file are separate starting points: nullopt leaves the path absent,
        // while "" creates a file of zero bytes.
        std::optional<std::string_view> file; // nullopt: no file
        std::string_view section;
        std::string_view key;
        std::string_view value;
        std::string_view expected;
    };
    // The cases hold only views, so the joined strings need names that outlive the table; a view
    // of a temporary would dangle.
    const std::string bomOnly(kBom);
    const std::string bomExpected = std::string(kBom) + "[A]\nk=v\n";
    const std::string bomCrlf = std::string(kBom) + "[A]\r\nx=1\r\n";
    const std::string bomCrlfExpected = std::string(kBom) + "[A]\r\nx=2\r\n";
    const Case cases[] = {
        // A new file, an empty one, one holding only a BOM.
        {std::nullopt, "COMMON_CONFIG", "Company", "Hanbit", "[COMMON_CONFIG]\nCompany=Hanbit\n"},
        {"", "A", "k", "v", "[A]\nk=v\n"},
        {bomOnly, "A", "k", "v", bomExpected},
        // A new key goes after the last non-blank line of the section.
        {"[A]\nx=1\n", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"[A]\nx=1\n\n\n[B]\ny=2\n", "A", "z", "3", "[A]\nx=1\nz=3\n\n\n[B]\ny=2\n"},
        {"[A]\nx=1\n; note\n\n", "A", "y", "2", "[A]\nx=1\n; note\ny=2\n\n"},
        {"[A]", "A", "k", "v", "[A]\nk=v\n"},
        {"[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        // An existing key: its first line in the first section, spelled as in the file.
        {"[s]\n  KEY = old ; x\nkey=second\n", " S ", "key", "new", "[s]\nKEY=new\nkey=second\n"},
        {"[A]\nx=1\n[B]\n[A]\ny=1\n", "a", "y", "2", "[A]\nx=1\ny=2\n[B]\n[A]\ny=1\n"},
        // A missing section at the end, after one blank line.
        {"[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
        {"[A]\nx=1\n\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
        {"[A]\nx=1", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
        {"k=1\n", "S", "k", "v", "k=1\n\n[S]\nk=v\n"},
        // New lines take the first line's style.
        {"[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"[A]\r\nx=1\r\n", "B", "k", "v", "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
        {"[A]\nx=1\r\n", "A", "y", "2", "[A]\nx=1\r\ny=2\n"},
        {bomCrlf, "A", "x", "2", bomCrlfExpected},
        // The value as given; CR and LF in names and values become blanks.
        {"[A]\n", "A", "k", "  spaced \"q\" ", "[A]\nk=  spaced \"q\" \n"},
        {std::nullopt, "A\r\nB", "k\n", "v\rw", "[A  B]\nk=v w\n"},
    };
    const auto folder = freshFolder("write-place");
    const auto path = folder / "hxConfig.ini";
    for (const Case& c : cases) {
        // Clears the result of the previous case, so that a nullopt case really starts without a
        // file.
        std::filesystem::remove(path);
        if (c.file)
            writeBytes(path, *c.file);
        // PrintToString shows line breaks as escapes, which keeps the failing input readable on
        // one line.
        const std::string context = testing::PrintToString(std::string(c.file.value_or("<none>")));
        ASSERT_TRUE(writeString(path, c.section, c.key, c.value)) << context;
        EXPECT_EQ(readBytes(path), c.expected) << context;
        // Nothing but the ini file may be in the folder after a write, so a helper file left
        // beside it fails the case.
        EXPECT_EQ(test::folderNames(folder), std::vector<std::string>{"hxConfig.ini"});
    }
}

TEST(IniWrite, TypedWritersUseTheCNotation)
{
    struct Case {
        // Lambdas that capture nothing convert to these plain function pointers. The number and
        // its precision therefore stand inside both lambdas of a case and must be kept equal.
        bool (*write)(const std::filesystem::path&, std::string_view, std::string_view);
        void (*set)(Document&, std::string_view, std::string_view);
        std::string_view expected;
    };
    // The texts follow printf: %f gives six decimals by default, %g drops trailing zeros and
    // writes at least two exponent digits. -0.125 is exact in binary and lies halfway, so two
    // decimals round to the even digit, "-0.12".
    const Case cases[] = {
        {[](const auto& p, auto s, auto k) { return writeDoubleF(p, s, k, 12.5); },
         [](Document& d, auto s, auto k) { d.setDoubleF(s, k, 12.5); }, "12.500000"},
        {[](const auto& p, auto s, auto k) { return writeDoubleF(p, s, k, -0.125, 2); },
         [](Document& d, auto s, auto k) { d.setDoubleF(s, k, -0.125, 2); }, "-0.12"},
        {[](const auto& p, auto s, auto k) { return writeDoubleG(p, s, k, 1234.5678901234); },
         [](Document& d, auto s, auto k) { d.setDoubleG(s, k, 1234.5678901234); }, "1234.56789"},
        {[](const auto& p, auto s, auto k) { return writeDoubleG(p, s, k, 0.1); },
         [](Document& d, auto s, auto k) { d.setDoubleG(s, k, 0.1); }, "0.1"},
        {[](const auto& p, auto s, auto k) { return writeDoubleG(p, s, k, -1.5e-7, 3); },
         [](Document& d, auto s, auto k) { d.setDoubleG(s, k, -1.5e-7, 3); }, "-1.5e-07"},
        {[](const auto& p, auto s, auto k) { return writeInt(p, s, k, 40000); },
         [](Document& d, auto s, auto k) { d.setInt(s, k, 40000); }, "40000"},
        {[](const auto& p, auto s, auto k) { return writeInt(p, s, k, -1); },
         [](Document& d, auto s, auto k) { d.setInt(s, k, -1); }, "-1"},
    };
    const auto folder = freshFolder("write-typed");
    for (const Case& c : cases) {
        const auto single = folder / "single.ini";
        const auto viaDoc = folder / "document.ini";
        std::filesystem::remove(single);
        std::filesystem::remove(viaDoc);
        ASSERT_TRUE(c.write(single, "GRAPH", "Max"));
        // No load is needed here: the file does not exist, and the save creates it.
        Document doc(viaDoc);
        c.set(doc, "GRAPH", "Max");
        // A set value can be read from the Document before it is saved.
        EXPECT_EQ(doc.getString("GRAPH", "Max", "", 64), c.expected);
        ASSERT_TRUE(doc.save());
        EXPECT_EQ(readBytes(single), "[GRAPH]\nMax=" + std::string(c.expected) + "\n");
        EXPECT_EQ(readBytes(viaDoc), readBytes(single));
    }
}

// A line break kept in the value would turn "[X]" into a header and "k=v" into an entry of its
// own. CR and LF are replaced one by one, so "\r\n" leaves two blanks.
TEST(IniWrite, ValueWithLineBreaksStaysOneLine)
{
    const auto path = freshFolder("write-inject") / "hxConfig.ini";
    ASSERT_TRUE(writeString(path, "COMMON_CONFIG", "Company", "ACME\n[X]\nk=v"));
    ASSERT_TRUE(writeString(path, "COMMON_CONFIG", "Address", "Line 1\r\nLine 2"));
    EXPECT_EQ(readBytes(path), "[COMMON_CONFIG]\nCompany=ACME [X] k=v\nAddress=Line 1  Line 2\n");
    EXPECT_EQ(getString(path, "COMMON_CONFIG", "Company", "", 128), "ACME [X] k=v");
    EXPECT_EQ(getString(path, "X", "k", "<none>", 128), "<none>");
}

TEST(IniWrite, LongKoreanNameReadsBackAsWholeCharacters)
{
    // 66 three-byte syllables and two ASCII letters: 200 bytes.
    std::string name;
    const std::string_view syllables[] = {"\xED\x95\x9C", "\xEA\xB5\xAD", "\xEC\xA0\x84",
                                          "\xEA\xB8\xB0"}; // 한 국 전 기
    for (int i = 0; i < 66; ++i)
        name += syllables[i % 4];
    name += "Co";
    ASSERT_EQ(name.size(), 200u);

    const auto path = freshFolder("write-korean") / "hxConfig.ini";
    ASSERT_TRUE(writeString(path, "COMMON_CONFIG", "Company", name));
    // A capacity of 256 leaves room for 255 bytes, so all 200 come back.
    EXPECT_EQ(getString(path, "COMMON_CONFIG", "Company", "", 256), name);
    // 127 bytes would end one byte into the 43rd syllable: 42 syllables remain.
    const std::string cut = getString(path, "COMMON_CONFIG", "Company", "", 128);
    EXPECT_EQ(cut, name.substr(0, 126));
}

// Random sets through one Document (saved at random points) and through
// single writes give the same bytes, from files of every shape.
TEST(IniWrite, DocumentMatchesSingleWrites)
{
    // The first two differ only in case and must reach the same section. NEW_SECTION is in none of
    // the starting files, so its first write has to create it, and its outer blanks must be
    // trimmed.
    const std::string_view sections[] = {"COMMON_CONFIG", "common_config", "TCP_Station_0",
                                         " NEW_SECTION ", "Stale"};
    const std::string_view keys[] = {"Name", "NAME", "IP", "Empty", "k", " spaced "};
    const std::string_view values[] = {"",      "v",          "  padded  ", "\"quoted\"",
                                       "a\nb",  "\xED\x95\x9C", "x=y",      "; not a comment"};
    // In order: no file, a repeated section, a byte order mark with CRLF lines, and an entry
    // before the first header with no final line break.
    const std::optional<std::string> starts[] = {
        std::nullopt,
        "[COMMON_CONFIG]\nName=first\n\n[TCP_Station_0]\nIP=1.2.3.4\n[COMMON_CONFIG]\nk=dup\n",
        std::string(kBom) + "; header\r\n[TCP_Station_0]\r\n  ip = 10.0.0.1  \r\n\r\n",
        "pre=1\n[Stale]\nName=old",
    };
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced. The
    // generator runs on across the starting files, which therefore get different sets.
    std::mt19937 random(20240611);
    const auto folder = freshFolder("write-random");
    const auto single = folder / "single.ini";
    const auto viaDoc = folder / "document.ini";
    for (const auto& start : starts) {
        std::filesystem::remove(single);
        std::filesystem::remove(viaDoc);
        if (start) {
            writeBytes(single, *start);
            writeBytes(viaDoc, *start);
        }
        Document doc(viaDoc);
        // The status is not checked, because the first start has no file to load. The other starts
        // need the load, or the save would not know their existing lines.
        doc.load();
        for (int i = 0; i < 300; ++i) {
            const auto section = sections[random() % std::size(sections)];
            const auto key = keys[random() % std::size(keys)];
            const auto value = values[random() % std::size(values)];
            ASSERT_TRUE(writeString(single, section, key, value));
            doc.setString(section, key, value);
            // Saves about once in 20 steps, some 15 times per start, so that later sets also meet
            // a Document that has already been saved.
            if (random() % 20 == 0) {
                ASSERT_TRUE(doc.save());
            }
        }
        // Sets made since the last random save are still only in memory, so the files can be
        // compared only after this one.
        ASSERT_TRUE(doc.save());
        EXPECT_EQ(readBytes(viaDoc), readBytes(single));
        // Reads from memory must match reads from the file for all 30 name pairs. The Document
        // thus has to apply the read rules to values it was given: "  padded  " reads back as
        // "padded".
        for (const auto section : sections) {
            for (const auto key : keys) {
                EXPECT_EQ(doc.getString(section, key, "<none>", 128),
                          getString(single, section, key, "<none>", 128));
            }
        }
    }
}

} // namespace
} // namespace corvane::ini
