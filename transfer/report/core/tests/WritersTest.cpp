/*
 * Checks the report writers by reading back what they produce. The workbook stream is cut into its
 * type, size and body records and measured against the format's limits, the HTML page is searched
 * for escaped text, and a UTF-8 conversion is compared with the UTF-16 expected. The parameterised
 * failure tests run both writers in a fresh folder and then compare the folder's contents, so a
 * left-over temporary or a damaged old file shows up.
 */
#include "BuiltReports.h"
#include "SampleReports.h"

#include "transfer/report/core/TextCodec.h"

#include "corvane/report/HtmlWriter.h"
#include "corvane/report/XlsWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <sys/resource.h>

namespace corvane::report {
namespace {

namespace fs = std::filesystem;

// The body leaves out the four header bytes, so body offset 0 is stream offset + 4.
struct Record {
    std::uint16_t type;
    std::size_t offset;  // of the header in the stream
    std::vector<std::uint8_t> body;
};

// Little-endian: the bytes 09 08 give 0x0809. Nothing is bounds-checked here, so the caller must
// know that at + 1 lies inside the vector.
unsigned u16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | unsigned(b[at + 1]) << 8;
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return u16(b, at) | std::uint32_t(u16(b, at + 2)) << 16;
}

// The records up to the second EOF (globals, then the one sheet), and where
// that EOF ends.
std::vector<Record> records(const std::vector<std::uint8_t>& stream, std::size_t& end)
{
    std::vector<Record> out;
    std::size_t at = 0;
    int eofs = 0;
    while (eofs < 2 && at + 4 <= stream.size()) {
        const unsigned type = u16(stream, at);
        const unsigned size = u16(stream, at + 2);
        // A record whose size runs past the stream ends the walk before it is stored, so end then
        // marks the last whole record and not the end of the data.
        if (at + 4 + size > stream.size())
            break;
        out.push_back({std::uint16_t(type), at,
                       {stream.begin() + long(at + 4), stream.begin() + long(at + 4 + size)}});
        at += 4 + size;
        if (type == 0x000A)
            ++eofs;
    }
    end = at;
    return out;
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> folderNames(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives names in no fixed order; the tests compare against sorted lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The record limits on the 1,000-parameter report and on a sheet of as many
// rows whose texts alternate between one-byte and two-byte characters, so
// that record ends fall inside strings of both kinds.
void checkRecordLimits(const ReportSheet& sheet)
{
    const std::vector<std::uint8_t> stream = XlsWriter::workbookStream(sheet);
    std::size_t end = 0;
    const std::vector<Record> recs = records(stream, end);
    ASSERT_FALSE(recs.empty());

    int continues = 0;
    std::size_t merges = 0, mergeRecords = 0;
    std::size_t sheetAt = 0;
    bool inSst = false;
    // inSst stays set through an unbroken run of CONTINUE records after the string table and drops
    // at the first record of another type, so a CONTINUE that belongs to something else is not
    // counted.
    for (const Record& r : recs) {
        EXPECT_LE(r.body.size(), 8224u) << "record " << std::hex << r.type;
        if (r.type == 0x00FC)
            inSst = true;
        else if (r.type == 0x003C)
            continues += inSst;
        else
            inSst = false;
        if (r.type == 0x00E5) {
            ++mergeRecords;
            EXPECT_LE(u16(r.body, 0), 1026u);
            merges += u16(r.body, 0);
        }
        if (r.type == 0x0085)
            sheetAt = u32(r.body, 0);
    }
    EXPECT_GE(continues, 1);
    EXPECT_GE(mergeRecords, 2u);
    std::size_t wide = 0;
    // A span of one column merges nothing, so only wider ones should appear in the MERGEDCELLS
    // records. Asking for more than 1026 of them makes a second record necessary; with fewer, the
    // checks above could not show that the writer splits the list.
    for (const Span& s : sheet.spans())
        wide += s.columns > 1;
    EXPECT_GT(wide, 1026u);
    EXPECT_EQ(merges, wide);

    // The sheet's offset in BOUNDSHEET points at the worksheet's BOF.
    ASSERT_LT(sheetAt + 8, stream.size());
    EXPECT_EQ(u16(stream, sheetAt), 0x0809u);
    // The record's four header bytes come first, so + 6 is the second 16-bit field of the BOF
    // body, the one that tells a worksheet from the globals.
    EXPECT_EQ(u16(stream, sheetAt + 6), 0x0010u);
    EXPECT_EQ(end, stream.size()) << "a large stream needs no padding";
}

TEST(XlsStreamTest, LargeReportsStayWithinRecordLimits)
{
    samples::BuiltReports built;
    {
        SCOPED_TRACE("1,000 parameters");
        checkRecordLimits(built.report("large"));
    }
    {
        SCOPED_TRACE("mixed texts");
        checkRecordLimits(samples::sampleReport("large"));
    }
}

TEST(XlsStreamTest, SmallStreamIsPaddedWithZeros)
{
    const std::vector<std::uint8_t> stream =
        XlsWriter::workbookStream(samples::sampleReport("header"));
    std::size_t end = 0;
    records(stream, end);
    // A compound file keeps streams shorter than 4096 bytes in a separate mini stream; one of
    // exactly 4096 is stored as an ordinary stream.
    ASSERT_EQ(stream.size(), 4096u);
    // Without this, a stream with no padding would pass the check below, because all_of is true
    // for an empty range.
    ASSERT_LT(end, stream.size());
    EXPECT_TRUE(std::all_of(stream.begin() + long(end), stream.end(), [](auto b) { return b == 0; }));
}

TEST(TextCodecTest, MalformedUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    // The count of replacement characters matters too: the two bytes of the overlong form give
    // two, the three bytes of the surrogate give one. The first literal is split because a hex
    // escape takes every hex digit after it, and b is one.
    const Case cases[] = {
        {"a\xff" "b", u"a\uFFFDb"},
        {"\xc0\xaf", u"\uFFFD\uFFFD"},            // overlong '/'
        {"\xed\xa0\x80", u"\uFFFD"},              // a surrogate
        {"\xea\xb5", u"\uFFFD"},                  // cut off
        {"\xea\xb5\xb4\xeb\xa6\xbc", u"\uAD74\uB9BC"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"\xf4\x90\x80\x80", u"\uFFFD"},  // beyond U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::toUtf16(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(HtmlPageTest, TextsAreEscapedAndValidUtf8)
{
    ReportSheet sheet;
    // The row count is set first; setText then takes the column before the row.
    sheet.reset(3);
    sheet.setText(2, 1, samples::kMarkupName);
    sheet.setText(3, 2, "bad \xff byte");
    const std::string page = HtmlWriter::page(sheet);
    EXPECT_NE(page.find("&lt;b&gt;&quot;x&#39;&amp;"), std::string::npos);
    // Finding the escaped form alone would not notice a raw copy elsewhere in the page.
    EXPECT_EQ(page.find("<b>\"x"), std::string::npos);
    EXPECT_NE(page.find("bad \xef\xbf\xbd byte"), std::string::npos);
    EXPECT_EQ(page.find('\xff'), std::string::npos);
    // Widths keep their decimal point under a decimal-comma locale.
    EXPECT_NE(page.find("width:49.6pt"), std::string::npos);
}

// Each writer, under the name the tests print.
struct Writer {
    const char* name;
    std::function<WriteResult(const ReportSheet&, const std::string&)> write;
};

// Each writer gets a folder of its own name, so the two sets of tests do not disturb each other.
// Clearing it in SetUp as well as in TearDown removes what an aborted run left behind.
class WriteFailureTest : public testing::TestWithParam<Writer> {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        dir = fs::path(tmp ? tmp : "/tmp") / ("writers-" + std::string(GetParam().name));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_P(WriteFailureTest, BadTargetsNameThePathAndLeaveNothing)
{
    std::ofstream(dir / "plain") << "a file, not a folder";
    fs::create_directories(dir / "folder");
    const ReportSheet sheet = samples::sampleReport("drive");
    // The parent is a plain file, the parent does not exist, and the target is itself a folder. In
    // the last case a temporary written beside the target could be created and then fail to take
    // its place; the folder listing below would show it.
    const fs::path targets[] = {dir / "plain" / "r.out", dir / "missing" / "r.out", dir / "folder"};
    for (const fs::path& target : targets) {
        const WriteResult w = GetParam().write(sheet, target.string());
        EXPECT_FALSE(w.ok) << target;
        EXPECT_NE(w.error.find(target.string()), std::string::npos) << w.error;
    }
    EXPECT_EQ(folderNames(dir), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(readFile(dir / "plain"), "a file, not a folder");
}

TEST_P(WriteFailureTest, ReplacesAnExistingFileWhole)
{
    const fs::path target = dir / "r.out";
    std::ofstream(target) << "old";
    const WriteResult w = GetParam().write(samples::sampleReport("drive"), target.string());
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_GT(fs::file_size(target), 1000u);
    EXPECT_EQ(folderNames(dir), std::vector<std::string>{"r.out"});
}

// Writes the large report over an existing file under a file size limit,
// which stands in for a full disk (EFBIG once SIGXFSZ is ignored). Exits 0
// when the write failed with the path in its message.
[[noreturn]] void writeOverTheLimit(const Writer& writer, const fs::path& target)
{
    // This comes before the limit is set: the default action of SIGXFSZ ends the process, and the
    // writer would never get to report its error.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const WriteResult w = writer.write(samples::sampleReport("large"), target.string());
    // The exit code is the only result the parent sees. _Exit leaves at once, without running
    // destructors or exit handlers in the child.
    std::_Exit(!w.ok && w.error.find(target.string()) != std::string::npos ? 0 : 1);
}

TEST_P(WriteFailureTest, FileSizeLimitKeepsTheOldFileAndNoTemporary)
{
    const fs::path target = dir / "r.out";
    std::ofstream(target) << "old";
    // The limit must stay in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program again for the child, which runs SetUp and the
    // lines above once more in the same folder. The file compared below is therefore the "old"
    // that the child wrote before its failed write.
    EXPECT_EXIT(writeOverTheLimit(GetParam(), target), testing::ExitedWithCode(0), "");
    EXPECT_EQ(folderNames(dir), std::vector<std::string>{"r.out"});
    EXPECT_EQ(readFile(target), "old");
}

// The last argument names the instances xls and htm instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Writers, WriteFailureTest,
                         testing::Values(Writer{"xls", &XlsWriter::write},
                                         Writer{"htm", &HtmlWriter::write}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XlsWriteTest, MoreRowsThanTheFormatHoldsIsRefused)
{
    ReportSheet sheet;
    // The sheet itself takes 70,000 rows; the limit of 65,536 belongs to the file format, so the
    // refusal has to come from the writer.
    sheet.reset(70000);
    sheet.setText(2, 1, "first");
    sheet.setText(2, 70000, "last");
    const char* tmp = std::getenv("TMPDIR");
    const fs::path target = fs::path(tmp ? tmp : "/tmp") / "rows.xls";
    const WriteResult w = XlsWriter::write(sheet, target.string());
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.error.find(target.string()), std::string::npos) << w.error;
    EXPECT_NE(w.error.find("65536 rows"), std::string::npos) << w.error;
    EXPECT_FALSE(fs::exists(target));
}

} // namespace
} // namespace corvane::report
