/*
 * Checks CLangIni one rule at a time on small files written to the temporary folder. Most tests go
 * through load(), which writes the bytes, points the object at the file and expects Load() to
 * succeed, then compare lookups with exact texts and indices. Each test has its own CLangIni,
 * since loaded texts accumulate in the object. The module directory test depends on being the
 * first user of the program folder in its process.
 */
#include "corvane/lang/LangIni.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using corvane::lang::CLangIni;

namespace {

// An empty TMPDIR counts as unset; otherwise the files would land in the current folder.
fs::path tempDir()
{
    const char *tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp");
}

// Binary mode keeps CR and LF exactly as given. The stream is a temporary, so it is closed at the
// end of its statement and the bytes are written before the path is returned.
fs::path writeFile(const std::string &name, const std::string &bytes)
{
    const fs::path path = tempDir() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A failed ASSERT_TRUE leaves only this function, which must return void for it; the calling test
// goes on.
void load(CLangIni &ini, const std::string &name, const std::string &bytes)
{
    ini.SetFileName(writeFile(name, bytes).string());
    ASSERT_TRUE(ini.Load());
}

struct Lookup
{
    const char *what;
    std::string file;
    std::string section;
    std::string key;
    std::string expected;
};

} // namespace

TEST(LangIni, LookupsAfterLoad)
{
    // A line without "=" is stored under the empty name with its first character dropped: "hello"
    // gives "ello", and "[T] ", no header because of the trailing blank, gives "T] ". An expected
    // empty text stands for a miss or an empty value. The literal is split before "e" because a
    // hex escape would take that letter as a further digit.
    const Lookup cases[] = {
        {"blanks around = belong to name and value", "[S]\nk = v\n", "S", "k ", " v"},
        {"bare name of a blanked entry", "[S]\nk = v\n", "S", "k", ""},
        {"CRLF line ends", "[S]\r\na=1\r\nb=2\r\n", "S", "a", "1"},
        {"CRLF last line", "[S]\r\na=1\r\nb=2\r\n", "S", "b", "2"},
        {"LF without final line end", "[S]\na=1\nb=2", "S", "b", "2"},
        {"blank before ; is no comment", "[S]\n ;x=1\n", "S", " ;x", "1"},
        {"; in column 1 is a comment", "[S]\n;y=2\n", "S", ";y", ""},
        {"header with trailing blank is no header", "[S]\n[T] \nb=2\n", "S", "b", "2"},
        {"no section T", "[S]\n[T] \nb=2\n", "T", "b", ""},
        {"that line goes under the empty name", "[S]\n[T] \n", "S", "", "T] "},
        {"doubled brackets", "[[S]]\na=1\n", "S", "a", "1"},
        {"later duplicate wins", "[S]\na=1\na=2\n", "S", "a", "2"},
        {"repeated section merges, first part", "[S]\na=1\n[T]\nb=2\n[S]\nc=3\n", "S", "a", "1"},
        {"repeated section merges, second part", "[S]\na=1\n[T]\nb=2\n[S]\nc=3\n", "S", "c", "3"},
        {"line without = under the empty name", "[S]\nhello\n", "S", "", "ello"},
        {"k= reads as missing", "[S]\nk=\n", "S", "k", ""},
        {"entries before any header", "a=1\n[S]\nb=2\n", "", "a", "1"},
        {"key in another case", "[S]\nKey=1\n", "S", "key", ""},
        {"section in another case", "[S]\nKey=1\n", "s", "Key", ""},
        {"further = belong to the value", "[S]\na=b=c\n", "S", "a", "b=c"},
        {"bytes kept as they are", "[S]\na=Gr\xc3\xb6\xc3\x9f" "e\xff\n", "S", "a", "Gr\xc3\xb6\xc3\x9f" "e\xff"},
        {"a lone CR stays in the value", "[S]\na=x\ry\n", "S", "a", "x\ry"},
    };
    // A fresh object per case keeps entries of earlier snippets from answering a lookup that
    // should miss.
    for (const Lookup &c : cases) {
        CLangIni ini;
        load(ini, "snippet.ini", c.file);
        EXPECT_EQ(ini.GetString(c.section, c.key), c.expected) << c.what;
    }
}

// GetString() cannot tell an empty value from a missing one; the index can, being 0 here rather
// than -1. Section index 1 is out of range, as the file has just one section.
TEST(LangIni, StoredEmptyValueIsFoundByIndexOnly)
{
    CLangIni ini;
    load(ini, "empty.ini", "[S]\nk=\n");
    const int s = ini.FindSection("S");
    ASSERT_EQ(s, 0);
    EXPECT_EQ(ini.FindValueName(s, "k"), 0);
    EXPECT_EQ(ini.GetString("S", "k"), "");
    EXPECT_EQ(ini.FindValueName(-1, "k"), -1);
    EXPECT_EQ(ini.FindValueName(1, "k"), -1);
}

TEST(LangIni, LastErrorTexts)
{
    CLangIni ini;
    EXPECT_EQ(ini.GetLastError(), "");
    load(ini, "err.ini", "[S]\na=1\n");

    ini.GetString("X", "a");
    EXPECT_EQ(ini.GetLastError(), "Unable to locate specified key: [X]");
    ini.GetString("S", "b");
    EXPECT_EQ(ini.GetLastError(), "Unable to locate specified value: b.");

    // A missing file fails without a text; one that cannot be read names itself.
    ini.SetFileName((tempDir() / "nothing.ini").string());
    // The text of the previous miss is still there, so a caller cannot rely on GetLastError() to
    // explain this failure.
    EXPECT_FALSE(ini.Load());
    EXPECT_EQ(ini.GetLastError(), "Unable to locate specified value: b.");
    // A folder exists under its path but cannot be read as a file, which reaches the other way for
    // Load() to fail.
    const fs::path dir = tempDir() / "folder.ini";
    fs::create_directories(dir);
    ini.SetFileName(dir.string());
    EXPECT_FALSE(ini.Load());
    EXPECT_EQ(ini.GetLastError(), "Unable to open file: \"" + dir.string() + "\"!!");
    EXPECT_EQ(ini.GetString("S", "a"), "1");
}

TEST(LangIni, SetValueWithAndWithoutCreate)
{
    CLangIni ini;
    load(ini, "set.ini", "[S]\na=1\n");

    EXPECT_FALSE(ini.SetValue("T", "a", "x", false));
    EXPECT_FALSE(ini.SetValue("S", "b", "x", false));
    // The refused calls must not leave an empty section or name behind.
    EXPECT_EQ(ini.FindSection("T"), -1);
    EXPECT_EQ(ini.FindValueName(0, "b"), -1);

    EXPECT_TRUE(ini.SetValue("S", "a", "2", false));
    EXPECT_EQ(ini.GetString("S", "a"), "2");

    EXPECT_TRUE(ini.SetValue("S", "b", "3", true));
    EXPECT_TRUE(ini.SetValue("T", "c", "4", true));
    // Appending keeps file order: "a" holds index 0 in S, so "b" gets 1, and T follows S as
    // section 1.
    EXPECT_EQ(ini.FindValueName(0, "b"), 1);
    EXPECT_EQ(ini.FindSection("T"), 1);
    EXPECT_EQ(ini.FindValueName(1, "c"), 0);
    EXPECT_EQ(ini.GetString("T", "c"), "4");
}

// In the second file Extra comes before Popup Menu, yet it is appended as section 2 and Popup Menu
// keeps index 1. Likewise "Del" goes behind "Add", which stays at 0.
TEST(LangIni, SecondLoadOverlaysFirst)
{
    CLangIni ini;
    load(ini, "English.ini", "[Dialog Language]\nTitle=Language\nOK=OK\n[Popup Menu]\nAdd=Add\n");
    const int popup = ini.FindSection("Popup Menu");
    load(ini, "Other.ini", "[Dialog Language]\nTitle=Sprache\n[Extra]\nk=v\n[Popup Menu]\nDel=Entfernen\n");

    EXPECT_EQ(ini.GetString("Dialog Language", "Title"), "Sprache");
    EXPECT_EQ(ini.GetString("Dialog Language", "OK"), "OK");
    EXPECT_EQ(ini.GetString("Popup Menu", "Add"), "Add");
    EXPECT_EQ(ini.GetString("Popup Menu", "Del"), "Entfernen");
    EXPECT_EQ(ini.GetString("Extra", "k"), "v");
    // Indices taken before the second load still hold.
    EXPECT_EQ(ini.FindSection("Popup Menu"), popup);
    EXPECT_EQ(ini.FindValueName(popup, "Add"), 0);
}

TEST(LangIni, LongLinesAreReadWhole)
{
    // The repeating alphabet makes a lost or shifted piece show up in the comparison. The entries
    // after it prove that the rest of a long line is not taken for lines of its own.
    std::string longValue;
    for (int i = 0; i < 5000; ++i)
        longValue += char('a' + i % 26);
    CLangIni ini;
    load(ini, "long.ini", "[S]\nbefore=1\nlong=" + longValue + "\r\nafter=2\n[T]\nlast=3\n");
    EXPECT_EQ(ini.GetString("S", "long"), longValue);
    EXPECT_EQ(ini.GetString("S", "before"), "1");
    EXPECT_EQ(ini.GetString("S", "after"), "2");
    EXPECT_EQ(ini.GetString("T", "last"), "3");
}

TEST(LangIni, ModuleDirectoryIsTheProgramFolderWithCaseKept)
{
    // The first use in this process fixes the program folder.
    const fs::path home = tempDir() / "Program Files" / "Corvane";
    fs::create_directories(home);
    ::setenv("CORVANE_HOME", home.c_str(), 1);
    const std::string folder = home.string();

    EXPECT_EQ(corvane::lang::GetModuleDirectory(1), folder);
    EXPECT_EQ(corvane::lang::GetModuleDirectory(0), folder);

    // The "#" filling shows any write. A size equal to the text length leaves no room for the
    // terminator and must fail; one byte more is an exact fit.
    std::string buffer(folder.size() + 1, '#');
    EXPECT_EQ(corvane::lang::GetModuleDirectory(buffer.data(), folder.size(), 1), 1);
    EXPECT_EQ(buffer, std::string(folder.size() + 1, '#'));
    EXPECT_EQ(corvane::lang::GetModuleDirectory(buffer.data(), buffer.size(), 1), 0);
    EXPECT_EQ(std::string(buffer.c_str()), folder);
}
