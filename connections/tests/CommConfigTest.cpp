/*
 * Runs CCommConfig against real ini files in a temporary program folder. A typical test writes a
 * file or lets a load create one, checks the result code and the values through Read, changes data
 * through Modify, saves, and compares the file with what it held before. The pending flags link
 * these steps: a save writes the sections whose flag is set, so a change made through Modify needs
 * its flag as well. Files are compared in two ways, as parsed sections for their values and as raw
 * bytes where a section must stay untouched. The tests share one folder on disk, so they depend on
 * the fixture emptying it and cannot run side by side in one process.
 */
#include "ConfigFiles.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/appdir.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <set>

namespace corvane::connections {
namespace {

using namespace test;
using testing::ElementsAre;

// The program folder is worked out once per process, so the whole run shares
// one temporary program folder, and every test starts with it emptied.
class ProgramFolderEnvironment : public testing::Environment {
public:
    // Creates the temporary folder before the first call of programFolder(), whose answer is fixed
    // for the rest of the process. The assertion stops the run if something asked earlier and a
    // different folder was fixed, because the tests would then empty and write that one.
    void SetUp() override
    {
        home_ = std::make_unique<testkit::TempProgramFolder>();
        ASSERT_EQ(appdir::programFolder(), home_->path().string());
    }
    void TearDown() override { home_.reset(); }

    // Static, so that the fixture can get the path without access to the environment object.
    static fs::path home() { return fs::path(appdir::programFolder()); }

private:
    std::unique_ptr<testkit::TempProgramFolder> home_;
};

// The initialiser runs before main, so the environment is registered by the time the tests start.
// googletest takes ownership of the object and deletes it; nothing here may do so.
const auto* const environment =
    testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

// Gives each test an empty program folder and the path of the ini file that LoadConfig uses. SetUp
// does the clearing, so whatever a failed test left behind does not reach the next one.
class CommConfigTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Deletes the entries but keeps the folder itself, because programFolder() goes on
        // returning this same path.
        for (const auto& entry : fs::directory_iterator(home_))
            fs::remove_all(entry.path());
    }

    // The ini file of a normal start.
    fs::path normalIni() const { return home_ / "hxConfig.ini"; }

    // Set when the fixture object is built, which googletest does after the environment's SetUp,
    // so the folder exists by then.
    fs::path home_ = ProgramFolderEnvironment::home();
};

// Builds a record that a test can put straight into the station list. The model name is always
// RK4; a field not set here, such as the monitor ranges, keeps its initial value.
std::unique_ptr<_S_TCP_STN> tcpStation(const char* name, const char* ip, int port)
{
    auto r = std::make_unique<_S_TCP_STN>();
    text::setField(r->stationName, name, text::FieldPolicy::Terminated);
    text::setField(r->stationIp, ip, text::FieldPolicy::Terminated);
    r->sockPort = port;
    text::setField(r->modelName, "RK4", text::FieldPolicy::Terminated);
    return r;
}

// Builds a serial record with only its bus (1 for RTU, 2 for ZP485) and station number filled in,
// which is enough for the number search and the list clearing.
std::unique_ptr<_S_SRL_STN> serialStation(int bus, int number)
{
    auto r = std::make_unique<_S_SRL_STN>();
    r->busType = bus;
    r->stationNo = number;
    return r;
}

// Marks each section as pending, so that the next save has a reason to write everything it is able
// to write. Tests use it to show that a section stays untouched even then.
void setAllFlags(CCommConfig& config)
{
    config.Modify([](CCommConfig::Data& d) {
        for (unsigned char& flag : d.changed)
            flag = 1;
    });
}

// What a fresh file holds, section by section in the order written.
const Sections kFreshFile = {
    {"COMMON_CONFIG", {{"COMM_MODE", "17"}, {"HZ_RPM_MODE", "0"}, {"LANGUAGE", ""}}},
    {"COMM_CONFIG_RTU",
     {{"COMM_PERIOD", "1000"},
      {"COMM_TIME_OUT", "500"},
      {"RETRY_COUNT", "3"},
      {"COM_PORT", ""},
      {"BAUD_RATE", "9600"},
      {"PARITY", "0"},
      {"DATA_BIT", "8"},
      {"STOP_BIT", "0"},
      {"FLOW_CTRL", "0"},
      {"RTS_DLY_BEFORE", "0"},
      {"RTS_DLY_AFTER", "15"}}},
    {"RTU_STATIONS", {{"TOT_COUNT", "0"}}},
    {"COMM_CONFIG_TCP",
     {{"SVR_IP_ADD", "127.0.0.1"},
      {"COMM_PERIOD", "50"},
      {"COMM_TIME_OUT", "500"},
      {"RETRY_COUNT", "2"}}},
    {"TCP_STATIONS", {{"TOT_COUNT", "0"}}},
    {"COMM_CONFIG_Keypad", {{"COMM_TIME_OUT", "500"}, {"RETRY_COUNT", "3"}}},
};

// Both ways of loading must create a missing file with the same contents. The comparison covers
// the whole file, so an extra section, for instance one for ZP485, would fail it too.
TEST_F(CommConfigTest, FreshStartCreatesTheFileWithTheDefaults)
{
    struct Case {
        const char* name;
        std::function<int(CCommConfig&)> load;
        fs::path file;
    };
    // The project folder has to be there first: LoadProjectIni creates the ini file but not its
    // folder, and returns 2 when the folder is missing.
    fs::create_directories(home_ / "proj");
    const Case cases[] = {
        {"normal", [](CCommConfig& c) { return c.LoadConfig(); }, normalIni()},
        {"proxy", [this](CCommConfig& c) { return c.LoadProjectIni((home_ / "proj").string()); },
         home_ / "proj/hxRM700Prj.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCommConfig config;
        // A missing ini file is no failure: the load writes the defaults and returns 0.
        EXPECT_EQ(c.load(config), 0);
        EXPECT_EQ(config.GetIniPath(), c.file.string());
        EXPECT_EQ(configParserRead(c.file), kFreshFile);

        config.Read([](const CCommConfig::Data& d) {
            EXPECT_EQ(d.commMode, 17);
            EXPECT_EQ(text::field(d.tcpServerIp), "127.0.0.1");
            EXPECT_EQ(d.rtuSettings.baudRate, 9600);
            EXPECT_EQ(d.rtuSettings.rtsDelayAfterMs, 15);
            EXPECT_EQ(d.keypadSettings.responseTimeoutMs, 500);
            EXPECT_TRUE(d.tcpStations.empty() && d.rtuStations.empty()
                        && d.zp485Stations.empty());
            // The sections written are no longer pending.
            EXPECT_FALSE(d.isChanged(CCommConfig::CommonChanged));
            // The load that created the file also cleared the flags, so a later save does not
            // write these sections again without a change.
            EXPECT_FALSE(d.isChanged(CCommConfig::TcpListChanged));
            EXPECT_FALSE(d.isChanged(CCommConfig::KeypadSettingsChanged));
        });
        // Nothing pending: a second save leaves the file as it is.
        const std::string bytes = readBytes(c.file);
        EXPECT_EQ(config.SaveConfig(), 0);
        EXPECT_EQ(readBytes(c.file), bytes);
    }
}

// A file that enables ZP485 and carries its settings and stations.
const std::string kZp485File = "[COMMON_CONFIG]\n"
                               "COMM_MODE=273\n"
                               "HZ_RPM_MODE=1\n"
                               "LANGUAGE=English\n"
                               "\n"
                               "[COMM_CONFIG_485]\n"
                               "COMM_PERIOD=200\n"
                               "COM_PORT=COM7\n"
                               "BAUD_RATE=19200\n"
                               "\n"
                               "[485_STATIONS]\n"
                               "TOT_COUNT=2\n"
                               "\n"
                               "[485_Station_0]\n"
                               "Statin_Name=Fan\n"
                               "Statin_No=3\n"
                               "\n"
                               "[485_Station_1]\n"
                               "Statin_No=9\n"
                               "\n"
                               "[COMM_CONFIG_RTU]\n"
                               "COM_PORT=COM1\n";

// The same bytes are loaded once as hxConfig.ini and once as the project ini. Only the project
// load takes the ZP485 part. COMM_MODE shows it as well: 273 is 17 + 256, and the normal load
// keeps 17.
TEST_F(CommConfigTest, Zp485IsReadFromTheProjectIniOnlyAndNeverWritten)
{
    struct Case {
        const char* name;
        bool project;
        int commMode;
        std::vector<int> numbers;
        const char* comPort;
        int baudRate;
    };
    // In the normal case the ZP485 settings stay at an empty port and baud rate 0. They do not get
    // the defaults that the RTU settings get, such as 9600.
    const Case cases[] = {
        {"hxConfig.ini", false, 17, {}, "", 0},
        {"project ini", true, 273, {3, 9}, "COM7", 19200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.project ? home_ / "proj/hxRM700Prj.ini" : normalIni();
        writeBytes(file, kZp485File);
        CCommConfig config;
        EXPECT_EQ(c.project ? config.LoadProjectIni((home_ / "proj").string())
                            : config.LoadConfig(),
                  0);
        config.Read([&](const CCommConfig::Data& d) {
            EXPECT_EQ(d.commMode, c.commMode);
            // Collected in list order, so {3, 9} also proves that 485_Station_0 comes before
            // 485_Station_1.
            std::vector<int> numbers;
            for (const auto& r : d.zp485Stations) {
                EXPECT_EQ(r->busType, 2);
                numbers.push_back(r->stationNo);
            }
            EXPECT_EQ(numbers, c.numbers);
            EXPECT_EQ(text::field(d.zp485Settings.comPort), c.comPort);
            EXPECT_EQ(d.zp485Settings.baudRate, c.baudRate);
            // The file says COMM_PERIOD=200, so a period of 0 shows the section was not read at
            // all. The 0 for the RTS delay shows that the RTU default of 15 was not applied
            // either.
            if (!c.project) {
                EXPECT_EQ(d.zp485Settings.pollPeriodMs, 0);
                EXPECT_EQ(d.zp485Settings.rtsDelayAfterMs, 0);
            }
        });

        // With each flag set the save has every reason to write the 485 sections, yet their bytes
        // must stay the same. The sample leaves out keys such as PARITY, so a rewrite that filled
        // them in would show up.
        setAllFlags(config);
        ASSERT_EQ(config.SaveConfig(), 0);
        const std::string saved = readBytes(file);
        for (const char* section :
             {"COMM_CONFIG_485", "485_STATIONS", "485_Station_0", "485_Station_1"})
            EXPECT_EQ(sectionBytes(saved, section), sectionBytes(kZp485File, section))
                << section;
        // COMM_MODE is written from memory. In hxConfig.ini the 273 therefore becomes 17, while
        // the project ini keeps 273.
        EXPECT_EQ(entry(configParserRead(file), "COMMON_CONFIG", "COMM_MODE"),
                  text::formatInt(c.commMode));
    }
}

// As the Windows program and hand edits leave a file: CRLF, a comment,
// missing keys, a TOT_COUNT below the number of station sections, a station
// without a name, a legacy 8-bit name, lower-case keys, blanks around '=',
// and a section the program does not know.
const std::string kWindowsFile = "; Communication settings\r\n"
                                 "[COMMON_CONFIG]\r\n"
                                 "COMM_MODE = 1\r\n"
                                 "hz_rpm_mode=1\r\n"
                                 "LANGUAGE=Korean\r\n"
                                 "\r\n"
                                 "[COMM_CONFIG_TCP]\r\n"
                                 "SVR_IP_ADD=192.168.0.10\r\n"
                                 "COMM_PERIOD=100\r\n"
                                 "\r\n"
                                 "[COMM_CONFIG_RTU]\r\n"
                                 "COM_PORT=COM3\r\n"
                                 "BAUD_RATE=19200\r\n"
                                 "PARITY=2\r\n"
                                 "\r\n"
                                 "[TCP_STATIONS]\r\n"
                                 "TOT_COUNT=2\r\n"
                                 "\r\n"
                                 "[TCP_Station_0]\r\n"
                                 "Statin_Name=Pump A\r\n"
                                 "Statin_IP=192.168.0.21\r\n"
                                 "SockPort=502\r\n"
                                 "MonParm_1=7\r\n"
                                 "Min_1=-10.5\r\n"
                                 "Max_1=60\r\n"
                                 "Model_Name=RK4\r\n"
                                 "DataFile_Ver=1.02\r\n"
                                 "Code_Ver=2.10\r\n"
                                 "\r\n"
                                 "[TCP_Station_1]\r\n"
                                 "Statin_IP=192.168.0.22\r\n"
                                 "SockPort = 503\r\n"
                                 "\r\n"
                                 "[TCP_Station_2]\r\n"
                                 "Statin_Name=Old drive\r\n"
                                 "Statin_IP=192.168.0.99\r\n"
                                 "\r\n"
                                 "[RTU_STATIONS]\r\n"
                                 "tot_count=1\r\n"
                                 "\r\n"
                                 "[RTU_Station_0]\r\n"
                                 "statin_name=F\xFCller\r\n"
                                 "statin_no = 5\r\n"
                                 "model_name=RK7\r\n"
                                 "\r\n"
                                 "[Printer]\r\n"
                                 "Port=LPT1\r\n";

// Loads a file with mixed spelling and gaps, then changes one port and saves. The first half
// checks which values come from the file and which from defaults, the second that the save touches
// no more than the TCP list's sections.
TEST_F(CommConfigTest, WindowsWrittenFileLoadsAndKeepsItsBytes)
{
    writeBytes(normalIni(), kWindowsFile);
    CCommConfig config;
    ASSERT_EQ(config.LoadConfig(), 0);
    EXPECT_EQ(readBytes(normalIni()), kWindowsFile) << "a file that exists is not saved at load";

    // Read hands back what the callback returns. The values are flattened into label and text
    // pairs, so one comparison covers them all, including the order of the stations. Texts are
    // copied into strings because the result is used after the callback has ended.
    const std::vector<std::pair<std::string, std::string>> values =
        config.Read([](const CCommConfig::Data& d) {
            std::vector<std::pair<std::string, std::string>> v = {
                {"COMM_MODE", text::formatInt(d.commMode)},
                {"HZ_RPM_MODE", text::formatInt(d.hzRpmMode)},
                {"LANGUAGE", std::string(text::field(d.language))},
                {"SVR_IP_ADD", std::string(text::field(d.tcpServerIp))},
                {"TCP period", text::formatInt(d.tcpPollPeriodMs)},
                {"TCP time-out", text::formatInt(d.tcpResponseTimeoutMs)},
                {"TCP retries", text::formatInt(d.tcpRetryCount)},
                {"RTU port", std::string(text::field(d.rtuSettings.comPort))},
                {"RTU baud", text::formatInt(d.rtuSettings.baudRate)},
                {"RTU parity", text::formatInt(d.rtuSettings.parity)},
                {"RTU period", text::formatInt(d.rtuSettings.pollPeriodMs)},
                {"RTU data bits", text::formatInt(d.rtuSettings.dataBits)},
                {"RTU RTS after", text::formatInt(d.rtuSettings.rtsDelayAfterMs)},
                {"keypad time-out", text::formatInt(d.keypadSettings.responseTimeoutMs)},
                {"keypad retries", text::formatInt(d.keypadSettings.retryCount)},
                {"TCP stations", text::formatInt(static_cast<long long>(d.tcpStations.size()))},
                {"RTU stations", text::formatInt(static_cast<long long>(d.rtuStations.size()))},
            };
            // Each station adds the same nine labels, so a missing, extra or swapped station
            // shifts the list and fails the comparison.
            for (const auto& r : d.tcpStations) {
                v.push_back({"TCP name", std::string(text::field(r->stationName))});
                v.push_back({"TCP IP", std::string(text::field(r->stationIp))});
                v.push_back({"TCP port", text::formatInt(r->sockPort)});
                // The keys count from 1 and the arrays from 0: MonParm_1 is monParm[0].
                v.push_back({"MonParm_1", text::formatInt(r->monParm[0])});
                v.push_back({"Min_1", text::formatG(r->monMin[0], 10)});
                v.push_back({"Max_1", text::formatG(r->monMax[0], 10)});
                v.push_back({"model", std::string(text::field(r->modelName))});
                v.push_back({"data file", std::string(text::field(r->dataFileVer))});
                v.push_back({"code", std::string(text::field(r->codeVer))});
            }
            for (const auto& r : d.rtuStations) {
                v.push_back({"RTU bus", text::formatInt(r->busType)});
                v.push_back({"RTU name", std::string(text::field(r->stationName))});
                v.push_back({"RTU number", text::formatInt(r->stationNo)});
                v.push_back({"RTU model", std::string(text::field(r->modelName))});
            }
            return v;
        });
    // Keys missing from a section fall back one by one: COMM_PERIOD=100 is taken for TCP while its
    // time-out becomes 500 and its retries 2. The second TCP station has no name, model or
    // versions and gets its section name, RK4 and 1.00 twice. TOT_COUNT=2 keeps the third station
    // section out of the list, and "SockPort = 503" loads as 503 despite the blanks.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"COMM_MODE", "1"},
        {"HZ_RPM_MODE", "1"},
        {"LANGUAGE", "Korean"},
        {"SVR_IP_ADD", "192.168.0.10"},
        {"TCP period", "100"},
        {"TCP time-out", "500"},
        {"TCP retries", "2"},
        {"RTU port", "COM3"},
        {"RTU baud", "19200"},
        {"RTU parity", "2"},
        {"RTU period", "1000"},
        {"RTU data bits", "8"},
        {"RTU RTS after", "15"},
        {"keypad time-out", "500"},
        {"keypad retries", "3"},
        {"TCP stations", "2"},
        {"RTU stations", "1"},
        {"TCP name", "Pump A"},
        {"TCP IP", "192.168.0.21"},
        {"TCP port", "502"},
        {"MonParm_1", "7"},
        {"Min_1", "-10.5"},
        {"Max_1", "60"},
        {"model", "RK4"},
        {"data file", "1.02"},
        {"code", "2.10"},
        {"TCP name", "TCP_Station_1"},
        {"TCP IP", "192.168.0.22"},
        {"TCP port", "503"},
        {"MonParm_1", "0"},
        {"Min_1", "0"},
        {"Max_1", "0"},
        {"model", "RK4"},
        {"data file", "1.00"},
        {"code", "1.00"},
        {"RTU bus", "1"},
        {"RTU name", "F\xFCller"},
        {"RTU number", "5"},
        {"RTU model", "RK7"},
    };
    EXPECT_EQ(values, expected);

    // Change one TCP record and save: only the TCP list's sections change.
    config.Modify([](CCommConfig::Data& d) {
        (*std::next(d.tcpStations.begin()))->sockPort = 1502;
        // Without this flag the new port would stay in memory only. No other flag is set, which is
        // why the other sections can be expected to keep their exact bytes.
        d.setChanged(CCommConfig::TcpListChanged);
    });
    ASSERT_EQ(config.SaveConfig(), 0);
    const std::string saved = readBytes(normalIni());
    EXPECT_TRUE(saved.starts_with("; Communication settings\r\n[COMMON_CONFIG]\r\n"));
    // TCP_Station_2 is in this group because the list holds two records and the save writes
    // sections 0 and 1. TCP_STATIONS and TCP_Station_0 are left out: they belong to the rewritten
    // list and may gain missing keys.
    for (const char* section : {"COMMON_CONFIG", "COMM_CONFIG_TCP", "COMM_CONFIG_RTU",
                                "TCP_Station_2", "RTU_STATIONS", "RTU_Station_0", "Printer"})
        EXPECT_EQ(sectionBytes(saved, section), sectionBytes(kWindowsFile, section)) << section;
    // Steps through the line feeds and requires a carriage return before each one, so lines added
    // by the save must use the file's own line ending too.
    for (std::size_t i = saved.find('\n'); i != std::string::npos; i = saved.find('\n', i + 1))
        ASSERT_EQ(saved[i - 1], '\r') << "a bare LF at byte " << i;
    // The counterpart of the checks above: the section with the changed port must differ, which
    // proves that the save did write.
    EXPECT_NE(sectionBytes(saved, "TCP_Station_1"), sectionBytes(kWindowsFile, "TCP_Station_1"));

    const Sections read = configParserRead(normalIni());
    std::vector<std::string> names;
    for (const auto& [name, entries] : read)
        names.push_back(name);
    // The order is that of the original file. Sections are updated in place, and no keypad section
    // appears, since its flag was not set.
    EXPECT_THAT(names, ElementsAre("COMMON_CONFIG", "COMM_CONFIG_TCP", "COMM_CONFIG_RTU",
                                   "TCP_STATIONS", "TCP_Station_0", "TCP_Station_1",
                                   "TCP_Station_2", "RTU_STATIONS", "RTU_Station_0", "Printer"));
    EXPECT_EQ(entry(read, "TCP_Station_1", "SockPort"), "1502");
    // The name given at load for want of a Statin_Name key has now become a real entry in the
    // file.
    EXPECT_EQ(entry(read, "TCP_Station_1", "Statin_Name"), "TCP_Station_1");
    EXPECT_EQ(entry(read, "TCP_Station_0", "Min_1"), "-10.5");
    // The count follows the list in memory, not the number of station sections, so it stays 2
    // beside three sections.
    EXPECT_EQ(entry(read, "TCP_STATIONS", "TOT_COUNT"), "2");
    EXPECT_EQ(entry(read, "TCP_Station_2", "Statin_Name"), "Old drive");
    // The key keeps its lower-case spelling, and the 8-bit character is still the single byte FC,
    // not converted to another encoding.
    EXPECT_EQ(entry(read, "RTU_Station_0", "statin_name"), "F\xFCller");
}

// Stations are stored by position, so a deletion moves the rest up. A, B, C fill sections 0, 1, 2;
// without A, B goes to 0 and C to 1, and the count drops to 2. Section 2 is not deleted and still
// holds C, but a load stops at the count and does not see it.
TEST_F(CommConfigTest, DeletedStationLeavesTheLastSectionStale)
{
    const fs::path file = home_ / "proj/hxRM700Prj.ini";
    fs::create_directories(file.parent_path());
    {
        // The inner block ends this object before the file is loaded again, so the second part can
        // only know what was saved.
        CCommConfig config;
        ASSERT_EQ(config.LoadProjectIni((home_ / "proj").string()), 0);
        // Stations added at run time go to the head of the list.
        config.Modify([](CCommConfig::Data& d) {
            // Added back to front: each push_front goes ahead of the previous one, which leaves
            // the list as A, B, C.
            d.tcpStations.push_front(tcpStation("C", "10.0.0.3", 502));
            d.tcpStations.push_front(tcpStation("B", "10.0.0.2", 502));
            d.tcpStations.push_front(tcpStation("A", "10.0.0.1", 502));
            d.setChanged(CCommConfig::TcpListChanged);
        });
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    const std::string before = readBytes(file);

    CCommConfig config;
    ASSERT_EQ(config.LoadProjectIni((home_ / "proj").string()), 0);
    config.Modify([](CCommConfig::Data& d) {
        // A failed ASSERT leaves only this callback, not the test. That is enough to keep front()
        // and pop_front() away from an empty list.
        ASSERT_EQ(d.tcpStations.size(), 3u);
        EXPECT_EQ(text::field(d.tcpStations.front()->stationName), "A");
        d.tcpStations.pop_front();
        d.setChanged(CCommConfig::TcpListChanged);
    });
    ASSERT_EQ(config.SaveConfig(), 0);

    const Sections read = configParserRead(file);
    EXPECT_EQ(entry(read, "TCP_STATIONS", "TOT_COUNT"), "2");
    EXPECT_EQ(entry(read, "TCP_Station_0", "Statin_Name"), "B");
    EXPECT_EQ(entry(read, "TCP_Station_1", "Statin_IP"), "10.0.0.3");
    EXPECT_EQ(sectionBytes(readBytes(file), "TCP_Station_2"),
              sectionBytes(before, "TCP_Station_2"));
    EXPECT_EQ(entry(read, "TCP_Station_2", "Statin_Name"), "C");
    // findSection gives a pointer that is null when the section is missing, so it is checked
    // before the loop dereferences it.
    const Entries* station = findSection(read, "TCP_Station_0");
    ASSERT_NE(station, nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *station)
        keys.push_back(key);
    // Fixes the exact set and order of keys in a newly written TCP station section. The spellings,
    // "Statin_Name" included, are part of the file format: changing one would leave existing files
    // with keys the loader no longer finds.
    EXPECT_THAT(keys, ElementsAre("Statin_Name", "Statin_IP", "SockPort", "MonParm_1",
                                  "MonMinMaxConfig_1", "Min_1", "Max_1", "MonParm_2",
                                  "MonMinMaxConfig_2", "Min_2", "Max_2", "MonParm_3",
                                  "MonMinMaxConfig_3", "Min_3", "Max_3", "MonParm_4",
                                  "MonMinMaxConfig_4", "Min_4", "Max_4", "Model_Name",
                                  "DataFile_Ver", "Code_Ver", "ApplicationUse",
                                  "ApplicationName"));

    CCommConfig reloaded;
    // Passes the ini file itself instead of its folder; LoadProjectIni accepts both. The result of
    // 2 stations confirms that the left-over third section is not read back.
    ASSERT_EQ(reloaded.LoadProjectIni(file.string()), 0);
    EXPECT_EQ(reloaded.Read([](const CCommConfig::Data& d) { return d.tcpStations.size(); }), 2u);
}

// Covers how LoadProjectIni tells a folder from an ini file, and that it makes no folder of its
// own. Result 1 stands for a blank argument and 2 for a folder that does not exist.
TEST_F(CommConfigTest, ProjectFolderArgumentChoosesTheIniFile)
{
    fs::create_directories(home_ / "p");
    fs::create_directories(home_ / "p.v2");
    fs::create_directories(home_ / "j.smith" / "line1");
    struct Case {
        std::string arg;
        int result;
        std::string iniPath; // empty: no ini file in use
        bool created;
    };
    const std::string h = home_.string();
    // "p.v2" has a dot in its last component but is an existing folder, so the file name is
    // appended to it. "p/proj.ini" is used as the file itself. For a missing folder such as "q"
    // the path is still worked out and reported, though no file is created there.
    const Case cases[] = {
        {"", 1, "", false},
        {"   ", 1, "", false},
        {h + "/p", 0, h + "/p/hxRM700Prj.ini", true},
        {h + "/p.v2", 0, h + "/p.v2/hxRM700Prj.ini", true},
        {h + "/p/proj.ini", 0, h + "/p/proj.ini", true},
        {h + "/q", 2, h + "/q/hxRM700Prj.ini", false},
        // A '.' in a parent folder: only the last component counts.
        {h + "/j.smith/line1", 0, h + "/j.smith/line1/hxRM700Prj.ini", true},
        {h + "/j.smith/line2", 2, h + "/j.smith/line2/hxRM700Prj.ini", false},
        {h + "/x.y/line3", 2, h + "/x.y/line3/hxRM700Prj.ini", false},
        {h + "/j.smith/line1/proj.ini", 0, h + "/j.smith/line1/proj.ini", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("argument \"" + c.arg + "\"");
        CCommConfig config;
        EXPECT_EQ(config.LoadProjectIni(c.arg), c.result);
        EXPECT_EQ(config.GetIniPath(), c.iniPath);
        // The defaults are in place after a refused load too, so a caller can use the object
        // whatever the result was.
        EXPECT_EQ(config.Read([](const CCommConfig::Data& d) { return d.commMode; }), 17);
        if (!c.iniPath.empty()) {
            EXPECT_EQ(fs::is_regular_file(c.iniPath), c.created);
        }
        // Makes a change so that the save has something to write. It must then return the same
        // code as the load: 1 without a path, 2 while the folder is missing.
        config.SetLanguage("English");
        EXPECT_EQ(config.SaveConfig(), c.result);
        // Several cases use the folders p and j.smith/line1. Removing the created file keeps them
        // independent and leaves only folders for the listing at the end.
        if (c.created)
            fs::remove(c.iniPath);
    }
    EXPECT_FALSE(fs::exists(home_ / "q"));
    // These two are where the file would land if an empty folder name were joined to the file
    // name: in the root directory or in the current one.
    EXPECT_FALSE(fs::exists("/hxRM700Prj.ini"));
    EXPECT_FALSE(fs::exists("hxRM700Prj.ini"));
    std::set<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(home_))
        left.insert(fs::relative(e.path(), home_).string());
    EXPECT_EQ(left, (std::set<std::string>{"p", "p.v2", "j.smith", "j.smith/line1"}))
        << "a missing project folder is never made into a file";
}

// Bad values are limited or replaced in memory; the load still returns 0 and the file is left as
// it was.
TEST_F(CommConfigTest, DamagedValuesAreBounded)
{
    const std::string longName(300, 'N');
    struct Case {
        const char* name;
        std::string file;
        std::function<void(const CCommConfig::Data&)> check;
    };
    // A negative count gives an empty list even though a station section exists. COMM_MODE=abc
    // gives 0 and not the default 17, because the default is for a key that is missing, not for
    // one that holds no number.
    const Case cases[] = {
        {"negative TOT_COUNT", "[TCP_STATIONS]\nTOT_COUNT=-5\n[TCP_Station_0]\nStatin_IP=1.2.3.4\n",
         [](const CCommConfig::Data& d) { EXPECT_TRUE(d.tcpStations.empty()); }},
        {"huge TOT_COUNT", "[RTU_STATIONS]\nTOT_COUNT=2147483647\n[RTU_Station_0]\nStatin_No=4\n",
         [](const CCommConfig::Data& d) {
             // The count of 2147483647 is cut to 255 records, with indices 0 to 254, so the last
             // one gets the name RTU_Station_254.
             ASSERT_EQ(d.rtuStations.size(), 255u);
             EXPECT_EQ(d.rtuStations.front()->stationNo, 4);
             // Indices without a section still get the defaults.
             EXPECT_EQ(text::field(d.rtuStations.back()->stationName), "RTU_Station_254");
             EXPECT_EQ(text::field(d.rtuStations.back()->modelName), "RK4");
             // A station without a section gets number 0; no free number is made up for it.
             EXPECT_EQ(d.rtuStations.back()->stationNo, 0);
         }},
        {"COMM_MODE=abc", "[COMMON_CONFIG]\nCOMM_MODE=abc\n",
         [](const CCommConfig::Data& d) { EXPECT_EQ(d.commMode, 0); }},
        {"300-byte name",
         "[TCP_STATIONS]\nTOT_COUNT=1\n[TCP_Station_0]\nStatin_Name=" + longName + "\n",
         [&](const CCommConfig::Data& d) {
             ASSERT_EQ(d.tcpStations.size(), 1u);
             // Of the 300 characters the first 127 are kept.
             EXPECT_EQ(text::field(d.tcpStations.front()->stationName), longName.substr(0, 127));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(normalIni(), c.file);
        CCommConfig config;
        EXPECT_EQ(config.LoadConfig(), 0);
        config.Read(c.check);
        EXPECT_EQ(readBytes(normalIni()), c.file);
    }
}

// An ini path that exists but cannot be read must not be treated like a missing file. Otherwise
// the load would put a file of defaults in its place and the user's settings would be lost.
TEST_F(CommConfigTest, UnreadableIniIsNeverReplaced)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    std::vector<Case> cases = {
        {"directory", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
    };
    // Root can read a file whatever its permission bits say, so this case would not fail as
    // intended and is left out there.
    if (::geteuid() != 0) {
        cases.push_back({"no read permission", [](const fs::path& p) {
                             writeBytes(p, "[COMMON_CONFIG]\nCOMM_MODE=1\n");
                             // The file stays writable. A save could therefore succeed as far as
                             // the system is concerned, and only the refusal in CCommConfig keeps
                             // the contents.
                             fs::permissions(p, fs::perms::owner_write);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(normalIni());
        const fs::file_status before = fs::status(normalIni());
        // The size is taken for a regular file only, since file_size has no portable meaning for a
        // directory.
        const auto size = fs::is_regular_file(before) ? fs::file_size(normalIni()) : 0;

        CCommConfig config;
        EXPECT_EQ(config.LoadConfig(), 2);
        EXPECT_EQ(config.Read([](const CCommConfig::Data& d) { return d.commMode; }), 17);
        // With everything pending, a result of 2 means the save refused to write, not that there
        // was nothing to do.
        setAllFlags(config);
        EXPECT_EQ(config.SaveConfig(), 2);

        const fs::file_status after = fs::status(normalIni());
        EXPECT_EQ(after.type(), before.type());
        // Had a new file been moved over the old one, its permissions would most likely differ, so
        // this catches a replacement that the type check misses.
        EXPECT_EQ(after.permissions(), before.permissions());
        if (fs::is_regular_file(after)) {
            // The test cannot read the file either, so it compares the size in place of the bytes.
            EXPECT_EQ(fs::file_size(normalIni()), size);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 1)
            << "no temporary file is left";
        fs::permissions(normalIni(), fs::perms::owner_all);
        // Clears the path so that the next case can put its own obstacle there.
        fs::remove_all(normalIni());
    }
}

// A save that fails must leave the old file whole and keep the flags, so that simply saving again
// writes the changes. Each case breaks the save in its own way and then undoes the damage.
TEST_F(CommConfigTest, FailedSaveKeepsTheFileAndThePendingChanges)
{
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> repair;
    };
    const fs::path folder = home_ / "proj";
    const fs::path away = home_ / "away";
    const Case cases[] = {
        {"file size limit",
         [] {
             // Exceeding the file size limit raises SIGXFSZ, which ends the process by default.
             // With the signal ignored, the write returns an error that the code under test can
             // handle.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             // Lowers the soft limit only; the hard limit stays, so it can be raised again without
             // special rights. The old file has 40 bytes, so a new version cannot fit into 16.
             limit.rlim_cur = 16;
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             ::setrlimit(RLIMIT_FSIZE, &limit);
             // Given back after the limit has been raised, so that no write in between can end the
             // process.
             std::signal(SIGXFSZ, SIG_DFL);
         }},
        {"folder moved away", [&] { fs::rename(folder, away); },
         [&] { fs::rename(away, folder); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "hxRM700Prj.ini";
        writeBytes(file, "; kept\n[COMMON_CONFIG]\nLANGUAGE=English\n");
        const std::string old = readBytes(file);

        CCommConfig config;
        ASSERT_EQ(config.LoadProjectIni(folder.string()), 0);
        // Leaves changes in two sections, the common one and the TCP list, so the checks show that
        // both flags survive the failure.
        config.SetLanguage("German");
        config.Modify([](CCommConfig::Data& d) {
            d.tcpStations.push_front(tcpStation("New", "10.1.1.1", 502));
            d.setChanged(CCommConfig::TcpListChanged);
        });

        // The result is stored and the repair made before anything is checked. The size limit
        // holds for the whole process, test reports included, and the moved folder must be back
        // before the file can be read.
        c.breakIt();
        const int failed = config.SaveConfig();
        c.repair();
        EXPECT_EQ(failed, 2);
        // Byte equality rules out a partly written file, which truncating the old one and writing
        // over it would have left.
        EXPECT_EQ(readBytes(file), old);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << "no temporary file is left";
        config.Read([](const CCommConfig::Data& d) {
            EXPECT_TRUE(d.isChanged(CCommConfig::CommonChanged));
            EXPECT_TRUE(d.isChanged(CCommConfig::TcpListChanged));
        });

        // Nothing is changed or flagged again before this second save, so the new language and
        // station can only come from the changes kept in memory.
        EXPECT_EQ(config.SaveConfig(), 0);
        const Sections read = configParserRead(file);
        EXPECT_EQ(entry(read, "COMMON_CONFIG", "LANGUAGE"), "German");
        EXPECT_EQ(entry(read, "TCP_STATIONS", "TOT_COUNT"), "1");
        EXPECT_EQ(entry(read, "TCP_Station_0", "Statin_IP"), "10.1.1.1");
        fs::remove_all(folder);
    }
}

// The search returns the lowest number from 1 up that no station on the bus uses. {1, 2, 4} gives
// 3, {2, 3} gives 1, and {4, 3, 2, 1} gives 5, so the list need not be sorted. With 1 to 255 taken
// it gives 256, so a caller has to check the upper bound itself.
TEST_F(CommConfigTest, FreeStationNumber)
{
    struct Case {
        int bus;
        std::vector<int> numbers; // on buses 1 and 2 alike
        int expected;
    };
    std::vector<int> all;
    for (int n = 1; n <= 255; ++n)
        all.push_back(n);
    const Case cases[] = {
        {1, {1, 2, 4}, 3}, {2, {1, 2, 4}, 3}, {1, {2, 3}, 1}, {1, {4, 3, 2, 1}, 5},
        {1, all, 256},     {1, {}, 1},        {0, {1, 2}, 1}, {3, {1, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bus " + text::formatInt(c.bus));
        CCommConfig config;
        config.Modify([&](CCommConfig::Data& d) {
            // Both lists get the numbers, so the result 1 for buses 0 and 3 does not come from
            // empty lists: with {1, 2} in use, a search of either one would give 3.
            for (int n : c.numbers) {
                d.rtuStations.push_back(serialStation(1, n));
                d.zp485Stations.push_back(serialStation(2, n));
            }
        });
        EXPECT_EQ(config.GetFreeStationNo(c.bus), c.expected);
    }
}

// Works in memory only, without loading a file. It checks the result codes and that clearing one
// list leaves the others alone.
TEST_F(CommConfigTest, ClearStationList)
{
    CCommConfig config;
    config.Modify([](CCommConfig::Data& d) {
        d.tcpStations.push_front(tcpStation("A", "10.0.0.1", 502));
        d.rtuStations.push_front(serialStation(1, 1));
        d.rtuStations.push_front(serialStation(1, 2));
    });
    // Bus 3 does not exist and bus 2 has no stations, and both give 1. A caller cannot tell the
    // two apart by the result.
    EXPECT_EQ(config.ClearStationList(3), 1);
    EXPECT_EQ(config.ClearStationList(2), 1) << "an empty list";
    EXPECT_EQ(config.ClearStationList(1), 0);
    config.Read([](const CCommConfig::Data& d) {
        EXPECT_TRUE(d.rtuStations.empty());
        // The Modify call above sets no flag, so this one comes from ClearStationList. It makes
        // the next save write the emptied list.
        EXPECT_TRUE(d.isChanged(CCommConfig::RtuListChanged));
        EXPECT_EQ(d.tcpStations.size(), 1u);
        // The TCP list gained a station without a flag, which shows that Modify does not set one
        // by itself.
        EXPECT_FALSE(d.isChanged(CCommConfig::TcpListChanged));
    });
}

} // namespace
} // namespace corvane::connections
