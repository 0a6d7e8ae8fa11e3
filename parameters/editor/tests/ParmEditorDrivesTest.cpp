// The grid editor on drives simulated by drivesim, through the real driver
// libraries: Modbus TCP on 127.0.0.31 and Modbus RTU on a pseudo-terminal
// (COM5 through CORVANE_COM5). The drive runs the SEQ sample model (model
// code 6, address base 0x1000, 4 poles on both motors) with one parameter
// added, BAS code 5, so that a link can point at (2, 5). Driver settings:
// time-out 200 ms, 2 attempts.
#include "EditorTestSupport.h"
#include "StationFixture.h"

#include "corvane/drivesim/Simulator.h"
#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <modbus/modbus.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

namespace corvane::parmeditor::testing {
namespace {

using namespace std::chrono_literals;
using connections::BusRtu;
using connections::BusTcp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

constexpr int kSeqCode = 6;
const char *const kTcpIp = "127.0.0.31";
constexpr int kRtuSlave = 4;

// Program addresses of SEQ parameters: 0x1000 + group x 256 + code.
constexpr int address(int group, int code) { return 0x1000 + group * 256 + code; }
// Group numbers as address() takes them: DRV code 2 gives 0x1000 + 1 x 256 + 2 = 0x1102, or 4354.
constexpr int kDrv = 1;  // DRV
constexpr int kBas = 2;  // BAS
constexpr int kUss = 12; // USS
// Registers hold the value without its decimal point: 6000 here means 60.00 Hz, while 200 in the
// acceleration time below means 20.0 s.
constexpr int kCmdFrequency = 1; // 2 decimals, motor-1 speed
constexpr int kAccTime = 2;      // 1 decimal, 0 ... 6000.0 s
constexpr int kVoidPara = 99;    // read-only

class DrivesTest : public connections::testing::ProgramFixture {
protected:
    DrivesTest()
        : ProgramFixture(false)
    {
        // The owner member has already made the application in its own constructor, so this
        // returns that same one.
        app();
        services.UseLanguage(&englishTexts());
        // The sample model is extended before either use below. The data file the program reads
        // and the image the simulated drive runs on come from the same description, so both know
        // BAS code 5.
        nlohmann::json seq;
        std::ifstream(testkit::folderFromEnv("CORVANE_SOURCE_DIR") / "tools/models/SEQ.json") >> seq;
        for (auto &group : seq["groups"]) {
            if (group["code"] == "BAS")
                group["params"].push_back({{"code", 5}, {"name", "Jog Step"}, {"default", 0},
                                           {"max", 100}, {"min", 0}, {"display", 1},
                                           {"decimals", 0}, {"unit", ""}, {"attribute", 0}});
        }
        const auto desc = home_.write("seq.json", seq.dump());
        mkinv({desc.string(), "-o", (home_.path() / "DataFile/SEQ/SEQ_1_00.inv").string()});
        image_ = drivesim::loadStationImage(desc);
        // The name matches the folder and the file prefix of the data file written above.
        services.SetModelName(kSeqCode, "SEQ");
        registry.SetQuiet(true);
        ::setenv("CORVANE_COM5", (home_.path() / "COM5").c_str(), 1);
    }

    ~DrivesTest() override
    {
        // ExitDrivers runs only if connect() got as far as InitDrivers. The destructor body comes
        // before the members are destroyed, so the simulated drive still exists while the drivers
        // close.
        if (started_)
            config.ExitDrivers();
    }

    // Runs the build tool that makes the data file. The last argument must be the output path,
    // because its folder is created from it. ASSERT_EQ needs a function returning void, which a
    // constructor is not; a failure here returns only from this method, and googletest then skips
    // the test body.
    void mkinv(std::vector<std::string> args)
    {
        std::filesystem::create_directories(std::filesystem::path(args.back()).parent_path());
        const testkit::ChildResult r = testkit::runBuildTool("mkinv", std::move(args), 60s);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    // A connected drive on the bus; the owner edits it.
    drivesim::Station &connect(int bus)
    {
        // The drive has to exist before the station is added: the TCP record takes its port from
        // drive_->port().
        if (bus == BusTcp)
            drive_ = &sim_.addTcp(kTcpIp, 0, image_);
        else
            drive_ = &sim_.addRtuSlave(sim_.addRtuLink(home_.path() / "COM5"), kRtuSlave, image_);
        config.InitDrivers();
        // Set before anything below is checked, so the destructor shuts the drivers down even when
        // adding the station fails.
        started_ = true;
        int result;
        if (bus == BusTcp) {
            auto record = connections::testing::tcpRecord(kTcpIp, drive_->port());
            result = config.AddStation(BusTcp, record);
            key_ = "TCP_" + std::string(kTcpIp);
        } else {
            auto record = connections::testing::serialRecord(BusRtu, kRtuSlave);
            result = config.AddStation(BusRtu, record);
            key_ = connections::serialStationKey(BusRtu, kRtuSlave);
        }
        EXPECT_EQ(result, 0);
        // The key must be the one the station was registered under, which the next check confirms.
        // The editor asks the owner for this context at every load, read and write, so connect()
        // has to come before open().
        owner.station = parm::MakeStationContext(key_, bus, &registry);
        EXPECT_TRUE(owner.station.IsRegistered());
        return *drive_;
    }

    // The editor on a new row of the group.
    CParmEditor &open(const char *group, int code)
    {
        // The owner's grid starts with one row, so the first call edits row 1, the row number the
        // tests expect in owner.texts. OnInitDialog loads the parameter without a modal loop and
        // reads the drive when the table has no value, so a test sets its registers first. A
        // second call destroys the previous editor and the reference to it.
        owner.grid.SetRow(owner.addRow(group, code));
        editor_ = std::make_unique<CParmEditor>(EditorOnline, owner);
        editor_->OnInitDialog();
        return *editor_;
    }

    std::vector<drivesim::Request> writes() const
    {
        // Function 6 is Modbus Write Single Register.
        std::vector<drivesim::Request> out;
        for (const auto &r : drive_->requests())
            if (r.function == 6)
                out.push_back(r);
        return out;
    }

    std::vector<drivesim::Request> readsOf(int program) const
    {
        // Function 3 is Modbus Read Holding Registers. Only requests that start exactly at the
        // address count.
        std::vector<drivesim::Request> out;
        for (const auto &r : drive_->requests())
            if (r.function == 3 && r.address == program)
                out.push_back(r);
        return out;
    }

    // The register as another Modbus client reads it.
    int readWithLibmodbus(int program) const
    {
        // A separate TCP connection that bypasses the program's driver libraries, so the result
        // does not depend on the code under test. It works only after connect(BusTcp). The checks
        // are EXPECT because ASSERT cannot be used in a function that returns a value.
        modbus_t *ctx = modbus_new_tcp(kTcpIp, drive_->port());
        EXPECT_NE(ctx, nullptr);
        EXPECT_EQ(modbus_connect(ctx), 0);
        uint16_t value = 0;
        const int n = modbus_read_registers(ctx, program, 1, &value);
        modbus_close(ctx);
        modbus_free(ctx);
        EXPECT_EQ(n, 1);
        return value;
    }

    S_PARM_VALUE entry(int group, int code) const
    {
        // A missing entry comes back as -1, -1, so a comparison fails instead of dereferencing
        // null.
        S_PARM_VALUE *e = owner.station.values.Entry(group, code);
        return e ? *e : S_PARM_VALUE{-1, -1};
    }

    // Members are destroyed in reverse order: the editor goes before the owner it refers to, and
    // the simulator outlives both.
    drivesim::StationImage image_;
    drivesim::Simulator sim_;
    drivesim::Station *drive_ = nullptr;
    std::string key_;
    bool started_ = false;
    TestOwner owner;
    std::unique_ptr<CParmEditor> editor_;
};

TEST_F(DrivesTest, WriteReachesTheDriveTheRowAndTheTable)
{
    drivesim::Station &drive = connect(BusTcp);
    drive.set(address(kDrv, kAccTime), 200);
    CParmEditor &e = open("DRV", kAccTime);
    EXPECT_THAT(owner.texts, ElementsAre(Pair(1, QString("20.0"))));

    // One decimal: 12.3 is sent, and stored in the table, as 123.
    e.ValueEdit()->SetValue(12.3);
    QTest::keyClick(e.ValueEdit(), Qt::Key_Return);
    EXPECT_EQ(e.StatusText(), "Write Completed");
    EXPECT_EQ(readWithLibmodbus(address(kDrv, kAccTime)), 123);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].value, 123);
    EXPECT_THAT(owner.texts.back(), Pair(1, QString("12.3")));
    EXPECT_EQ(entry(kDrv, kAccTime).nAddr, address(kDrv, kAccTime));
    EXPECT_EQ(entry(kDrv, kAccTime).nValue, 123);
}

TEST_F(DrivesTest, OutOfRangeSendsNothing)
{
    connect(BusTcp);
    CParmEditor &e = open("DRV", kAccTime);
    testkit::ScriptedPrompt prompts;
    prompts.expectMessage("Max:6000.0\nMin:0.0\nPut a value between range", PromptAnswer::Ok);
    // One step above the maximum: 60001 against 60000 in register units.
    e.ValueEdit()->SetValue(6000.1);
    e.OnWrite();
    EXPECT_EQ(prompts.prompts().size(), 1u);
    EXPECT_THAT(writes(), IsEmpty());
}

// What the drive answers to a write, and the status the editor shows.
struct WriteFault {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    int bus;
    const char *fault;
    const char *status;
    // A cut reply comes after the drive has taken the value.
    bool driveTookIt = false;
};

class WriteFaults : public DrivesTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaults, FailedWriteLeavesTableAndRowUnchanged)
{
    const WriteFault c = GetParam();
    drivesim::Station &drive = connect(c.bus);
    drive.set(address(kDrv, kAccTime), 200);
    CParmEditor &e = open("DRV", kAccTime);
    // Makes sure the first read filled the table; otherwise the unchanged value checked below
    // would prove nothing.
    ASSERT_EQ(entry(kDrv, kAccTime).nValue, 200);
    const auto textsBefore = owner.texts;

    // Builds a rule such as "exception 3 at 4354 on write", limited to this register and to
    // writes.
    drive.addFault(std::string(c.fault) + " at " + std::to_string(address(kDrv, kAccTime))
                   + " on write");
    e.ValueEdit()->SetValue(50.0);
    e.OnWrite();
    EXPECT_EQ(e.StatusText(), c.status);
    // 50.0 is 500 in the register. After a cut reply the drive holds 500 while the table and the
    // row keep 200, since the editor saw a failure.
    EXPECT_EQ(drive.get(address(kDrv, kAccTime)), c.driveTookIt ? 500 : 200);
    EXPECT_EQ(entry(kDrv, kAccTime).nValue, 200);
    EXPECT_EQ(owner.texts, textsBefore);
    EXPECT_EQ(owner.grid.TextMatrix(1, 3), "20.0");

    // The drive answers again: the next write goes through.
    drive.clearFaults();
    // The edit still holds 50.0 after the failure, so no new entry is needed.
    e.OnWrite();
    EXPECT_EQ(e.StatusText(), "Write Completed");
    EXPECT_EQ(drive.get(address(kDrv, kAccTime)), 500);
}

// Time-out, illegal value and not permitted have texts of their own; other driver status codes
// appear as bare numbers, here 11 and 1.
INSTANTIATE_TEST_SUITE_P(
    Editor, WriteFaults,
    ::testing::Values(
        WriteFault{"TcpIllegalValue", BusTcp, "exception 3", "Write Failed : Illegal Data Value"},
        WriteFault{"TcpNotPermitted", BusTcp, "exception 20", "Write Failed : Write Not Permitted"},
        WriteFault{"TcpSilence", BusTcp, "silence", "Write Failed : Time-out"},
        WriteFault{"TcpIllegalAddress", BusTcp, "exception 2", "Write Failed : 11"},
        WriteFault{"TcpShortReply", BusTcp, "short", "Write Failed : 1", true},
        WriteFault{"RtuIllegalValue", BusRtu, "exception 3", "Write Failed : Illegal Data Value"},
        WriteFault{"RtuSilence", BusRtu, "silence", "Write Failed : Time-out"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DrivesTest, RtuWriteReachesTheDrive)
{
    drivesim::Station &drive = connect(BusRtu);
    CParmEditor &e = open("DRV", kAccTime);
    e.ValueEdit()->SetValue(7.5);
    e.OnWrite();
    EXPECT_EQ(e.StatusText(), "Write Completed");
    EXPECT_EQ(drive.get(address(kDrv, kAccTime)), 75);
    EXPECT_EQ(entry(kDrv, kAccTime).nValue, 75);
}

TEST_F(DrivesTest, RpmModeShowsRpmAndSendsHz)
{
    drivesim::Station &drive = connect(BusTcp);
    drive.set(address(kDrv, kCmdFrequency), 6000);
    owner.rpmMode = 1;
    CParmEditor &e = open("DRV", kCmdFrequency);
    EXPECT_EQ(e.UnitText(), "rpm");
    // rpm = 120 x Hz / poles: 120 x 60.00 / 4 = 1800.
    EXPECT_DOUBLE_EQ(e.ValueEdit()->GetValue(), 1800);
    EXPECT_THAT(owner.texts, ElementsAre(Pair(1, QString("1800"))));
    EXPECT_EQ(e.MaxText(), "12000"); // 400.00 Hz with 4 poles

    e.ValueEdit()->SetValue(900);
    e.OnWrite();
    // 900 rpm x 4 / 120 = 30.00 Hz, sent as 3000. The row shows rpm, but the drive and the table
    // keep Hz.
    EXPECT_EQ(drive.get(address(kDrv, kCmdFrequency)), 3000);
    EXPECT_THAT(owner.texts.back(), Pair(1, QString("900")));
    EXPECT_EQ(entry(kDrv, kCmdFrequency).nValue, 3000);
}

TEST_F(DrivesTest, ReadOnlyParameterIsNeverWritten)
{
    connect(BusTcp);
    CParmEditor &e = open("DRV", kVoidPara);
    EXPECT_FALSE(e.WriteButton()->isEnabled());
    // Enter on any child of the dialog means Write, even on the Close button, so three ways of
    // writing are tried against the disabled button.
    QTest::keyClick(e.ValueEdit(), Qt::Key_Return);
    QTest::keyClick(e.CloseButton(), Qt::Key_Enter);
    e.OnWrite();
    EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(DrivesTest, UpAndDownReadOnlyRowsWithoutAValue)
{
    drivesim::Station &drive = connect(BusTcp);
    owner.addRow("DRV", kCmdFrequency);
    owner.addRow("DRV", kAccTime);
    owner.addRow("DRV", 3);
    owner.grid.SetRow(1);
    parm::StoreParmValue(owner.station, kDrv, kAccTime, 100, true); // already known
    // Built here rather than with open(), which would append a fourth parameter row and leave Down
    // enabled on row 3.
    CParmEditor e(EditorOnline, owner);
    e.OnInitDialog();
    e.OnDown();
    e.OnDown();
    EXPECT_FALSE(e.DownButton()->isEnabled());
    e.OnUp();
    e.OnUp();
    EXPECT_FALSE(e.UpButton()->isEnabled());
    // The first visit stores the value in the table, so passing the row again on the way up causes
    // no second read.
    EXPECT_EQ(readsOf(address(kDrv, kCmdFrequency)).size(), 1u);
    EXPECT_THAT(readsOf(address(kDrv, kAccTime)), IsEmpty());
    EXPECT_EQ(readsOf(address(kDrv, 3)).size(), 1u);
    (void)drive;
}

TEST_F(DrivesTest, LinkParameterListsFollowTheAddress)
{
    drivesim::Station &drive = connect(BusTcp);
    // The link's value is itself an address: 0x1000 + 2 x 256 + 5 = 0x1205, which the lists split
    // back into group 2 and code 5.
    drive.set(address(kUss, 1), address(kBas, 5));
    CParmEditor &e = open("USS", 1);
    ASSERT_TRUE(e.IsLink());
    // The dialog is never shown, so isVisible would be false; isVisibleTo tells whether the
    // control would appear with it.
    EXPECT_TRUE(e.LinkGroupList()->isVisibleTo(&e));
    EXPECT_TRUE(e.ValueEdit()->isVisibleTo(&e));
    EXPECT_EQ(e.LinkGroupList()->currentData().toInt(), kBas);
    EXPECT_EQ(e.LinkGroupList()->currentText(), "BAS");
    EXPECT_EQ(e.LinkCodeList()->currentData().toInt(), 5);
    EXPECT_EQ(e.LinkCodeList()->currentText(), "[5]Jog Step");
    // The maker-only group is not offered.
    EXPECT_EQ(e.LinkGroupList()->findText("MAK"), -1);

    // Items are found by the parameter code they carry, not by position. Code 11 puts 0x120B in
    // the edit.
    e.LinkCodeList()->setCurrentIndex(e.LinkCodeList()->findData(11));
    EXPECT_EQ(e.ValueEdit()->GetValue(), address(kBas, 11));

    // Another group: its first parameter's address.
    e.LinkGroupList()->setCurrentIndex(e.LinkGroupList()->findData(kDrv));
    EXPECT_EQ(e.LinkCodeList()->currentData().toInt(), kCmdFrequency);
    EXPECT_EQ(e.ValueEdit()->GetValue(), address(kDrv, kCmdFrequency));

    // Sends the address now in the edit, 0x1101 for DRV code 1.
    e.OnWrite();
    EXPECT_EQ(drive.get(address(kUss, 1)), address(kDrv, kCmdFrequency));
}

} // namespace
} // namespace corvane::parmeditor::testing
