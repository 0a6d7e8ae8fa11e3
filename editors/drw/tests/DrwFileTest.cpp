// The page file through corvane_drw: markers, strings, damaged files and the
// round trip. Fixtures are written at test time by drwgen.py, a second
// writer that shares no code with the library.

#include "corvane/drw/Drw.h"
#include "corvane/testkit/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvane::drw;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// An unset variable gives an empty string, since building a std::string from a null pointer is
// undefined. The child call that uses it then has to fail on its own.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A file that is missing or cannot be opened gives an empty vector, not an error, so the callers'
// comparisons are what notice it.
Bytes readAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// drwgen.py's file for a description given as JSON text.
Bytes drwgen(const std::string& description, const std::string& name = "page")
{
    // Both files are named after `name` in the shared temp directory, so a second call with the
    // same name overwrites them. The bytes are therefore read back before the function returns.
    const fs::path dir = fs::temp_directory_path();
    const fs::path desc = dir / (name + ".json");
    const fs::path out = dir / (name + ".drw");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the child opens the file.
    std::ofstream(desc) << description;
    const auto r = corvane::testkit::runChild({env("CORVANE_PYTHON"), env("DRWGEN"), desc.string(),
                                              "-o", out.string()},
                                             60s);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    // After a failure the function goes on and returns whatever file it finds.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return readAll(out);
}

// The 2 x 2 background takes 2 x 2 x 4 = 16 pixel bytes, which is the length of the hex string. No
// marker is given, and SmallPageReadsEveryField expects version 1 for it.
Bytes small()
{
    return drwgen(R"({
      "background": {"flag": 1, "width": 2, "height": 2, "pixels": "0102037fffffffff0000000010203040"},
      "texts": ["first", "second", "third"],
      "objects": [
        {"type": 100, "rect": [10, 20, 171, 61], "text1": "Freq:", "text2": "DRV-01", "group": 1, "code": 1},
        {"type": 200, "rect": [200, 20, 300, 120], "text1": "Mode:", "group": 1, "code": 9, "inputs": 1, "outputs": 5},
        {"type": 300, "rect": [10, 100, 110, 130], "text1": "Speed", "target": "Speed.drw"}]})",
                  "small");
}

// The small page's description with `extra` members added at its top level.
Bytes smallWith(const std::string& extra)
{
    // The base text ends in a comma, so `extra` must hold at least one complete JSON member and no
    // trailing comma; an empty string would leave invalid JSON.
    return drwgen(R"({
      "background": {"flag": 1, "width": 2, "height": 2, "pixels": "0102037fffffffff0000000010203040"},
      "texts": ["first", "second", "third"],
      "objects": [
        {"type": 100, "rect": [10, 20, 171, 61], "text1": "Freq:", "group": 1, "code": 1},
        {"type": 200, "rect": [200, 20, 300, 120], "text1": "Mode:", "group": 1, "code": 9},
        {"type": 300, "rect": [10, 100, 110, 130], "text1": "Speed", "target": "Speed.drw"}],
      )" + extra + "}",
                  "variant");
}

TEST(DrwFile, ClassTagOfThePageDocument)
{
    // The low byte of the tag is zero, which leaves it free for a version: MarkerTable reads
    // 0xF80BED05 as version 5.
    EXPECT_EQ(classTag(pageClassName), 0xF80BED00u);
    EXPECT_EQ(classTag(""), 0u);
}

TEST(DrwFile, SmallPageReadsEveryField)
{
    const auto r = readPage(small());
    ASSERT_TRUE(r) << r.error.text();
    const DrwPage& p = *r.page;
    EXPECT_EQ(p.versionRead, 1);
    EXPECT_EQ(p.backgroundFlag, 1);
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.pixels, (Bytes{1, 2, 3, 0x7f, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(p.text3, "third");
    ASSERT_EQ(p.objects.size(), 3u);
    const DrwObject& panel = p.objects[1];
    EXPECT_EQ(panel.type, 200);
    EXPECT_EQ(panel.left, 200);
    EXPECT_EQ(panel.bottom, 120);
    EXPECT_EQ(panel.group, 1);
    EXPECT_EQ(panel.code, 9);
    EXPECT_EQ(panel.inputs, 1);
    EXPECT_EQ(panel.outputs, 5);
    // The description gives no spare value, so this 2 comes from drwgen.py's default and shows
    // that the reader takes the field from the file.
    EXPECT_EQ(panel.spare, 2);
    EXPECT_EQ(p.objects[2].text3, "Speed.drw");
}

// The first word: which markers are taken, what they mean for page text 3,
// and that an unmarked file is read from its first byte.
TEST(DrwFile, MarkerTable)
{
    // From version 1 on, page text 3 is read from the file. For version 0 and for an unmarked
    // file, reported as -1, the reader gives text 2 again as text 3. The low byte of a marker is
    // the version, so 0xBACDCDFF gives 255.
    struct Row {
        const char* extra;
        int version;
        const char* text3;
    } rows[] = {
        {R"("marker": "v1")", 1, "third"},
        {R"("marker": "v0")", 0, "second"},
        {R"("marker": "tag")", 1, "third"},
        {R"("raw": {"marker": "0xF80BED05"})", 5, "third"},
        {R"("raw": {"marker": "0xBACDCDFF"})", 255, "third"},
        {R"("marker": "none")", -1, "second"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extra);
        const auto r = readPage(smallWith(row.extra));
        ASSERT_TRUE(r) << r.error.text();
        EXPECT_EQ(r.page->versionRead, row.version);
        EXPECT_EQ(r.page->text2, "second");
        EXPECT_EQ(r.page->text3, row.text3);
        EXPECT_EQ(r.page->backgroundFlag, 1);
        EXPECT_EQ(r.page->objects.size(), 3u);
    }
    // Unmarked, the first word is the flag; a flag of 0xBACDCD07 would be a
    // marker, which is how unmarked files were always read.
    const Bytes unmarked = drwgen(R"({"marker": "none", "background": {"flag": 7}})");
    // The word 7 matches neither marker form, so it has to come back as the flag itself. Had the
    // reader dropped it as an unknown marker, every later field would shift by four bytes.
    const auto u = readPage(unmarked);
    ASSERT_TRUE(u) << u.error.text();
    EXPECT_EQ(u.page->backgroundFlag, 7);
    EXPECT_EQ(u.page->versionRead, -1);

    // The first word takes four bytes, so lengths 0 to 3 end inside it. The empty file is covered
    // by n = 0.
    for (std::size_t n = 0; n < 4; ++n) {
        const Bytes b(n, 0xCD);
        const auto r = readPage(b);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error.kind, DrwError::Kind::EndOfFile) << n;
    }
}

// Page text 1 of each length at the boundaries of the three prefix forms:
// the prefix drwgen wrote, what the reader gives, and that the library's
// writer makes the same bytes.
TEST(DrwFile, StringLengthForms)
{
    // Up to 254 the length is one byte. From 255 it is 0xFF and a 16-bit little-endian length, and
    // after a further 0xFFFF a 32-bit one: 70000 is 0x00011170, stored as 70 11 01 00. 0xFFFE
    // already needs the long form, because FF FE FF is the mark of a UTF-16 string.
    struct Row {
        std::size_t length;
        Bytes prefix;
    } rows[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        const std::string text(row.length, 'q');
        const Bytes file = drwgen(R"({"texts": [")" + text + R"(", "z", "y"]})");
        // Text 1 starts at byte 16, after four 4-byte words: marker, flag, width and height. The
        // size is asserted first because the iterators below would otherwise run past the end of a
        // short file.
        ASSERT_GE(file.size(), 16 + row.prefix.size());
        EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 16 + row.prefix.size()), row.prefix);
        const auto r = readPage(file);
        ASSERT_TRUE(r) << r.error.text();
        EXPECT_EQ(r.page->text1, text);
        EXPECT_EQ(r.page->text2, "z");
        EXPECT_EQ(r.page->text3, "y");
        EXPECT_EQ(writePage(*r.page), file);
    }
}

TEST(DrwFile, Utf16StringsBecomeUtf8)
{
    const Bytes file = drwgen(
        R"({"texts": [{"utf16": "\ud55c\uad6d\uc5b4"}, {"utf16": "a\ud800b"}, {"utf16": "\udc00"}],
            "objects": [{"type": 300, "text1": {"utf16": "\ud83d\ude00"}, "target": {"utf16": ""}}]})");
    // FF FE FF marks a UTF-16 string, 03 counts its units, not its bytes, and 5C D5 is the first
    // unit, U+D55C, low byte first. That makes the six bytes from 16 to 22.
    const Bytes tagged = {0xFF, 0xFE, 0xFF, 0x03, 0x5C, 0xD5};
    EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 22), tagged);
    const auto r = readPage(file);
    ASSERT_TRUE(r) << r.error.text();
    EXPECT_EQ(r.page->text1, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"); // 한국어
    // A lone surrogate becomes U+FFFD, which is EF BF BD in UTF-8. The literal is split because a
    // hex escape takes every hex digit after it, and the letter b is one.
    EXPECT_EQ(r.page->text2, "a\xEF\xBF\xBD"
                             "b");
    EXPECT_EQ(r.page->text3, "\xEF\xBF\xBD");
    // The pair D83D DE00 must be joined into one code point, U+1F600, and give four UTF-8 bytes;
    // converted singly, the halves would give two replacement characters.
    EXPECT_EQ(r.page->objects.at(0).text1, "\xF0\x9F\x98\x80");
    EXPECT_EQ(r.page->objects.at(0).text3, "");
}

// Strings whose length runs past the end: each form, and a UTF-16 length
// whose unit count fits but whose byte count does not.
TEST(DrwFile, StringLengthPastTheEnd)
{
    // Marker 0xBACDCD01 in little-endian order, then flag, width and height of zero. With no
    // pixels, the next byte is the prefix of text 1.
    const Bytes head = {0x01, 0xCD, 0xCD, 0xBA, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // In order: 16 bytes claimed with 3 present, 256 claimed with 1 present, the largest signed
    // and the largest unsigned 32-bit length, two UTF-16 units needing 4 bytes with 3 present, and
    // a prefix that is itself cut short.
    const Bytes tails[] = {
        {0x10, 'a', 'b', 'c'},
        {0xFF, 0x00, 0x01, 'a'},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0xFF, 0xFE, 0xFF, 0x02, 'a', 0, 'b'},
        {0xFF, 0xFE},
    };
    for (const Bytes& tail : tails) {
        Bytes file = head;
        file.insert(file.end(), tail.begin(), tail.end());
        const auto r = readPage(file);
        EXPECT_FALSE(r) << testing::PrintToString(tail);
    }
}

TEST(DrwFile, EveryPrefixOfASmallPageIsRefused)
{
    const Bytes file = small();
    // The whole file has to read first; otherwise the loop would pass for a file that is refused
    // for some other reason.
    ASSERT_TRUE(readPage(file));
    for (std::size_t n = 0; n < file.size(); ++n) {
        const Bytes prefix(file.begin(), file.begin() + n);
        const auto r = readPage(prefix);
        ASSERT_FALSE(r) << n;
        // Cut inside the pixels, the size check refuses it; elsewhere it ends early.
        if (r.error.kind != DrwError::Kind::EndOfFile) {
            // The reader compares the size the header asks for with what the file still holds
            // before it takes pixels, so a cut there is reported as a bad size and not as an early
            // end.
            EXPECT_EQ(r.error.text(), "bad format: page size") << n;
        }
    }
}

// Sizes that cannot be, or that the file cannot hold, are refused before
// anything is allocated (the test runs with a 64 MiB allocation limit).
TEST(DrwFile, PageSizesAreBounded)
{
    // 32768 x 32768 x 4 and 65536 x 16384 x 4 are both 2^32, which wraps to 0 in 32-bit arithmetic
    // and would pass a careless size check. 8193 x 1 needs 32772 bytes and 64 x 64 needs 16384,
    // while the description supplies 16.
    const char* rows[] = {
        R"("raw": {"width": -1})",
        R"("raw": {"height": -2147483648})",
        R"("raw": {"width": 32768, "height": 32768})",
        R"("raw": {"width": 65536, "height": 16384})",
        R"("raw": {"width": 8193, "height": 1})",
        R"("raw": {"width": 64, "height": 64})",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        const auto r = readPage(smallWith(row));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error.text(), "bad format: page size");
    }
    // A zero width is a valid page without pixels, even though the height is 5.
    const auto empty = readPage(smallWith(R"("raw": {"width": 0, "height": 5, "pixels": ""})"));
    ASSERT_TRUE(empty) << empty.error.text();
    EXPECT_TRUE(empty.page->pixels.empty());
}

TEST(DrwFile, ObjectCountsAndUnknownTypes)
{
    // A count of zero or less reads as an empty object list and is no error, even though the
    // description still lists three objects.
    for (const char* count : {"0", "-1", "-2147483648"}) {
        const auto r = readPage(smallWith(std::string(R"("raw": {"count": )") + count + "}"));
        ASSERT_TRUE(r) << count << r.error.text();
        EXPECT_TRUE(r.page->objects.empty()) << count;
    }
    // The count is not checked against a limit: the reader meets the end of the file while taking
    // objects, hence EndOfFile and not a format error.
    const auto huge = readPage(smallWith(R"("raw": {"count": 2147483647})"));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error.kind, DrwError::Kind::EndOfFile);

    // A type that is not one of 100, 200 and 300 keeps its number and its fields, so writing the
    // page again gives the same bytes and nothing is lost.
    const Bytes odd = smallWith(R"("raw": {"objects[1].type": 150})");
    const auto r = readPage(odd);
    ASSERT_TRUE(r) << r.error.text();
    ASSERT_EQ(r.page->objects.size(), 3u);
    EXPECT_EQ(r.page->objects[1].type, 150);
    EXPECT_EQ(r.page->objects[1].text1, "Mode:");
    EXPECT_EQ(writePage(*r.page), odd);
}

TEST(DrwFile, RoundTrip)
{
    const Bytes v1 = small();
    const auto r = readPage(v1);
    ASSERT_TRUE(r);
    EXPECT_EQ(writePage(*r.page), v1);

    for (const char* marker : {R"("marker": "v0")", R"("marker": "none")", R"("marker": "tag")"}) {
        SCOPED_TRACE(marker);
        const auto old = readPage(smallWith(marker));
        ASSERT_TRUE(old);
        // The writer emits the version 1 marker whatever version was read. For the old forms the
        // bytes therefore differ from the input, and the comparison is made on the pages read
        // back.
        const Bytes again = writePage(*old.page);
        EXPECT_EQ(Bytes(again.begin(), again.begin() + 4), (Bytes{0x01, 0xCD, 0xCD, 0xBA}));
        const auto back = readPage(again);
        ASSERT_TRUE(back);
        // Only versionRead may differ. Text 3, which the reader filled from text 2 for the older
        // forms, is now written out and must come back unchanged.
        DrwPage expected = *old.page;
        expected.versionRead = 1;
        EXPECT_EQ(*back.page, expected);
    }
}

TEST(DrwFile, FilesOnDisk)
{
    const fs::path dir = fs::temp_directory_path();
    const auto missing = readPageFile(dir / "nothing.drw");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error.kind, DrwError::Kind::FileMissing);
    // A directory exists but cannot be read as a page, so it must be told apart from a missing
    // file.
    const auto folder = readPageFile(dir);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error.kind, DrwError::Kind::FileUnreadable);

    const Bytes file = small();
    std::ofstream(dir / "small-copy.drw", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const auto r = readPageFile(dir / "small-copy.drw");
    ASSERT_TRUE(r) << r.error.text();
    EXPECT_EQ(r.page->objects.size(), 3u);
}

TEST(DrwFile, NormalisedForm)
{
    const auto r = readPage(small());
    ASSERT_TRUE(r);
    DrwPage p = *r.page;
    // The length is given because the text holds a NUL, at which the plain constructor would stop.
    // The byte 0xFF cannot occur in UTF-8, and the text is expected as hex instead of a quoted
    // string.
    p.text2 = std::string("\xff\x00", 2);
    // Quotes are escaped with a backslash and the newline as \x0a, so a text cannot break the
    // one-line-per-field form.
    p.objects[0].text1 = "say \"hi\"\n";
    const std::string n = normalize(p);
    EXPECT_NE(n.find("version = 1\nbackground = 1\nwidth = 2\nheight = 2\n"
                     "pixels = 16 bytes sha256 "),
              std::string::npos)
        << n;
    EXPECT_NE(n.find("text2 = hex:ff00\n"), std::string::npos) << n;
    EXPECT_NE(n.find("objects[0].text1 = \"say \\\"hi\\\"\\x0a\"\n"), std::string::npos) << n;
    EXPECT_NE(n.find("objects[1].rect = 200 20 300 120\n"), std::string::npos) << n;
    // Known digests: the empty input and one that needs a second padding block.
    EXPECT_EQ(sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The text is 56 bytes long. The padding byte and the 8-byte length bring it to 65, one more
    // than a 64-byte block, so a second block is needed.
    const std::string abc = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size())),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

} // namespace
