// The report's sources in the program's own stores: a drive of the station
// registry served by drivesim (RK4 1.03 on 127.0.0.137) and read into its
// table as the online view reads it, a user group of the user-group store on
// that drive, and .hxp files of the parameter-file store (model B and the
// generated 1,000-parameter model).
#include "FakeServices.h"
#include "ReportFixtures.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/DriverTable.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parameters/ParmUserStore.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/report/ReportBuilder.h"
#include "corvane/report/ReportProgramSources.h"
#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace corvane;
using namespace corvane::report;
namespace fs = std::filesystem;
namespace fx = corvane::report::fixtures;

namespace {

constexpr const char* kHost = "127.0.0.137";
// Serves as station name, registry key and answer of currentKey, so a test can expect this one
// text wherever the report asks for the station.
const std::string kKey = std::string("TCP_") + kHost;

// The process's program folder: RK4 from the staged data files, the test
// models written by mkinv. The data-file reader takes it once.
class ProgramFolder : public ::testing::Environment {
public:
    // googletest runs this before the first test, so the files of all three models are in place
    // before a data file is read. A model written later, from a fixture, could be missed by a
    // reader that takes the folder once.
    void SetUp() override
    {
        home_ = std::make_unique<testkit::TempProgramFolder>();
        home_->link("DataFile/RK4");
        fx::writeDataFile(home_->path(), "RPB");
        fx::writeSyntheticDataFile(home_->path());
    }
    void TearDown() override { home_.reset(); }
    static fs::path path() { return home_->path(); }

private:
    static inline std::unique_ptr<testkit::TempProgramFolder> home_;
};

// googletest owns and deletes the environment. The variable exists for its initialiser, which
// registers the environment before main runs the tests.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ProgramFolder);

// Starts at row 8 because rows 1 to 7 hold the report header, which has framed cells of its own
// that would spoil the counts.
int count(const ReportSheet& sheet, auto pred)
{
    int n = 0;
    for (int r = 8; r <= sheet.rowCount(); ++r)
        if (pred(r))
            ++n;
    return n;
}

// Parameter rows: framed, not a heading.
bool parameterRow(const ReportSheet& sheet, int r)
{
    return sheet.cell(2, r).framed && sheet.cell(2, r).back != kLabelGreen;
}

// Texts come back as their own keys, so expected strings do not depend on a language file. The
// sources() of each fixture adds the lookups for its stores to this base.
ReportSources textSources()
{
    ReportSources s;
    s.text = [](std::string_view, std::string_view key) { return std::string(key); };
    s.currentKey = [] { return kKey; };
    return s;
}

// Runs a simulated drive and registers it as a station, so that values travel the real path: drive
// register, bus request, parameter table, report. A test sets registers first, then calls readAll,
// then refreshes a builder; the report shows what the table holds, not what the drive holds at
// that moment.
class DriveSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.SetModelName(11, "RK4");
        mt = connections::linkedDriverTable(parm::BusTcp);
        ASSERT_EQ(mt->DLLInit(), 0);
        S_CHANNEL channel{};
        text::setField(channel.channelName, "TCP_CH", text::FieldPolicy::Terminated);
        channel.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
        channel.pollPeriodMs = 50;
        channel.responseTimeoutMs = 500;
        channel.retryCount = 2;
        text::setField(channel.serverAddress, "127.0.0.1", text::FieldPolicy::Terminated);
        mt->SaveChannelInfo("TCP_CH", channel);

        const fs::path model = testkit::folderFromEnv("CORVANE_SOURCE_DIR") / "tools" /
                               "models" / "RK4.json";
        // The drive must be up before the station is saved below, since the station record takes
        // its TCP port from drive->port().
        drive = &sim.addTcp(kHost, 0, drivesim::loadStationImage(model, "1.03"));

        S_STATION s{};
        text::setField(s.channelName, "TCP_CH", text::FieldPolicy::Terminated);
        text::setField(s.stationName, kKey, text::FieldPolicy::Terminated);
        s.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
        text::setField(s.address, kHost, text::FieldPolicy::Terminated);
        s.tcpPort = drive->port();
        ASSERT_EQ(mt->SaveStation("TCP_CH", s), 0);
        ASSERT_EQ(registry.AddStation("TCP_CH", kKey, "RK4", "1.02", "1.03"), 0);
        // The context is resolved from the registry by key, so it can only be made after
        // AddStation. The helpers below take the parameter list, bus type and addresses from it.
        station = parm::MakeStationContext(kKey, 0, &registry);
        ASSERT_TRUE(station.IsRegistered());
    }

    // Undoes SetUp from the registry down to the simulator, which stops last so that the driver
    // shuts down while its drive is still there. googletest calls this even when an assertion in
    // SetUp failed.
    void TearDown() override
    {
        registry.RemoveAll();
        mt->DLLExit();
        sim.stop();
    }

    // Two shown parameters whose default can be raised by one, in different
    // groups: their drive registers are set away from the default.
    void changeTwoRegisters()
    {
        // Must run before readAll, which copies the registers into the table. The inner break
        // leaves a group after its first match, which is what puts the two parameters in different
        // groups.
        const S_PARA_SPEC* spec = station.paraSpec;
        for (int g = 0; g < spec->nGroup && changed.size() < 2; ++g) {
            const S_GROUP_INFO& group = spec->pGroup[g];
            // The 0x8000 bit marks a maker-only group or parameter. The report does not list
            // those, so a change there would never show up as a blue row.
            if (group.nAttr & 0x8000)
                continue;
            for (int i = 0; i < group.nParam; ++i) {
                const S_PARA_INFO& p = group.pParam[i];
                // The raised value must stay within the maximum and below 0x8000, so that a 16-bit
                // register gives the same number read as signed or unsigned. A default of 100
                // becomes 101, while 0x7FFF is passed over because it would become 0x8000.
                if ((p.nAttr & 0x8000) == 0 && p.nDisplay == 1 && p.nDefault >= 0 &&
                    p.nDefault + 1 <= p.nMax && p.nDefault + 1 < 0x8000) {
                    // The address is worked out from the group index and the parameter's code, not
                    // from its position i in the group; codes may have gaps.
                    drive->set(std::uint16_t(parm::GetParmAddress(station, g, p.nCode)),
                               p.nDefault + 1);
                    changed.push_back(std::string(text::field(p.szName)));
                    break;
                }
            }
        }
        ASSERT_EQ(changed.size(), 2u);
    }

    // Every parameter read into the drive's table, as the online view reads
    // one row: a request per parameter, the value stored when it answered.
    void readAll()
    {
        // Maker-only groups are read too, although the report leaves them out. A failed read stops
        // the helper with the group and code in the message.
        const S_PARA_SPEC* spec = station.paraSpec;
        for (int g = 0; g < spec->nGroup; ++g) {
            for (int i = 0; i < spec->pGroup[g].nParam; ++i) {
                const int code = spec->pGroup[g].pParam[i].nCode;
                S_POINT_VAL v{};
                text::setField(v.channelName, station.channelName, text::FieldPolicy::Terminated);
                text::setField(v.stationName, station.key, text::FieldPolicy::Terminated);
                v.registerAddress = parm::GetParmAddress(station, g, code);
                v.dataType = 1;
                // Preset to failed, so that a request which returns 0 without filling in the point
                // is still caught by the check on v.error.
                v.error = 1;
                const int rc = connections::dispatch::GetValue(station.busType, 1, &v);
                ASSERT_TRUE(rc == 0 && v.error == 0) << g << "." << code;
                ASSERT_EQ(parm::StoreParmValue(station, g, code, v.value, true), 0);
            }
        }
    }

    // Both lookups go to the stores at the time they are called, not when the sources are made.
    // That is why a builder made earlier notices that the registry was emptied.
    ReportSources sources()
    {
        ReportSources s = textSources();
        s.drive = [this](const std::string& key) { return driveSource(registry, key); };
        s.userGroups = [this] { return userGroupEntries(users); };
        return s;
    }

    connections::testing::FakeServices services;
    const connections::DriverTable* mt = nullptr;
    drivesim::Simulator sim;
    drivesim::Station* drive = nullptr;
    // Declared before users, whose callback reads it, so it is also destroyed after users.
    connections::CParmOnlineMap registry;
    parm::StationContext station;
    // The store asks this callback who a station is. An unregistered key gives nullopt; a
    // registered one gives the identity of the fixture's single drive, with the model code 11 that
    // SetUp announced to the services.
    parameters::CParmUserStore users{
        [this](const std::string& key) -> std::optional<parameters::CParmUserStore::StationIdentity> {
            if (!registry.Lookup(key))
                return std::nullopt;
            return parameters::CParmUserStore::StationIdentity{11, 0x102, 103, "RK4", "1.02", "1.03"};
        }};
    // Names of the parameters moved off their default, compared later with column 3 of the blue
    // rows.
    std::vector<std::string> changed;
};

} // namespace

// Builds the expected names from the parameter list and compares them with the blue rows, then
// uses the same list for the Show Diff report, which has to keep exactly those rows.
TEST_F(DriveSourceTest, DriveReportShowsTheReadValuesAndTheChangedOnesInBlue)
{
    changeTwoRegisters();
    readAll();
    ReportBuilder builder(sources());
    builder.kind = KindOnline;
    builder.stationKey = kKey;
    builder.groupText = "ALL";
    ReportSheet sheet;
    builder.Refresh(sheet);

    EXPECT_EQ(sheet.cell(3, 4).text, "RK4");
    EXPECT_EQ(sheet.cell(8, 4).text, "1.03");
    const int rows = count(sheet, [&](int r) { return parameterRow(sheet, r); });
    EXPECT_GT(rows, 20);
    EXPECT_EQ(count(sheet, [&](int r) { return parameterRow(sheet, r) && sheet.cell(6, r).text.empty(); }), 0)
        << "every row was read";
    // Blue: the two changed registers, and every signed 16-bit parameter
    // with a negative default, whose register reads back as its unsigned
    // 16-bit pattern: the comparison is on raw numbers, the texts agree.
    std::vector<std::string> expected = changed;
    const S_PARA_SPEC* spec = station.paraSpec;
    for (int g = 0; g < spec->nGroup; ++g) {
        for (int i = 0; i < spec->pGroup[g].nParam; ++i) {
            const S_PARA_INFO& p = spec->pGroup[g].pParam[i];
            // A default of -1 shows the effect: the register reads back as 65535, which differs
            // from -1 as a raw number and turns the row blue, while both columns print the same
            // text.
            if (((spec->pGroup[g].nAttr | p.nAttr) & 0x8000) == 0 && p.nDisplay == 0 &&
                p.nDefault < 0)
                expected.push_back(std::string(text::field(p.szName)));
        }
    }
    std::vector<std::string> blue;
    for (int r = 8; r <= sheet.rowCount(); ++r) {
        if (sheet.cell(2, r).fore != kDiffBlue)
            continue;
        blue.push_back(sheet.cell(3, r).text);
        // A blue row that was not changed on purpose must be such a negative default, so its value
        // and default texts have to be equal.
        if (std::find(changed.begin(), changed.end(), blue.back()) == changed.end()) {
            EXPECT_EQ(sheet.cell(6, r).text, sheet.cell(8, r).text) << blue.back();
        }
    }
    // The changed names come first in expected and the report lists by group, so both lists are
    // sorted. Comparing whole vectors also catches a name that is listed twice.
    std::sort(expected.begin(), expected.end());
    std::sort(blue.begin(), blue.end());
    EXPECT_EQ(blue, expected);
    EXPECT_GT(expected.size(), changed.size()) << "the model has such a parameter";

    // Show Diff leaves those rows alone.
    builder.showDiff = 1;
    builder.Refresh(sheet);
    std::vector<std::string> listed;
    for (int r = 8; r <= sheet.rowCount(); ++r)
        if (parameterRow(sheet, r))
            listed.push_back(sheet.cell(3, r).text);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    // The drive removed: the header only, with the model texts of before.
    registry.RemoveAll();
    // The same sheet is refreshed again, so the seven rows also prove that the parameter rows of
    // the previous report are gone.
    builder.Refresh(sheet);
    EXPECT_EQ(sheet.rowCount(), 7);
    EXPECT_FALSE(builder.sourceReady);
    EXPECT_EQ(sheet.cell(3, 4).text, "RK4");
}

TEST_F(DriveSourceTest, UserGroupOfTheDriveFromTheUserGroupStore)
{
    changeTwoRegisters();
    readAll();
    ASSERT_EQ(users.AddNewGroup(kKey), 0);
    ASSERT_EQ(users.Groups().size(), 1u);
    // The store names a new group itself, so the name is taken from the record rather than
    // assumed.
    const std::string name = users.Groups().front()->displayName;
    // The first parameter of the first two groups that are not maker-only,
    // and an index beyond the groups.
    const S_PARA_SPEC* spec = station.paraSpec;
    std::vector<int> shown;
    for (int g = 0; g < spec->nGroup && shown.size() < 2; ++g) {
        if ((spec->pGroup[g].nAttr & 0x8000) == 0 && spec->pGroup[g].nParam > 0 &&
            (spec->pGroup[g].pParam[0].nAttr & 0x8000) == 0)
            shown.push_back(g);
    }
    ASSERT_EQ(shown.size(), 2u);
    const S_GROUP_INFO& g0 = spec->pGroup[shown[0]];
    const S_GROUP_INFO& g1 = spec->pGroup[shown[1]];
    // An entry packs group and code as group * 100 + code, so code 14 of group 2 is 214. Groups
    // count from 0, which makes nGroup * 100 + 1 point to the group just past the last one.
    ASSERT_EQ(users.AddParameters(kKey, name,
                                  {shown[0] * 100 + g0.pParam[0].nCode,
                                   shown[1] * 100 + g1.pParam[0].nCode, spec->nGroup * 100 + 1}),
              0);

    ReportBuilder builder(sources());
    builder.kind = KindUserGroup;
    builder.stationKey = kKey;
    builder.userGroupName = name;
    ReportSheet sheet;
    builder.Refresh(sheet);
    ASSERT_TRUE(builder.sourceReady);
    // Seven header rows, three entries and five more make 15. The skipped entry still counts and
    // keeps its place: title in row 8, headings in row 9, entries in rows 10 to 12, with row 12
    // left blank.
    EXPECT_EQ(sheet.rowCount(), 7 + 3 + 5);
    EXPECT_EQ(sheet.cell(2, 8).text, "[ UserGroup : " + name + " ]");
    EXPECT_EQ(sheet.cell(2, 10).text, std::string(text::fieldTrimmed(g0.szName)));
    EXPECT_EQ(sheet.cell(4, 10).text, std::string(text::field(g0.pParam[0].szName)));
    EXPECT_EQ(sheet.cell(2, 11).text, std::string(text::fieldTrimmed(g1.szName)));
    EXPECT_FALSE(sheet.cell(7, 10).text.empty());
    EXPECT_FALSE(sheet.rowHasCells(12)) << "the index beyond the groups is skipped";

    // Another station's group of that name is not this one.
    builder.stationKey = "TCP_127.0.0.138";
    builder.Refresh(sheet);
    EXPECT_EQ(sheet.rowCount(), 7);
}

// Takes parameter files through the store's full cycle of new, save, close and open, so the report
// reads values that have been through the file on disk.
class FileSourceTest : public ::testing::Test {
protected:
    // A new file of the model, its values changed by `edit`, saved as
    // `name`, closed and opened again: the record the store now holds.
    std::string saveAndReopen(const std::string& model, const std::string& name,
                              const std::function<void(parameters::CParmFileInfo&)>& edit)
    {
        // A new file has no path yet and is listed under a key that starts with "NewFile_" and the
        // model, so the record is found by that prefix. The shared pointer keeps it alive while it
        // is edited and saved.
        EXPECT_EQ(store.NewFile(model, "1.00", "1.00"), 0);
        std::shared_ptr<parameters::CParmFileInfo> record;
        for (const auto& [key, r] : store.OpenFiles())
            if (key.starts_with("NewFile_" + model))
                record = r;
        // ASSERT_TRUE needs a function returning void, so the check is an EXPECT followed by a
        // return of its own. The empty path then goes back to the test.
        EXPECT_TRUE(record);
        if (!record)
            return {};
        edit(*record);
        const std::string path = (fs::temp_directory_path() / name).string();
        EXPECT_EQ(store.SaveFile(record.get(), path, true), 0);
        EXPECT_EQ(store.CloseFile(path), 0);
        EXPECT_EQ(store.OpenFile(path, false), 0);
        return path;
    }

    ReportSources sources()
    {
        ReportSources s = textSources();
        // The path is looked up in the store at each call, so a file closed between two refreshes
        // is gone from the second report.
        s.openFile = [this](const std::string& path) { return openFileSource(store, path); };
        return s;
    }

    connections::testing::FakeServices services;
    parameters::CParmFileStore store{
        [this](int code, const std::string& name) { services.SetModelName(code, name); }};
};

TEST_F(FileSourceTest, OpenParameterFileGivesItsValuesAndDataFileVersion)
{
    const std::string path = saveAndReopen("RPB", "b.hxp", [](parameters::CParmFileInfo& f) {
        f.values[5].nValue = 321;  // Gain P
    });
    ReportBuilder builder(sources());
    builder.kind = KindFile;
    builder.filePath = path;
    builder.groupText = "CTL";
    ReportSheet sheet;
    builder.Refresh(sheet);
    ASSERT_TRUE(builder.sourceReady);
    EXPECT_EQ(sheet.rowCount(), 22);
    EXPECT_EQ(sheet.cell(3, 4).text, "RPB");
    EXPECT_EQ(sheet.cell(8, 4).text, "1.00");
    EXPECT_EQ(sheet.cell(3, 5).text, kKey) << "the node name is the current key";
    // The title takes row 8 and the headings row 9, so the four earlier parameters fill rows 10 to
    // 13.
    const int row = 14;  // CTL 5, after four shown rows
    EXPECT_EQ(sheet.cell(3, row).text, "Gain P");
    EXPECT_EQ(sheet.cell(6, row).text, "321");
    EXPECT_EQ(sheet.cell(2, row).fore, kDiffBlue);
    EXPECT_EQ(count(sheet, [&](int r) { return sheet.cell(2, r).fore == kDiffBlue; }), 1);

    // Closed: the header only.
    ASSERT_EQ(store.CloseFile(path), 0);
    // The values are gone with the record, but the builder keeps the version text it read while
    // the file was open.
    builder.Refresh(sheet);
    EXPECT_EQ(sheet.rowCount(), 7);
    EXPECT_EQ(sheet.cell(8, 4).text, "1.00");
}

TEST_F(FileSourceTest, ThousandParameterFile)
{
    // The empty edit leaves the parameters at their defaults, so no row may turn blue and Show
    // Diff has to drop them all.
    const std::string path = saveAndReopen("SYN", "syn.hxp", [](parameters::CParmFileInfo&) {});
    ReportBuilder builder(sources());
    builder.kind = KindFile;
    builder.filePath = path;
    builder.groupText = "ALL";
    ReportSheet sheet;
    builder.Refresh(sheet);
    ASSERT_TRUE(builder.sourceReady);
    // Four rows beside the parameters for each of ten groups, seven for the header and one at the
    // end make 1,048. Show Diff takes away the 1,000 parameter rows below and leaves 48.
    EXPECT_EQ(sheet.rowCount(), 7 + 1000 + 4 * 10 + 1);
    EXPECT_EQ(count(sheet, [&](int r) { return parameterRow(sheet, r); }), 1000);
    EXPECT_EQ(count(sheet, [&](int r) { return sheet.cell(2, r).fore == kDiffBlue; }), 0);
    builder.showDiff = 1;
    builder.Refresh(sheet);
    EXPECT_EQ(sheet.rowCount(), 7 + 40 + 1);
}
