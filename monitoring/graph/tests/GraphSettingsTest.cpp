// The settings file: defaults, fix-ups, index ranges, the written form (also
// under a comma locale), key order as Python's configparser reads it, and
// folder paths read whole.
#include "corvane/testkit/ChildProcess.h"
#include "corvane/graph/GraphSettings.h"

#include "corvane/ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::graph {
namespace {

namespace fs = std::filesystem;

// Gives a test its own folder and removes it, with everything inside, when the object goes out of
// scope, so tests share no files even when they run side by side.
struct TempFolder {
    fs::path path;
    TempFolder()
    {
        // mkdtemp writes the unique name over the six trailing X's in place, so it needs a
        // writable buffer; that is why the pattern is a std::string of its own.
        std::string pattern = (fs::temp_directory_path() / "graphsettings.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        // With an error code remove_all reports a failure instead of throwing. An exception
        // leaving a destructor would end the whole test program.
        std::error_code error;
        fs::remove_all(path, error);
    }
    fs::path file() const { return path / kGraphSettingsFileName; }
};

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ASSERT_TRUE needs a function returning void, and it leaves just this helper: after a failed
// write the test is marked as failed but goes on with its next line.
void write(const fs::path& file, const char* section, const char* key, const std::string& value)
{
    ASSERT_TRUE(ini::writeString(file, section, key, value));
}

TEST(GraphSettings, MissingFileGivesEveryDefault)
{
    TempFolder t;
    GraphSetup s;
    // Two fields are moved off their defaults first, so the checks below prove that LoadSettings
    // writes the defaults for absent keys and does not just leave the structure as it was.
    s.monitorRun = 7;
    s.channels[2].offsetIndex = 0;
    CGraphSettings(t.file()).LoadSettings(s, t.path.string());
    const GraphSetup d;
    EXPECT_EQ(s.monitorRun, 0);
    EXPECT_EQ(s.timeSpanIndex, 5);
    EXPECT_EQ(s.scanTimeIndex, 3);
    EXPECT_EQ(s.recordTimeIndex, 2);
    EXPECT_EQ(s.graphNumber, 1);
    EXPECT_EQ(s.background, 0u);
    EXPECT_EQ(s.textColour, 16777215u);
    EXPECT_EQ(s.gridColour, 32768u);
    EXPECT_EQ(s.cursorColour, 65535u);
    EXPECT_EQ(s.snapShotFilterIndex, 3);
    EXPECT_EQ(s.autoScale, 1);
    EXPECT_EQ(s.yAxisMin, 0.0);
    EXPECT_EQ(s.yAxisMax, 100.0);
    EXPECT_EQ(s.showLegend, 1);
    EXPECT_EQ(s.showGrid, 1);
    // The second argument of LoadSettings is the folder that stands in for both paths when the
    // file names none.
    EXPECT_EQ(s.recordPath, t.path.string());
    EXPECT_EQ(s.snapShotPath, t.path.string());
    // Colours hold red in the low byte: 11927527 is 0xB5FFE7, so red 0xE7, green 0xFF and blue
    // 0xB5.
    const unsigned colours[] = {11927527, 14614420, 16738815, 14079958};
    for (int n = 0; n < kChannelCount; ++n) {
        const ChannelSetup& c = s.channels[n];
        EXPECT_EQ(c.on, 0);
        EXPECT_EQ(c.id, -1);
        EXPECT_EQ(c.addr, 0);
        EXPECT_EQ(c.addrIndex, -1);
        EXPECT_EQ(c.idName, "");
        EXPECT_EQ(c.offsetIndex, 8);
        EXPECT_EQ(c.divIndex, 5);
        EXPECT_EQ(c.colour, colours[n]);
        EXPECT_EQ(c.widthIndex, 0);
        EXPECT_EQ(c.graphIndex, 0);
    }
}

TEST(GraphSettings, FixUpsAndIndexRanges)
{
    // A value outside its range takes the default, not the nearest end: time span 99 gives 5
    // although 24 is accepted. The same goes for text that is no number, such as graph number "x",
    // which gives 1.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        // A pointer to member lets one loop check a different int field for each row, through
        // s.*c.field.
        int GraphSetup::*field; // null: see check
        int want;
    } cases[] = {
        {"GENERAL_INFO", "Time Span", "99", &GraphSetup::timeSpanIndex, 5},
        {"GENERAL_INFO", "Time Span", "-1", &GraphSetup::timeSpanIndex, 5},
        {"GENERAL_INFO", "Time Span", "24", &GraphSetup::timeSpanIndex, 24},
        {"GENERAL_INFO", "Scan Time", "8", &GraphSetup::scanTimeIndex, 3},
        {"GENERAL_INFO", "Record Time", "19", &GraphSetup::recordTimeIndex, 2},
        {"GENERAL_INFO", "Trigger Channel", "7", &GraphSetup::triggerChannel, 0},
        {"GENERAL_INFO", "SnapShot Filter Index", "0", &GraphSetup::snapShotFilterIndex, 3},
        {"GENERAL_INFO", "SnapShot Filter Index", "7", &GraphSetup::snapShotFilterIndex, 3},
        {"GENERAL_INFO", "SnapShot Filter Index", "2", &GraphSetup::snapShotFilterIndex, 2},
        {"GENERAL_INFO", "Graph Number", "5", &GraphSetup::graphNumber, 1},
        {"GENERAL_INFO", "Graph Number", "x", &GraphSetup::graphNumber, 1},
        {"GENERAL_INFO", "Graph Number", "4", &GraphSetup::graphNumber, 4},
    };
    for (const Case& c : cases) {
        // A new folder for each row means a new file holding a single key, so no row sees the
        // value of the row before it.
        TempFolder t;
        write(t.file(), c.section, c.key, c.value);
        GraphSetup s;
        CGraphSettings(t.file()).LoadSettings(s, t.path.string());
        EXPECT_EQ(s.*c.field, c.want) << c.key << "=" << c.value;
    }

    // The second part checks values that depend on each other: run flags on the channels, a
    // channel's graph on the graph count, and a path on the folder being there.
    TempFolder t;
    write(t.file(), "GENERAL_INFO", "Monitor Run", "1");
    write(t.file(), "GENERAL_INFO", "Record Run", "1");
    write(t.file(), "GENERAL_INFO", "Trigger Run", "1");
    write(t.file(), "GENERAL_INFO", "Graph Watch Mode", "1");
    write(t.file(), "GENERAL_INFO", "Graph Number", "2");
    write(t.file(), "CHANNEL_INFO", "Ch<1>-Div", "40");
    write(t.file(), "CHANNEL_INFO", "Ch<2>-Width", "9");
    write(t.file(), "CHANNEL_INFO", "Ch<3>-Offset", "17");
    // With two graphs the valid indexes are 0 and 1, so channel 0's 2 falls back to 0 and channel
    // 1's 1 is kept.
    write(t.file(), "CHANNEL_INFO", "Ch_Graph<0>-ID", "2");
    write(t.file(), "CHANNEL_INFO", "Ch_Graph<1>-ID", "1");
    write(t.file(), "GENERAL_INFO", "Record Path", (t.path / "gone").string());
    GraphSetup s;
    CGraphSettings(t.file()).LoadSettings(s, "/prog");
    EXPECT_EQ(s.monitorRun, 0) << "no channel on";
    EXPECT_EQ(s.recordRun, 0);
    EXPECT_EQ(s.triggerRun, 0);
    EXPECT_EQ(s.graphWatchMode, 0);
    EXPECT_EQ(s.channels[1].divIndex, 5);
    EXPECT_EQ(s.channels[2].widthIndex, 0);
    EXPECT_EQ(s.channels[3].offsetIndex, 8);
    EXPECT_EQ(s.channels[0].graphIndex, 0) << "not below the graph count";
    EXPECT_EQ(s.channels[1].graphIndex, 1);
    EXPECT_EQ(s.recordPath, "/prog");

    // One channel is now on and the file is otherwise the same. The four flags, just loaded as 0,
    // come back as 1, which shows that the first load left the file's own values alone.
    write(t.file(), "CHANNEL_INFO", "Ch<2>-On", "1");
    CGraphSettings(t.file()).LoadSettings(s, "/prog");
    EXPECT_EQ(s.monitorRun, 1);
    EXPECT_EQ(s.recordRun, 1);
    EXPECT_EQ(s.triggerRun, 1);
    EXPECT_EQ(s.graphWatchMode, 1);
}

TEST(GraphSettings, WrittenFormKeyOrderAndRoundTrip)
{
    TempFolder t;
    fs::path longFolder = t.path;
    // The length comes from nested folders because a single name of 300 characters is more than
    // common file systems take. From a 25-character start, each round adds 61 characters and five
    // rounds give 330.
    while (longFolder.string().size() < 300)
        longFolder /= std::string(60, 'd');
    // The folder has to exist, since loading replaces a missing one by the fallback and the
    // comparison below would then see "/prog".
    fs::create_directories(longFolder);

    GraphSetup s;
    s.monitorRun = 1;
    s.triggerLevel = 12.5;
    s.yAxisMin = -1;
    s.recordPath = longFolder.string();
    s.snapShotPath = longFolder.string();
    // Without a channel on, the stored monitor flag would load as 0 and the last check of the
    // round trip would fail.
    s.channels[0].on = 1;
    // 40000 does not fit a signed 16-bit number, so this catches an address written or read back
    // as -25536.
    s.channels[0].addr = 40000;
    s.channels[0].idName = "TCP_127.0.0.150";
    s.channels[0].addrName = "TCP_CH";
    s.channels[1].idName = std::string(150, 'k');
    ASSERT_TRUE(CGraphSettings(t.file()).SaveSettings(s));

    const std::string text = readAll(t.file());
    EXPECT_NE(text.find("Trigger Level=12.500000"), std::string::npos);
    EXPECT_NE(text.find("YAxis Min=-1.000000"), std::string::npos);
    EXPECT_NE(text.find("Ch<0>-Addr=40000"), std::string::npos);
    EXPECT_NE(text.find("Ch<0>-ID=-1"), std::string::npos);

    GraphSetup back;
    CGraphSettings(t.file()).LoadSettings(back, "/prog");
    EXPECT_EQ(back.recordPath, longFolder.string()) << "a long folder is read whole";
    EXPECT_EQ(back.channels[1].idName, s.channels[1].idName);
    EXPECT_EQ(back.channels[0].addr, 40000);
    EXPECT_EQ(back.triggerLevel, 12.5);
    EXPECT_EQ(back.monitorRun, 1);

    // Python's strict configparser reads the file; the keys stand in the
    // order they are written.
    const fs::path script = t.path / "check.py";
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before Python starts. In the script, strict makes a repeated section or key an error,
    // and the replaced optionxform keeps the case of the keys, which configparser would otherwise
    // turn to lower case.
    std::ofstream(script) << R"(import configparser, sys
p = configparser.ConfigParser(strict=True, interpolation=None)
p.optionxform = str
p.read(sys.argv[1], encoding='utf-8')
g = list(p['GENERAL_INFO'])
want = ['Monitor Run', 'Record Run', 'Trigger Run', 'Graph Watch Mode', 'Time Span', 'Scan Time',
  'Record Time', 'Multi Graph', 'Graph Number', 'Background Color', 'Text Color', 'Grid Color',
  'Corsor Color', 'Trigger Edge', 'Trigger Channel', 'Snap Shot', 'Trigger Level', 'Record Path',
  'SnapShot Path', 'SnapShot Filter Index', 'Auto Scale', 'YAxis Min', 'YAxis Max', 'Show Legend',
  'Show Grid']
assert g == want, g
c = list(p['CHANNEL_INFO'])
fields = ['Ch<%d>-On', 'Ch<%d>-ID', 'Ch<%d>-Addr', 'Ch<%d>-AddrIndex', 'Ch<%d>-IDName',
  'Ch<%d>-AddrName', 'Ch<%d>-Offset', 'Ch<%d>-Div', 'Ch<%d>-Color', 'Ch<%d>-Width', 'Ch_Graph<%d>-ID']
assert c == [f % n for n in range(4) for f in fields], c
assert p['GENERAL_INFO']['Trigger Level'] == '12.500000'
)";
    // A failed assert in the script gives a non-zero exit code, and the captured output then shows
    // the list that differed.
    const testkit::ChildResult r =
        testkit::runChild({"/usr/bin/python3", script.string(), t.file().string()}, std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

} // namespace
} // namespace corvane::graph
