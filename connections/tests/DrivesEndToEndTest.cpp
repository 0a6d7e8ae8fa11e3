// Connecting drives simulated by drivesim through the real driver libraries:
// Modbus TCP on 127.0.0.11 (and .12 to .18), Modbus RTU and ZP485 on pseudo-terminals (COM5
// and COM6 through CORVANE_COMn). The drives run a test model made with
// mkinv from the RK4 sample: model code 11, code version 1.20, data-file
// version 1.23 (0xE0B = 120, 0x303 = 0x0123). Short driver settings:
// time-out 200 ms, 2 attempts.
#include "Eventually.h"
#include "StationFixture.h"

#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/appdir.h"
#include "corvane/ini.h"
#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace corvane::connections::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Model code that the constructor maps to the name "TM6". The simulated drives answer 11 at 0x300
// instead, so a station configured as TM6 counts as an exchanged drive.
constexpr int kTm6Code = 9;
const char* const kTcpIp = "127.0.0.11";
// Key under which the registry and the driver records know the drive at kTcpIp. key() returns it
// for BusTcp, so the address in it has to follow kTcpIp.
const std::string kTcpKey = "TCP_127.0.0.11";
// RecordsThatNameNoDriveAreNeverConnected configures station number 259, which is 256 + 3. Only
// while this slave is 3 would a number cut down to one byte reach it and show in its request log.
constexpr int kRtuSlave = 3;
// SeveralDrivesOnThreeBusesArePolledTogether writes this number into its ini as the literal
// Statin_No=7, so change both together.
constexpr int kZpSlave = 7;

// Fixture with one simulated drive per bus, all built from the same image. The constructor only
// prepares files and drives; a test loads or adds its configuration and calls start() when it
// wants the libraries up. The destructor body runs before the members are destroyed, so the
// libraries shut down while the simulator still exists.
class DrivesEndToEnd : public ProgramFixture {
protected:
    DrivesEndToEnd() : ProgramFixture(false)
    {
        // The model files, as the program folder of a user would hold them.
        const auto models = testkit::folderFromEnv("CORVANE_SOURCE_DIR") / "tools/models";
        nlohmann::json rk4;
        std::ifstream(models / "RK4.json") >> rk4;
        // One description with these two versions feeds both sides: mkinv turns it into the data
        // file the program looks up, and loadStationImage turns it into the drive that answers. A
        // version changed on one side only would make the identity check fail.
        rk4["codeVersion"] = "1.20";
        rk4["version"] = "1.23";
        rk4.erase("versions");
        const auto desc = home_.write("rk4-120.json", rk4.dump());
        // The file name carries the code version with an underscore, 1.20 as RK4_1_20. It is the
        // only RK4 data file made here, which the 0xE0B = 205 case in
        // FailingTcpConnectsLeaveNothingBehind relies on.
        mkinv({desc.string(), "-o", (home_.path() / "DataFile/RK4/RK4_1_20.inv").string()});
        mkinv({(models / "TM6.json").string(), "-o",
               (home_.path() / "DataFile/TM6/TM6_1_00.inv").string()});
        image_ = drivesim::loadStationImage(desc);
        services.SetModelName(kTm6Code, "TM6");
        registry.SetQuiet(true);

        // No thread runs yet: the serial ports can be named now.
        ::setenv("CORVANE_COM5", (home_.path() / "COM5").c_str(), 1);
        ::setenv("CORVANE_COM6", (home_.path() / "COM6").c_str(), 1);
        // Port 0: any free one, so that other tests on 127.0.0.N never clash.
        tcp_ = &sim_.addTcp(kTcpIp, 0, image_);
        // The link is kept because SeveralDrivesOnThreeBusesArePolledTogether puts more slaves on
        // the same port. The ZP485 link gets its one slave here and is not needed again.
        rtuLink_ = &sim_.addRtuLink(home_.path() / "COM5");
        rtu_ = &sim_.addRtuSlave(*rtuLink_, kRtuSlave, image_);
        zp_ = &sim_.addRtuSlave(sim_.addRtuLink(home_.path() / "COM6"), kZpSlave, image_);
    }

    ~DrivesEndToEnd() override
    {
        // Tests that shut the libraries down themselves set started_ back to false, so ExitDrivers
        // does not run a second time here.
        if (started_)
            config.ExitDrivers();
    }

    void mkinv(std::vector<std::string> args)
    {
        // The last argument has to be the output file: its folder is made from args.back(), and
        // that must be read before args is moved into the tool call below.
        std::filesystem::create_directories(std::filesystem::path(args.back()).parent_path());
        // A failed run is a fatal failure, but ASSERT_EQ returns from this helper only, so the
        // constructor carries on. googletest then does not run the test body.
        const testkit::ChildResult r = testkit::runBuildTool("mkinv", std::move(args), 60s);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    // The libraries initialised and the channels registered, lists as they are.
    void start()
    {
        // With a configuration already loaded or filled in, this also connects its stations, so
        // any expected boxes must be scripted before start(). started_ tells the destructor that
        // there is something to shut down.
        config.InitDrivers();
        started_ = true;
    }

    int addTcp()
    {
        // The port is the one the simulator picked, not a fixed number. The record lives in a
        // member so that a test can look at it after the add: a failed add must leave it with the
        // caller.
        tcpRecord_ = tcpRecord(kTcpIp, tcp_->port());
        return config.AddStation(BusTcp, tcpRecord_);
    }

    int addSerial(int bus, int number)
    {
        // As in addTcp, the record stays in a member so that a failed add can be checked for
        // leaving it there.
        serialRecord_ = serialRecord(bus, number);
        return config.AddStation(bus, serialRecord_);
    }

    // Any value other than BusTcp and BusRtu selects the ZP485 drive; key() below chooses in the
    // same way, so the station and its key stay a pair.
    drivesim::Station& station(int bus) { return bus == BusTcp ? *tcp_ : bus == BusRtu ? *rtu_ : *zp_; }
    std::string key(int bus) const
    {
        return bus == BusTcp ? kTcpKey : serialStationKey(bus, bus == BusRtu ? kRtuSlave : kZpSlave);
    }

    S_POINT_VAL record(int bus, int address, int value = -1) const
    {
        // The library finds the drive by channel name and station key together, so both must match
        // what the configuration registered. A read record starts at -1, which shows when a call
        // did not fill in the value.
        S_POINT_VAL v{};
        setText(v.channelName, channelName(bus));
        setText(v.stationName, key(bus));
        v.registerAddress = address;
        v.dataType = DRIVER_TYPE_WORD;
        v.value = value;
        return v;
    }

    // The library's station-found result for the key.
    int stationResult(int bus) const
    {
        // The result field is cleared before the call, so a 1 seen by a test was written by the
        // library and means that it holds no station with this key.
        S_POINT p{};
        setText(p.channelName, channelName(bus));
        setText(p.stationName, key(bus));
        p.result = 0;
        dispatch::GetStaStatus(bus, 1, &p);
        return p.result;
    }

    drivesim::StationImage image_;
    // The four pointers below come from references returned by its add functions, so they may be
    // used only as long as this object lives.
    drivesim::Simulator sim_;
    drivesim::RtuLink* rtuLink_ = nullptr;
    drivesim::Station* tcp_ = nullptr;
    drivesim::Station* rtu_ = nullptr;
    drivesim::Station* zp_ = nullptr;
    std::unique_ptr<_S_TCP_STN> tcpRecord_;
    std::unique_ptr<_S_SRL_STN> serialRecord_;
    bool started_ = false;
};

TEST_F(DrivesEndToEnd, NewTcpStationTakesTheDrivesIdentityWithoutABox)
{
    start();
    // Cleared before the add, so that listChanged further down can only report the change made by
    // the add itself.
    clearChangeFlags();
    testkit::ScriptedPrompt prompts; // a box would fail the test
    ASSERT_EQ(addTcp(), 0);
    EXPECT_THAT(prompts.prompts(), IsEmpty());
    // addTcp sets no model or version itself, so these texts come from the drive. Code 11 gives
    // "RK4"; 120 at 0xE0B is read as decimal hundredths, 1.20; 0x0123 at 0x303 is read digit by
    // digit, 1.23.
    config.Read([](const CCommConfig::Data& d) {
        ASSERT_EQ(d.tcpStations.size(), 1u);
        const _S_TCP_STN& r = *d.tcpStations.front();
        EXPECT_EQ(text::field(r.modelName), "RK4");
        EXPECT_EQ(text::field(r.codeVer), "1.20");
        EXPECT_EQ(text::field(r.dataFileVer), "1.23");
    });
    EXPECT_TRUE(listChanged(BusTcp));
    const auto info = registry.Lookup(kTcpKey);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetCodeVersion(), "1.20");
    // Checks only that these registers are on the library's monitoring list. The first poll may
    // not have finished yet, so the value is not compared and any status other than "not
    // monitored" will do.
    for (int address : {0x305, 0x383, 0x384}) {
        S_POINT_VAL v = record(BusTcp, address);
        EXPECT_EQ(dispatch::GetMonitorValue(BusTcp, 1, &v), 0);
        EXPECT_NE(v.status, DRIVER_STATUS_NOT_MONITORED) << address;
    }
    EXPECT_THAT(services.Events(), ElementsAre("Modbus-TCP Station(IP:127.0.0.11) Add"));
}

TEST_F(DrivesEndToEnd, ReconnectingAnExchangedDriveAsksTwiceAndSavesTheNewIdentity)
{
    // The configured identity (TM6, 1.00, 1.00) differs from the drive's (RK4, 1.23, 1.20) in all
    // three parts, as after a drive was swapped for another model at the same address.
    const auto ini = home_.write("hxConfig.ini",
                                 "[COMMON_CONFIG]\nCOMM_MODE=1\n"
                                 "[COMM_CONFIG_TCP]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=200\nRETRY_COUNT=2\n"
                                 "[TCP_STATIONS]\nTOT_COUNT=1\n"
                                 "[TCP_Station_0]\nStatin_Name=Pump\nStatin_IP=127.0.0.11\n"
                                 "SockPort=" + std::to_string(tcp_->port())
                                     + "\nModel_Name=TM6\nDataFile_Ver=1.00\nCode_Ver=1.00\n");
    ASSERT_EQ(config.LoadConfig(), 0);
    {
        // The script has to be in place while start() runs, since the boxes come up during the
        // connect. The model is asked first, then the data-file version, 1.00 against 1.23. The
        // code version goes from 1.00 to 1.20 with no box of its own.
        testkit::ScriptedPrompt prompts;
        prompts
            .expectMessage("Different Model with Configuration\nTM6\nChange configuration to\nRK4",
                           PromptAnswer::Ok)
            .expectMessage("Different Version with Configuration\n1.00\nChange configuration to\n1.23",
                           PromptAnswer::Ok);
        start();
        EXPECT_EQ(prompts.prompts().size(), 2u);
    }
    ASSERT_NE(registry.Lookup(kTcpKey), nullptr);
    EXPECT_EQ(config.SaveConfig(), 0);
    EXPECT_EQ(ini::getString(ini, "TCP_Station_0", "Model_Name", "", 30), "RK4");
    EXPECT_EQ(ini::getString(ini, "TCP_Station_0", "DataFile_Ver", "", 10), "1.23");
    EXPECT_EQ(ini::getString(ini, "TCP_Station_0", "Code_Ver", "", 10), "1.20");
    // Accepting the new identity must not cost the user the name given to the station.
    EXPECT_EQ(ini::getString(ini, "TCP_Station_0", "Statin_Name", "", 128), "Pump");
}

// Every way the drive can fail the identity check or the registry can
// refuse it: the add fails cleanly and the library holds nothing.
TEST_F(DrivesEndToEnd, FailingTcpConnectsLeaveNothingBehind)
{
    // One way to make a connect fail: a label for the failure trace, and a change applied to a
    // drive that has just been put back in order.
    struct Case {
        const char* what;
        std::function<void(drivesim::Station&)> spoil;
    };
    // The exception cases stop at the first identity register, the others at later steps. Code 20
    // is not one that Modbus defines. In the last case the drive answers everything, but 205 reads
    // as code version 2.05 and the constructor made only RK4_1_20.inv.
    const Case cases[] = {
        {"0x300 exception 1", [](auto& s) { s.addFault("exception 1 at 0x300"); }},
        {"0x300 exception 2", [](auto& s) { s.addFault("exception 2 at 0x300"); }},
        {"0x300 exception 3", [](auto& s) { s.addFault("exception 3 at 0x300"); }},
        {"0x300 exception 4", [](auto& s) { s.addFault("exception 4 at 0x300"); }},
        {"0x300 exception 5", [](auto& s) { s.addFault("exception 5 at 0x300"); }},
        {"0x300 exception 6", [](auto& s) { s.addFault("exception 6 at 0x300"); }},
        {"0x300 exception 20", [](auto& s) { s.addFault("exception 20 at 0x300"); }},
        {"model code 0", [](auto& s) { s.set(0x300, 0); }},
        {"model code 16", [](auto& s) { s.set(0x300, 16); }},
        {"0xE0B silent", [](auto& s) { s.addFault("silence at 0xE0B"); }},
        {"0x303 wrong length", [](auto& s) { s.addFault("mbap-length 9 at 0x303"); }},
        {"0x303 connection closed", [](auto& s) { s.addFault("close at 0x303"); }},
        {"model not in the map", [](auto& s) { s.set(0x300, 12); }},
        {"no data file and no earlier one", [](auto& s) { s.set(0xE0B, 205); }},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must start from a good drive. Some cases overwrite 0x300 or 0xE0B rather than
        // add a fault, so clearing the faults alone would carry one case's damage into the next.
        tcp_->clearFaults();
        tcp_->set(0x300, 11);
        tcp_->set(0xE0B, 120);
        c.spoil(*tcp_);
        services.ClearLog();
        EXPECT_NE(addTcp(), 0);
        EXPECT_NE(tcpRecord_, nullptr) << "still the caller's";
        EXPECT_EQ(listSize(BusTcp), 0u);
        EXPECT_EQ(registry.GetCount(), 0);
        EXPECT_EQ(stationResult(BusTcp), 1) << "the library holds no station";
        ASSERT_FALSE(services.Events().empty());
        // Only the last event is compared, so other log entries may come before it. The wording is
        // the same for every case, even when the cause is a missing data file and not the line.
        EXPECT_EQ(services.Events().back(), "Modbus-TCP Station(IP:127.0.0.11) Add Fail(Comm. Fail)");
    }
    // The same drive answering again connects.
    tcp_->clearFaults();
    // The last case left 0xE0B at 205, so the code version has to be put back before the drive can
    // connect. This add also shows that the failures before it left nothing that blocks the
    // address.
    tcp_->set(0x300, 11);
    tcp_->set(0xE0B, 120);
    EXPECT_EQ(addTcp(), 0);
}

TEST_F(DrivesEndToEnd, FailingSerialConnectsLeaveNothingBehind)
{
    start();
    for (int bus : {BusRtu, BusZp485}) {
        // One fault for each identity register, so the connect breaks once at the model code, once
        // at the data-file version and once at the code version, each in a different way.
        for (const char* fault : {"bad-crc at 0x300", "silence at 0x303", "exception 2 at 0xE0B"}) {
            SCOPED_TRACE(::testing::Message() << bus << " " << fault);
            station(bus).clearFaults();
            station(bus).addFault(fault);
            EXPECT_NE(addSerial(bus, bus == BusRtu ? kRtuSlave : kZpSlave), 0);
            EXPECT_NE(serialRecord_, nullptr);
            EXPECT_EQ(listSize(bus), 0u);
            EXPECT_EQ(stationResult(bus), 1);
        }
        station(bus).clearFaults();
    }
}

TEST_F(DrivesEndToEnd, ValuesTravelOnEachBus)
{
    start();
    ASSERT_EQ(addTcp(), 0);
    ASSERT_EQ(addSerial(BusRtu, kRtuSlave), 0);
    ASSERT_EQ(addSerial(BusZp485, kZpSlave), 0);
    for (int bus : {BusTcp, BusRtu, BusZp485}) {
        SCOPED_TRACE(bus);
        drivesim::Station& s = station(bus);
        // The two bytes differ, so a swap on the way would show as 0x3412 instead of passing
        // unnoticed.
        s.set(0x305, 0x1234);
        S_POINT_VAL read = record(bus, 0x305);
        EXPECT_EQ(dispatch::GetValue(bus, 1, &read), 0);
        EXPECT_EQ(read.error, 0);
        EXPECT_EQ(read.value, 0x1234);

        // The last argument of SetValue is the time-out in milliseconds: 0 first, then 10 seconds.
        // The two writes carry different values, 3 and 1, so the drive's log proves that both
        // arrived, once each and in order.
        S_POINT_VAL plain = record(bus, 0x382, 3);
        EXPECT_EQ(dispatch::SetValue(bus, 1, &plain, 0), 0);
        EXPECT_EQ(plain.error, 0);
        S_POINT_VAL timed = record(bus, 0x382, 1);
        EXPECT_EQ(dispatch::SetValue(bus, 1, &timed, 10000), 0);
        EXPECT_EQ(timed.error, 0);

        std::vector<int> written;
        for (const drivesim::Request& q : s.requests()) {
            // Function 6 is the Modbus write of a single register; the identity reads and the
            // GetValue above are in the same log and are passed over.
            if (q.function == 6) {
                EXPECT_EQ(q.address, 0x382);
                // On the serial buses the address sent is one lower than the register's, 0x381 for
                // 0x382. On TCP it is sent unchanged.
                EXPECT_EQ(q.wireAddress, bus == BusTcp ? 0x382 : 0x381);
                written.push_back(q.value);
            }
        }
        EXPECT_EQ(written, (std::vector<int>{3, 1}));
    }
    // A search works by slave number, without a station record. Slave 7 answers, giving 0 and its
    // model code; nothing is simulated at slave 8, so that search gives 1.
    S_SEARCH probe{};
    EXPECT_EQ(CCommConfig::SearchDrive(BusZp485, kZpSlave, 1, &probe), 0);
    EXPECT_EQ(probe.value, kRk4Code);
    EXPECT_EQ(CCommConfig::SearchDrive(BusZp485, kZpSlave + 1, 1, &probe), 1);
    EXPECT_EQ(CCommConfig::SearchDrive(BusRtu, kRtuSlave, 1, &probe), 0);
}

// Start-up and shut-down as the program object runs them, with a recorder
// around the linked libraries and the monitoring thread polling between.
TEST_F(DrivesEndToEnd, StartUpAndShutDownInOrder)
{
    const int port = tcp_->port();
    // The stations go straight into the configuration with the identity the simulated drives
    // report, so start() connects them without asking anything.
    config.Modify([port](CCommConfig::Data& d) {
        auto t = tcpRecord(kTcpIp, port);
        configured(*t, "RK4", "1.20", "1.23");
        d.tcpStations.push_back(std::move(t));
        for (int bus : {BusRtu, BusZp485}) {
            auto s = serialRecord(bus, bus == BusRtu ? kRtuSlave : kZpSlave);
            configured(*s, "RK4", "1.20", "1.23");
            (bus == BusRtu ? d.rtuStations : d.zp485Stations).push_back(std::move(s));
        }
    });
    // Installed before start(), or the DLLInit calls would be missed. In this mode calls still
    // reach the linked libraries, so the drives on the simulator are the ones that answer.
    FakeDriver recorder(FakeDriver::Mode::RecordLinked);
    start();
    ASSERT_EQ(registry.GetCount(), 3);

    std::vector<std::string> configuration;
    for (const std::string& name : recorder.names()) {
        // Cuts off the three characters of the library prefix, so "MT_DLLInit" and "ZP_DLLInit"
        // both give "DLLInit". The filter then drops the identity reads and other calls, whose
        // number does not matter here.
        const std::string op = name.substr(3);
        if (op == "DLLInit" || op == "SaveChannel" || op == "SaveChannelInfo"
            || op == "SaveStation" || op == "AddMonitoring")
            configuration.push_back(name);
    }
    // One bus is finished before the next begins, and within a bus the order is library, channel,
    // station, monitored points. TCP sets up its channel with SaveChannelInfo, the serial buses
    // with SaveChannel.
    EXPECT_THAT(configuration,
                ElementsAre("MT_DLLInit", "MT_SaveChannelInfo", "MT_SaveStation", "MT_AddMonitoring",
                            "MR_DLLInit", "MR_SaveChannel", "MR_SaveStation", "MR_AddMonitoring",
                            "ZP_DLLInit", "ZP_SaveChannel", "ZP_SaveStation", "ZP_AddMonitoring"));

    {
        CThreadUpdateMonitoring monitoring(registry);
        ASSERT_EQ(monitoring.Start(), 0);
        // A communication error of 0 on all three shows that the monitoring thread has had good
        // answers through every library.
        EXPECT_TRUE(eventually([&] {
            for (int bus : {BusTcp, BusRtu, BusZp485}) {
                if (registry.GetCommError(key(bus), nullptr) != 0)
                    return false;
            }
            return true;
        }));
        ASSERT_EQ(monitoring.Stop(), 0);
    }
    // Position in the call log where the shutdown begins. Monitoring was stopped above, so its
    // polls cannot land behind this mark and mix with the exit calls.
    const std::size_t beforeExit = recorder.calls().size();
    config.ExitDrivers();
    started_ = false;
    // Leaves time for a stray call after the exit to reach the log; ElementsAre below would then
    // fail on the extra entry.
    std::this_thread::sleep_for(50ms);
    std::vector<std::string> exits;
    const auto calls = recorder.calls();
    for (std::size_t i = beforeExit; i < calls.size(); ++i)
        exits.push_back(calls[i].name);
    EXPECT_THAT(exits, ElementsAre("MT_DLLExit", "MR_DelChannel", "MR_DLLExit", "ZP_DelChannel",
                                   "ZP_DLLExit"));
}

// A proxy start's project ini with all three buses: eight TCP drives, RTU
// slaves 1, 2 and 5 on one port and ZP485 slave 7 on another, polled
// together.
TEST_F(DrivesEndToEnd, SeveralDrivesOnThreeBusesArePolledTogether)
{
    std::vector<drivesim::Station*> tcp{tcp_};
    for (int n = 12; n <= 18; ++n)
        tcp.push_back(&sim_.addTcp("127.0.0." + std::to_string(n), 0, image_));
    std::vector<drivesim::Station*> rtu;
    // These slaves share the port with slave 3 from the constructor, which this ini does not list.
    // It therefore adds nothing to the count of 12 below (8 TCP, 3 RTU, 1 ZP485).
    for (int slave : {1, 2, 5})
        rtu.push_back(&sim_.addRtuSlave(*rtuLink_, slave, image_));

    std::string ini = "[COMMON_CONFIG]\nCOMM_MODE=273\n"
                      "[COMM_CONFIG_TCP]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=200\nRETRY_COUNT=2\n";
    for (const char* section : {"COMM_CONFIG_RTU", "COMM_CONFIG_485"}) {
        ini += std::string("[") + section + "]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=200\nRETRY_COUNT=2\n"
               "BAUD_RATE=19200\nRTS_DLY_AFTER=0\nCOM_PORT="
               + (std::string(section) == "COMM_CONFIG_RTU" ? "COM5" : "COM6") + "\n";
    }
    ini += "[TCP_STATIONS]\nTOT_COUNT=8\n";
    for (int i = 0; i < 8; ++i) {
        ini += "[TCP_Station_" + std::to_string(i) + "]\nStatin_IP=127.0.0." + std::to_string(11 + i)
               + "\nSockPort=" + std::to_string(tcp[i]->port())
               + "\nModel_Name=RK4\nDataFile_Ver=1.23\nCode_Ver=1.20\n";
    }
    ini += "[RTU_STATIONS]\nTOT_COUNT=3\n";
    const int slaves[] = {1, 2, 5};
    for (int i = 0; i < 3; ++i) {
        ini += "[RTU_Station_" + std::to_string(i) + "]\nStatin_No=" + std::to_string(slaves[i])
               + "\nModel_Name=RK4\nDataFile_Ver=1.23\nCode_Ver=1.20\n";
    }
    ini += "[485_STATIONS]\nTOT_COUNT=1\n[485_Station_0]\nStatin_No=7\n"
           "Model_Name=RK4\nDataFile_Ver=1.23\nCode_Ver=1.20\n";
    home_.write("project/hxRM700Prj.ini", ini);
    ASSERT_EQ(config.LoadProjectIni((home_.path() / "project").string()), 0);
    {
        testkit::ScriptedPrompt prompts; // the identities match: no box
        start();
    }
    ASSERT_EQ(registry.GetCount(), 12);

    // The position in this list matters: 0 to 7 are the TCP drives in the order of tcp, 8 to 10
    // the RTU slaves, 11 the ZP485 drive. follow() builds the expected values from it.
    std::vector<std::pair<std::string, drivesim::Station*>> drives;
    for (int i = 0; i < 8; ++i)
        drives.emplace_back(tcpStationKey("127.0.0." + std::to_string(11 + i)), tcp[i]);
    for (int i = 0; i < 3; ++i)
        drives.emplace_back(serialStationKey(BusRtu, slaves[i]), rtu[i]);
    drives.emplace_back(serialStationKey(BusZp485, kZpSlave), zp_);

    // Each drive shows its own status word in the registry.
    const auto follow = [&](int round, auto skip) {
        // Each drive gets a value of its own for each round: in round 2, drive 9 gets 209. With
        // fewer than 100 drives no two values coincide, so neither an old value nor another
        // drive's can pass the check. Skipped drives are neither set nor checked.
        for (std::size_t i = 0; i < drives.size(); ++i) {
            if (!skip(drives[i].first))
                drives[i].second->set(0x305, round * 100 + static_cast<int>(i));
        }
        return eventually([&] {
            for (std::size_t i = 0; i < drives.size(); ++i) {
                int value = -1;
                if (!skip(drives[i].first)
                    && (registry.GetMonitorValue(drives[i].first, 0x305, &value) != 0
                        || value != round * 100 + static_cast<int>(i)))
                    return false;
            }
            return true;
        });
    };
    const auto none = [](const std::string&) { return false; };

    CThreadUpdateMonitoring monitoring(registry);
    ASSERT_EQ(monitoring.Start(), 0);
    EXPECT_TRUE(follow(1, none));

    // One TCP drive goes silent: it turns to error, the others keep updating.
    tcp[3]->addFault("silence");
    // Index 3 is the same drive in tcp and in drives, the one at 127.0.0.14.
    const std::string silentKey = drives[3].first;
    EXPECT_TRUE(eventually([&] { return registry.GetCommError(silentKey, nullptr) == 1; }));
    EXPECT_TRUE(follow(2, [&](const std::string& k) { return k == silentKey; }));

    // The RTU port turned off deletes "RTU_CH": its drives turn to error,
    // ZP485 (a core of its own) goes on.
    setComPort(BusRtu, "");
    // Acts on the port name emptied just above, so the two calls have to stay in this order.
    config.RegisterRtuChannel();
    EXPECT_TRUE(eventually([&] {
        for (int slave : slaves) {
            if (registry.GetCommError(serialStationKey(BusRtu, slave), nullptr) != 1)
                return false;
        }
        return true;
    }));
    // rfind with position 0 tests for the prefix, which leaves out the three RTU drives together
    // with the silent one. The seven other TCP drives and the ZP485 drive must still follow.
    EXPECT_TRUE(follow(3, [&](const std::string& k) {
        return k == silentKey || k.rfind("RTU_", 0) == 0;
    }));
    EXPECT_EQ(monitoring.Stop(), 0);
}


// hxConfig.ini in the program folder of this process, which the first test
// to ask for it fixed (and whose folder may be gone since): LoadConfig
// reads it there.
std::filesystem::path writeNormalIni(const std::string& content)
{
    // The folder may have gone with an earlier test, so it is made again. Binary mode keeps the
    // text byte for byte, and the temporary stream closes at the end of its statement, so the file
    // is complete before anyone loads it.
    const std::filesystem::path folder = appdir::programFolder();
    std::filesystem::create_directories(folder);
    const std::filesystem::path ini = folder / "hxConfig.ini";
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << content;
    return ini;
}

std::string fileBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string, so a lost ini shows up as a difference
    // from the text read before.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ini of a start with one configured drive on `bus`: its name, gauge
// settings and application as a user leaves them, written the way no save
// would write them (a comment, blank lines, a long real), so that any save
// of the station list would show.
std::string iniWithOneDrive(int bus, int tcpPort, bool project)
{
    std::string ini = "; written by hand\n[COMMON_CONFIG]\nCOMM_MODE=" + std::string(project ? "273" : "17")
                      + "\n\n[COMM_CONFIG_TCP]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=200\nRETRY_COUNT=2\n";
    for (const char* section : {"COMM_CONFIG_RTU", "COMM_CONFIG_485"}) {
        ini += std::string("[") + section + "]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=200\nRETRY_COUNT=2\n"
               "BAUD_RATE=19200\nRTS_DLY_AFTER=0\nCOM_PORT="
               + (std::string(section) == "COMM_CONFIG_RTU" ? "COM5" : "COM6") + "\n";
    }
    // Starts with a line break because the address or number line written before it is left open.
    const std::string station = "\nStatin_Name=Line 1 pump\nMonParm_1=310\nMonMinMaxConfig_1=1\n"
                                "Min_1=-12345.6789\nMax_1=60.00\nModel_Name=RK4\nDataFile_Ver=1.23\n"
                                "Code_Ver=1.20\nApplicationUse=1\nApplicationName=Conveyor\n";
    const char* lists[] = {"TCP", "RTU", "485"};
    // The bus constants serve as indexes into lists, so they must run 0, 1, 2 in this order. A bus
    // other than the chosen one gets a count of 0 and no station section.
    for (int b = BusTcp; b <= BusZp485; ++b) {
        const std::string list = lists[b];
        ini += "[" + list + "_STATIONS]\nTOT_COUNT=" + (b == bus ? "1" : "0") + "\n";
        if (b != bus)
            continue;
        ini += "[" + list + "_Station_0]";
        ini += b == BusTcp ? "\nStatin_IP=" + std::string(kTcpIp) + "\nSockPort=" + std::to_string(tcpPort)
                           : "\nStatin_No=" + std::to_string(b == BusRtu ? kRtuSlave : kZpSlave);
        ini += station;
    }
    return ini;
}

struct OffAtStart {
    int bus;
    bool project; // the project ini of a proxy start, else hxConfig.ini
};

class DrivesOffAtStart : public DrivesEndToEnd,
                         public ::testing::WithParamInterface<OffAtStart> {};

// A drive that is off when the program starts stays in the configuration:
// listed, not connected, and the ini in use is left exactly as it was by
// the close (libraries shut down, configuration saved).
TEST_P(DrivesOffAtStart, StaysListedAndTheIniIsKeptByteForByte)
{
    const OffAtStart c = GetParam();
    std::filesystem::path ini;
    if (c.project) {
        ini = home_.write("project/hxRM700Prj.ini", iniWithOneDrive(c.bus, tcp_->port(), true));
        ASSERT_EQ(config.LoadProjectIni((home_.path() / "project").string()), 0);
    } else {
        ini = writeNormalIni(iniWithOneDrive(c.bus, tcp_->port(), false));
        ASSERT_EQ(config.LoadConfig(), 0);
    }
    // Read before start(), so that a write during the connect attempts would be caught as well as
    // one by the final save.
    const std::string before = fileBytes(ini);
    ASSERT_EQ(listSize(c.bus), 1u);
    for (drivesim::Station* s : {tcp_, rtu_, zp_})
        s->addFault("silence");

    start();
    // The failed connect shows only in the registry and the library. The list keeps its station
    // and is not marked as changed, so the save below has no new station list to write.
    EXPECT_EQ(listSize(c.bus), 1u);
    EXPECT_EQ(registry.GetCount(), 0);
    EXPECT_FALSE(listChanged(c.bus));
    EXPECT_EQ(stationResult(c.bus), 1) << "the library holds no station";

    config.ExitDrivers();
    started_ = false;
    EXPECT_EQ(config.SaveConfig(), 0);
    EXPECT_EQ(fileBytes(ini), before);

    // Loaded again, the drive is there with everything the user set.
    CCommConfig again;
    // A fresh configuration object reads everything from the file, so the values checked below
    // cannot be leftovers in the memory of the first one.
    ASSERT_EQ(c.project ? again.LoadProjectIni((home_.path() / "project").string())
                        : again.LoadConfig(),
              0);
    again.Read([&](const CCommConfig::Data& d) {
        // Generic because TCP and serial stations are different record types with the same field
        // names. The ini counts from 1 and the array from 0, so MonParm_1=310 arrives in
        // monParm[0].
        const auto check = [](const auto& r) {
            EXPECT_EQ(text::field(r.stationName), "Line 1 pump");
            EXPECT_EQ(r.monParm[0], 310);
            EXPECT_EQ(text::field(r.applicationName), "Conveyor");
        };
        if (c.bus == BusTcp) {
            ASSERT_EQ(d.tcpStations.size(), 1u);
            check(*d.tcpStations.front());
        } else {
            const auto& list = c.bus == BusRtu ? d.rtuStations : d.zp485Stations;
            ASSERT_EQ(list.size(), 1u);
            check(*list.front());
        }
    });
}

// googletest needs unique test names without spaces or punctuation; {BusRtu, true} becomes
// "RtuProject". The bus number indexes the array directly.
std::string offAtStartName(const ::testing::TestParamInfo<OffAtStart>& info)
{
    const char* const buses[] = {"Tcp", "Rtu", "Zp485"};
    return std::string(buses[info.param.bus]) + (info.param.project ? "Project" : "Normal");
}

INSTANTIATE_TEST_SUITE_P(ThreeBusesTwoInis, DrivesOffAtStart,
                         ::testing::Values(OffAtStart{BusTcp, false}, OffAtStart{BusRtu, false},
                                           OffAtStart{BusTcp, true}, OffAtStart{BusRtu, true},
                                           OffAtStart{BusZp485, true}),
                         offAtStartName);

// Station numbers, addresses and ports that cannot name a drive, and station
// counts far beyond what the file holds (the default records have number 0
// and port 0): nothing is sent for them (259 would be slave 3 in a byte),
// start-up does not wait on them, and the close leaves their sections as
// they were.
TEST_F(DrivesEndToEnd, RecordsThatNameNoDriveAreNeverConnected)
{
    // The TCP records hold an address of five parts, a host name and port 0; the RTU records hold
    // 259 and 0. Both counts are the largest 32-bit int, far above the 255 records the load keeps.
    const auto ini = writeNormalIni(
        "[COMMON_CONFIG]\nCOMM_MODE=17\n"
        "[COMM_CONFIG_TCP]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=200\nRETRY_COUNT=2\n"
        "[COMM_CONFIG_RTU]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=200\nRETRY_COUNT=2\nBAUD_RATE=19200\n"
        "RTS_DLY_AFTER=0\nCOM_PORT=COM5\n"
        "[TCP_STATIONS]\nTOT_COUNT=2147483647\n"
        "[TCP_Station_0]\nStatin_IP=127.0.0.11.5\nSockPort=" + std::to_string(tcp_->port()) + "\n"
        "[TCP_Station_1]\nStatin_IP=drive-11\nSockPort=" + std::to_string(tcp_->port()) + "\n"
        "[TCP_Station_2]\nStatin_IP=127.0.0.11\nSockPort=0\n"
        "[RTU_STATIONS]\nTOT_COUNT=2147483647\n"
        "[RTU_Station_0]\nStatin_Name=Far\nStatin_No=259\nModel_Name=RK4\nDataFile_Ver=1.23\n"
        "Code_Ver=1.20\n"
        "[RTU_Station_1]\nStatin_Name=Zero\nStatin_No=0\n");
    ASSERT_EQ(config.LoadConfig(), 0);
    const std::string before = fileBytes(ini);
    ASSERT_EQ(listSize(BusRtu), 255u) << "the count is bounded; the rest are default records";
    ASSERT_EQ(listSize(BusTcp), 255u);

    const auto t0 = std::chrono::steady_clock::now();
    start();
    // With a time-out of 200 ms and 2 attempts, trying each of the 255 RTU records would take 255
    // x 0.4 s = 102 s. Staying under 5 s shows that they are passed over and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_THAT(rtu_->requests(), IsEmpty());
    EXPECT_THAT(tcp_->requests(), IsEmpty());
    EXPECT_EQ(registry.GetCount(), 0);
    EXPECT_EQ(listSize(BusTcp), 255u);
    EXPECT_EQ(listSize(BusRtu), 255u);

    // Nothing changed: the close leaves every section as it was.
    config.ExitDrivers();
    started_ = false;
    EXPECT_EQ(config.SaveConfig(), 0);
    EXPECT_EQ(fileBytes(ini), before);
}

} // namespace
} // namespace corvane::connections::testing
