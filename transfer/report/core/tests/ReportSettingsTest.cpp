// The [REPORT] section of hxConfig.ini and the export target rule.
#include "ReportFixtures.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/ini.h"
#include "corvane/report/ReportExport.h"
#include "corvane/report/ReportSettings.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace corvane;
using namespace corvane::report;
namespace fixtures = corvane::report::fixtures;
namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The bytes from "[REPORT]" to the next section (or the end).
std::pair<std::string, std::string> splitReport(const std::string& content)
{
    const std::size_t begin = content.find("[REPORT]");
    if (begin == std::string::npos)
        return {content, {}};
    std::size_t end = content.find("\n[", begin);
    end = end == std::string::npos ? content.size() : end + 1;
    return {content.substr(0, begin) + content.substr(end), content.substr(begin, end - begin)};
}

class ReportSettingsTest : public ::testing::Test {
protected:
    fs::path ini() const { return home.path() / "hxConfig.ini"; }
    testkit::TempProgramFolder home;
    // The fixture communication file as the program writes and users edit
    // it: CRLF, comments, the common section, station sections, and [REPORT]
    // between them, with COMPANY = Old Co and Show Diff=5.
    const std::string kConfig = readBytes(fixtures::configFile());
};

} // namespace

TEST_F(ReportSettingsTest, MissingFileSectionOrKeyReadsEmpty)
{
    EXPECT_EQ(loadReportSettings(ini()), ReportSettings{});
    writeBytes(ini(), "[REPORT]\nCOMPANY=\nShow Diff=abc\n[OTHER]\nUSER=x\n");
    EXPECT_EQ(loadReportSettings(ini()), ReportSettings{});
    EXPECT_EQ(reportSettingsPath(""), fs::path("hxConfig.ini"));
    EXPECT_EQ(reportSettingsPath("/opt/corvane"), fs::path("/opt/corvane/hxConfig.ini"));
}

TEST_F(ReportSettingsTest, LongTextsAreKeptTo127BytesOnACharacterBoundary)
{
    const std::string company(200, 'c');
    std::string korean;
    for (int i = 0; i < 50; ++i)
        korean += "\xed\x95\x9c";  // 한, three bytes
    ASSERT_TRUE(saveReportTexts(ini(), company, korean, "Kim"));
    const ReportSettings s = loadReportSettings(ini());
    EXPECT_EQ(s.company, std::string(127, 'c'));
    EXPECT_EQ(s.department.size(), 126u) << "42 whole characters";
    EXPECT_EQ(s.department, korean.substr(0, 126));
    EXPECT_EQ(s.user, "Kim");
    // What is in the file is the cut text, not only what is read.
    EXPECT_NE(readBytes(ini()).find("COMPANY=" + std::string(127, 'c') + "\n"), std::string::npos);

    // A value of 1,000 bytes put in by hand reads as its first 127.
    writeBytes(ini(), "[REPORT]\nUSER=" + std::string(1000, 'u') + "\n");
    EXPECT_EQ(loadReportSettings(ini()).user, std::string(127, 'u'));
}

TEST_F(ReportSettingsTest, ShowDiffGoesBackAsReadOrAsToggled)
{
    writeBytes(ini(), kConfig);
    ReportSettings s = loadReportSettings(ini());
    EXPECT_EQ(s.company, "Old Co");
    EXPECT_EQ(s.showDiff, 5);

    ASSERT_TRUE(saveShowDiff(ini(), s.showDiff));
    EXPECT_EQ(readBytes(ini()), kConfig) << "5, never toggled, is written back as 5";
    ASSERT_TRUE(saveShowDiff(ini(), 0));
    EXPECT_EQ(loadReportSettings(ini()).showDiff, 0);
    EXPECT_NE(readBytes(ini()).find("Show Diff=0\r\n"), std::string::npos);

    writeBytes(ini(), "[report]\nshow diff = 1\n");
    EXPECT_EQ(loadReportSettings(ini()).showDiff, 1) << "names compare without case";
}

TEST_F(ReportSettingsTest, SavingKeepsEveryByteOutsideTheReportSection)
{
    writeBytes(ini(), kConfig);
    const auto [outside, report] = splitReport(kConfig);
    ASSERT_TRUE(saveReportTexts(ini(), "New Co", "R&D", "Lee"));
    const std::string saved = readBytes(ini());
    EXPECT_EQ(splitReport(saved).first, outside);
    EXPECT_EQ(splitReport(saved).second,
              "[REPORT]\r\n; header texts\r\nCOMPANY=New Co\r\nShow Diff=5\r\n"
              "DEPARTMENT=R&D\r\nUSER=Lee\r\n\r\n");

    // The communication settings' own save keeps [REPORT] as it is.
    connections::CCommConfig config;
    ASSERT_EQ(config.LoadConfig(), 0);
    config.Modify([](connections::CCommConfig::Data& d) {
        d.tcpPollPeriodMs = 250;
        d.setChanged(connections::CCommConfig::TcpSettingsChanged);
    });
    ASSERT_EQ(config.SaveConfig(), 0);
    const std::string after = readBytes(ini());
    EXPECT_NE(after, saved);
    EXPECT_EQ(splitReport(after).second, splitReport(saved).second);
    EXPECT_EQ(loadReportSettings(ini()),
              (ReportSettings{"New Co", "R&D", "Lee", 5}));
}

TEST_F(ReportSettingsTest, FailedWriteLeavesTheFileAsItWas)
{
    // A folder that does not exist: the layer creates no folders.
    const fs::path nowhere = home.path() / "missing" / "hxConfig.ini";
    EXPECT_FALSE(saveReportTexts(nowhere, "a", "b", "c"));
    EXPECT_FALSE(saveShowDiff(nowhere, 1));
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));

    // A file that cannot be replaced (no write bit) stays byte-identical.
    writeBytes(ini(), kConfig);
    fs::permissions(ini(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(saveReportTexts(ini(), "a", "b", "c"));
    EXPECT_EQ(readBytes(ini()), kConfig);
}

TEST(ReportExportTest, TargetFromTheChosenFilterAndName)
{
    struct Case {
        int index;
        const char* chosen;
        ExportTarget want;
    };
    const Case cases[] = {
        {2, "r", {ExportHtm, "r.htm", 2}},
        {1, "r", {ExportXls, "r.xls", 1}},
        // An extension of its own is kept; the filter picks the format.
        {1, "r.txt", {ExportXls, "r.txt", 1}},
        {2, "/data/r.xls", {ExportHtm, "/data/r.xls", 2}},
        // Any other index is the first filter.
        {3, "r", {ExportXls, "r.xls", 1}},
        {0, "r", {ExportXls, "r.xls", 1}},
        {-1, "r.htm", {ExportXls, "r.htm", 1}},
        // Only the file name counts for the extension.
        {2, "/tmp/v1.2/r", {ExportHtm, "/tmp/v1.2/r.htm", 2}},
        {1, "/tmp/v1.2/r.b", {ExportXls, "/tmp/v1.2/r.b", 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.chosen);
        EXPECT_EQ(exportTarget(c.index, c.chosen), c.want);
    }
}
