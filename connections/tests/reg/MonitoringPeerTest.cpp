// The registry, the monitoring thread and the run commands against drives
// simulated by drivesim on 127.0.0.N, through the real Modbus TCP library.
#include "Eventually.h"
#include "RegFakes.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace corvane;
using namespace corvane::connections;
using namespace corvane::connections::test;
using namespace std::chrono_literals;

namespace {

// Runs the registry and its polling thread against simulated drives over the real protocol
// libraries, on TCP first and then on a serial link. A fixture opens the library, saves the
// channel and the station, adds the station to the registry and registers its points; a test then
// starts the thread, changes registers or injects faults on the drive, and waits until the
// registry shows the effect. Run commands travel the other way and are checked in the requests the
// drive recorded. Teardown stops the thread before it empties the registry and closes the library,
// since a poll uses both.
constexpr const char* kHost = "127.0.0.61";
// The key is "TCP_" plus the host, here TCP_127.0.0.61. connect() builds keys by the same rule, so
// value() finds the station connect() added.
const std::string kKey = std::string("TCP_") + kHost;

using corvane::connections::testing::eventually;

std::filesystem::path modelFile(const char* name)
{
    // CORVANE_SOURCE_DIR has to be set in the environment, because getenv gives null for an unset
    // name and a path cannot be built from null.
    return std::filesystem::path(std::getenv("CORVANE_SOURCE_DIR")) / "tools" / "models" / name;
}

class MonitoringPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The registry picks the data file by the code version, the last argument of AddStation,
        // so 1.03 has to be linked before connect() asks for it.
        for (const char* v : {"1.00", "1.01", "1.02", "1.03"})
            linkSampleDataFile("RK4", v);
    }

    void SetUp() override
    {
        // AddStation refuses a model name the services do not know, so the name goes in before
        // connect().
        services.SetModelName(11, "RK4");
        mt = linkedDriverTable(BusTcp);
        ASSERT_EQ(mt->DLLInit(), 0);
        S_CHANNEL channel{};
        text::setField(channel.channelName, "TCP_CH", text::FieldPolicy::Terminated);
        channel.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
        // A short poll period and timeout let changed values and silent drives show up soon enough
        // for the waits in the tests.
        channel.pollPeriodMs = 20;
        channel.responseTimeoutMs = 200;
        channel.retryCount = 2;
        text::setField(channel.serverAddress, "127.0.0.1", text::FieldPolicy::Terminated);
        mt->SaveChannelInfo("TCP_CH", channel);

        drivesim::StationImage image = drivesim::loadStationImage(modelFile("RK4.json"), "1.03");
        // The station is added with port 0, and connect() reads the port to use back from port().
        // The drive therefore has to exist before its station is saved in the library.
        drive = &sim.addTcp(kHost, 0, image);
        connect();
        // Kept so that the eight-drive test can start further stations from the same register
        // image.
        image_ = image;
    }

    void TearDown() override
    {
        // The thread goes first: a poll still running would otherwise meet an emptied registry or
        // a closed library. The silent-spell test has already stopped it by then, so Stop must
        // also accept a stopped thread.
        monitoring.Stop();
        registry.RemoveAll();
        mt->DLLExit();
        sim.stop();
    }

    // Saves the station in the library, loads its record and registers its
    // points, as the connect step does.
    void connect(const std::string& host = kHost, const drivesim::Station* station = nullptr)
    {
        const std::string key = "TCP_" + host;
        S_STATION s{};
        text::setField(s.channelName, "TCP_CH", text::FieldPolicy::Terminated);
        text::setField(s.stationName, key, text::FieldPolicy::Terminated);
        s.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
        text::setField(s.address, host, text::FieldPolicy::Terminated);
        // Without a station argument the port is that of the fixture's own drive, so `drive` must
        // be set before the default call.
        s.tcpPort = (station ? station : drive)->port();
        ASSERT_EQ(mt->SaveStation("TCP_CH", s), 0);
        ASSERT_EQ(registry.AddStation("TCP_CH", key, "RK4", "1.02", "1.03"), 0);
        CParmOnlineMap::LookupLock lock(registry);
        std::vector<S_POINT> points = registry.Lookup(key)->CopyPoints();
        // Three points are what a freshly loaded record holds before any graph or trip point is
        // added; the driver is given this copy of them.
        ASSERT_EQ(points.size(), 3u);
        dispatch::AddMonitoring(BusTcp, static_cast<int>(points.size()), points.data());
    }

    int value(int address, int* v)
    {
        return registry.GetMonitorValue(kKey, address, v);
    }

    // Writes of function 6 to the run-command register, in order.
    std::vector<int> runWrites() const
    {
        std::vector<int> values;
        for (const drivesim::Request& r : drive->requests()) {
            // Polling reads are recorded by the drive too, so the function code and the address
            // together pick out the command writes. The list runs from the start of the test and
            // grows with each further command.
            if (r.function == 6 && r.address == 0x382)
                values.push_back(r.value);
        }
        return values;
    }

    FakeServices services;
    drivesim::StationImage image_;
    drivesim::Simulator sim;
    drivesim::Station* drive = nullptr;
    const DriverTable* mt = nullptr;
    CParmOnlineMap registry;
    // Holds a reference to the registry, so it is declared after it and destroyed before it.
    CThreadUpdateMonitoring monitoring{registry};
};

// Goes through three stages: values followed by the running thread, a silent spell in which the
// last values stay in the record, and a recovery polled by hand so that the effect of a single
// poll can be checked.
TEST_F(MonitoringPeerTest, ValuesFollowTheDriveAndSurviveASilentSpell)
{
    ASSERT_EQ(monitoring.Start(), 0);
    const CParmOnlineMap::InfoPtr info = registry.Lookup(kKey);
    // The node texts are filled by the first poll the drive answers, so the test has to wait for
    // them instead of reading them straight after Start.
    ASSERT_TRUE(eventually([&] { return info->GetCapacityText() == "165.5 kW"; }));
    EXPECT_EQ(info->GetVoltageText(), "400V TP FC");
    EXPECT_EQ(info->GetMotor1Poles(), 4);
    EXPECT_EQ(info->GetMotor2Poles(), 6);

    drive->set(0x305, 0x0011);
    drive->set(0x383, 321);
    int v = 0;
    EXPECT_TRUE(eventually([&] { return value(0x305, &v) == 0 && v == 0x0011; })) << v;
    EXPECT_TRUE(eventually([&] { return value(0x383, &v) == 0 && v == 321; })) << v;

    drive->addFault("silence");
    ASSERT_TRUE(eventually([&] { return registry.GetCommError(kKey, nullptr) == 1; }));
    int count = 0;
    // The count grows by one per failed poll while the thread keeps going, so the test waits for
    // at least 3 and not for an exact number.
    ASSERT_TRUE(eventually([&] {
        registry.GetCommError(kKey, &count);
        return count >= 3;
    })) << count;
    // The capacity word changes while nobody can read it.
    drive->set(0x301, 0x0A50);
    // From here on nothing polls behind the test's back, so the flag, the count and the texts
    // change only through the PollStations calls below.
    monitoring.Stop();
    // A station in error is not value-polled: its records keep the last
    // good values, and readers are told 1.
    {
        CParmOnlineMap::LookupLock lock(registry);
        EXPECT_EQ(info->GetPointValue(0x305)->value, 0x0011);
        EXPECT_EQ(info->GetPointValue(0x383)->value, 321);
    }
    // The record still holds 0x0011, but a station in error gives its reader 1 and leaves the
    // output alone, so v stays 0.
    v = 0;
    EXPECT_EQ(value(0x305, &v), 1);
    EXPECT_EQ(v, 0);

    // Answering again: the next poll reads the node texts anew.
    drive->clearFaults();
    // Asks the library and not the record, which nobody updates while the thread is stopped. A
    // registerAddress of 0 in the answer means the station responds; 1 would mean it is in error.
    // The point is built afresh for every try because the call writes its answer into it.
    ASSERT_TRUE(eventually([&] {
        S_POINT p{};
        text::setField(p.channelName, "TCP_CH", text::FieldPolicy::Terminated);
        text::setField(p.stationName, kKey, text::FieldPolicy::Terminated);
        return dispatch::GetStaStatus(BusTcp, 1, &p) == 0 && p.result == 0
               && p.registerAddress == 0;
    }));
    CThreadUpdateMonitoring::PollStations(registry);
    EXPECT_EQ(registry.GetCommError(kKey, &count), 0);
    // The first good poll after an error sets the count to -1, not 0, and it is also the poll that
    // rereads the node words: 0x0A50 now shows as 165 W.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(info->GetCapacityText(), "165 W");
    CThreadUpdateMonitoring::PollStations(registry);
    EXPECT_EQ(value(0x305, &v), 0);
    // v was still 0 from the failed read, so 0x0011 proves that this call wrote it.
    EXPECT_EQ(v, 0x0011);
}

// Each case moves the drive one step on while reads of 0x383 fail. In the first the drive goes
// from 100 to 101, the record must stay at 100 (next - 1), and once the fault is cleared 101 must
// arrive and becomes the last good value of the second case.
TEST_F(MonitoringPeerTest, FailedRepliesShowInTheRecordWithTheLastValueKept)
{
    drive->set(0x383, 100);
    ASSERT_EQ(monitoring.Start(), 0);
    int v = 0;
    ASSERT_TRUE(eventually([&] { return value(0x383, &v) == 0 && v == 100; }));

    struct Case {
        const char* fault;
        int status; // -1: any failure status
    } cases[] = {
        {"exception 1 at 0x383", DRIVER_STATUS_EXCEPTION_1},
        {"exception 2 at 0x383", DRIVER_STATUS_EXCEPTION_2},
        {"exception 3 at 0x383", DRIVER_STATUS_EXCEPTION_3},
        {"exception 4 at 0x383", DRIVER_STATUS_EXCEPTION_4},
        {"exception 6 at 0x383", DRIVER_STATUS_EXCEPTION_6},
        {"exception 20 at 0x383", DRIVER_STATUS_EXCEPTION_20},
        {"exception 9 at 0x383", DRIVER_STATUS_BAD_REPLY},
        {"mbap-length 9 at 0x383", -1},
        {"close at 0x383", -1},
        {"silence at 0x383", -1},
    };
    const CParmOnlineMap::InfoPtr info = registry.Lookup(kKey);
    int next = 101;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The fault has to be in place before the value changes. The other way round a poll could
        // fetch the new value in between, and the record would hold next instead of next - 1.
        drive->addFault(c.fault);
        drive->set(0x383, next);
        // An exception is an answer: the point shows its status. Other
        // failures may put the whole station in error instead.
        const auto failed = [&] {
            // The lock is taken anew for each try and released at its end, so the polling thread
            // is not shut out while the test waits.
            CParmOnlineMap::LookupLock lock(registry);
            const S_POINT_VAL r = *info->GetPointValue(0x383);
            if (c.status >= 0)
                return r.error == 1 && r.status == c.status;
            return (r.error == 1 && r.status != 0) || info->GetCommError() == 1;
        };
        EXPECT_TRUE(eventually(failed));
        // -7 is a value the drive never holds, so it tells an untouched output from a written one.
        // A failed point hands out its last good value together with an error code, while a
        // station in error writes nothing; both outcomes are accepted here.
        v = -7;
        EXPECT_NE(value(0x383, &v), 0);
        if (v != -7) {
            EXPECT_EQ(v, next - 1) << "the last good value";
        }
        {
            CParmOnlineMap::LookupLock lock(registry);
            EXPECT_EQ(info->GetPointValue(0x383)->value, next - 1) << "the last good value";
        }
        drive->clearFaults();
        // Waiting for the new value also brings the station out of error, so the next case starts
        // from a good reading.
        EXPECT_TRUE(eventually([&] { return value(0x383, &v) == 0 && v == next; })) << v;
        ++next;
    }
}

TEST_F(MonitoringPeerTest, RunCommandsReachTheDrive)
{
    ASSERT_EQ(monitoring.Start(), 0);
    const CParmOnlineMap::InfoPtr info = registry.Lookup(kKey);
    int v = 0;
    // Stop acts on the polled status word, so the commands wait until one has arrived.
    ASSERT_TRUE(eventually([&] { return value(0x305, &v) == 0; }));

    EXPECT_EQ(info->RunForward(), 0);
    EXPECT_EQ(info->RunReverse(), 0);
    EXPECT_EQ(info->Stop(), 0);
    EXPECT_EQ(runWrites(), (std::vector<int>{3, 1, 0}));

    // A tripped drive: stop, then reset; one line, the reset.
    drive->addFault("trip 5");
    // Bits 12 to 15 of the status word read 8 while the drive is tripped: 0x8000 >> 12 is 8. In
    // that state Stop writes 0 and then 4.
    ASSERT_TRUE(eventually([&] { return value(0x305, &v) == 0 && ((v >> 12) & 0xF) == 8; }));
    const std::size_t lines = services.Events().size();
    EXPECT_EQ(info->Stop(), 0);
    EXPECT_EQ(runWrites(), (std::vector<int>{3, 1, 0, 0, 4}));
    ASSERT_EQ(services.Events().size(), lines + 1);
    EXPECT_EQ(services.Events().back(), kKey + " : Reset Control");

    // Waits for the trip to clear from the polled word. With the old word still there the last
    // Stop would count as a reset and log another line.
    ASSERT_TRUE(eventually([&] { return value(0x305, &v) == 0 && ((v >> 12) & 0xF) == 0; }));
    drive->addFault("silence");
    // The failed write reaches the caller as 1, yet the command is still logged.
    EXPECT_EQ(info->Stop(), 1);
    EXPECT_EQ(services.Events().back(), kKey + " : Stop Control");
}

TEST_F(MonitoringPeerTest, OneSilentDriveAmongEightLeavesTheOthersUpdating)
{
    std::vector<drivesim::Station*> drives = {drive};
    for (int i = 2; i <= 8; ++i) {
        const std::string host = "127.0.0." + std::to_string(60 + i);
        drives.push_back(&sim.addTcp(host, 0, image_));
        connect(host, drives.back());
    }
    ASSERT_EQ(registry.GetCount(), 8);
    ASSERT_EQ(monitoring.Start(), 0);
    const auto key = [&](std::size_t i) { return "TCP_" + drives[i]->host(); };
    // `skip` is the index of a station to leave out. Passing drives.size() leaves out none, since
    // no index reaches it.
    const auto allShow = [&](int value, std::size_t skip) {
        for (std::size_t i = 0; i < drives.size(); ++i) {
            int v = 0;
            if (i != skip && (registry.GetMonitorValue(key(i), 0x305, &v) != 0 || v != value))
                return false;
        }
        return true;
    };
    for (drivesim::Station* d : drives)
        d->set(0x305, 0x0001);
    ASSERT_TRUE(eventually([&] { return allShow(0x0001, drives.size()); }));

    drives[3]->addFault("silence");
    ASSERT_TRUE(eventually([&] { return registry.GetCommError(key(3), nullptr) == 1; }));
    // Rounds 2 to 4 write values that differ from the starting 1 and from one another, so a value
    // left from an earlier round cannot pass.
    for (int round = 2; round <= 4; ++round) {
        for (drivesim::Station* d : drives)
            d->set(0x305, round);
        EXPECT_TRUE(eventually([&] { return allShow(round, 3); })) << round;
    }
    int v = 0;
    EXPECT_EQ(registry.GetMonitorValue(key(3), 0x305, &v), 1);
}

// The same record on Modbus RTU: a drivesim slave on a pseudo-terminal
// reached as COM7, through the real Modbus RTU library.
class RtuMonitoringPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : {"1.00", "1.01", "1.02", "1.03"})
            linkSampleDataFile("RK4", v);
        services.SetModelName(11, "RK4");
        // The library knows the port as COM7, and the variable set below leads that name to this
        // link, the simulator's end of the line.
        const std::filesystem::path link = programFolder() / "COM7";
        ::setenv("CORVANE_COM7", link.c_str(), 1); // before any thread starts
        drivesim::RtuLink& rtuLink = sim.addRtuLink(link);
        drive = &sim.addRtuSlave(rtuLink, 5,
                                 drivesim::loadStationImage(modelFile("RK4.json"), "1.03"));

        mr = linkedDriverTable(BusRtu);
        ASSERT_EQ(mr->DLLInit(), 0);
        S_CHANNEL channel{};
        text::setField(channel.channelName, "RTU_CH", text::FieldPolicy::Terminated);
        channel.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
        channel.pollPeriodMs = 20;
        channel.responseTimeoutMs = 200;
        channel.retryCount = 2;
        text::setField(channel.comPort, "COM7", text::FieldPolicy::Terminated);
        channel.baudRate = 19200;
        channel.dataBits = 8;
        mr->SaveChannel("RTU_CH", channel);
        S_STATION station{};
        text::setField(station.channelName, "RTU_CH", text::FieldPolicy::Terminated);
        text::setField(station.stationName, "RTU_5", text::FieldPolicy::Terminated);
        station.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
        // Must equal the slave number given to addRtuSlave, or no slave on the line would answer.
        station.slaveAddress = 5;
        ASSERT_EQ(mr->SaveStation("RTU_CH", station), 0);
        ASSERT_EQ(registry.AddStation("RTU_CH", "RTU_5", "RK4", "1.02", "1.03"), 0);
        CParmOnlineMap::LookupLock lock(registry);
        std::vector<S_POINT> points = registry.Lookup("RTU_5")->CopyPoints();
        dispatch::AddMonitoring(BusRtu, static_cast<int>(points.size()), points.data());
    }

    void TearDown() override
    {
        // Same order as on TCP. The environment is changed back last, when the polling thread no
        // longer runs, because changing it while another thread reads it is not thread-safe.
        monitoring.Stop();
        registry.RemoveAll();
        mr->DelChannel("RTU_CH");
        mr->DLLExit();
        sim.stop();
        ::unsetenv("CORVANE_COM7");
    }

    FakeServices services;
    drivesim::Simulator sim;
    drivesim::Station* drive = nullptr;
    const DriverTable* mr = nullptr;
    CParmOnlineMap registry;
    CThreadUpdateMonitoring monitoring{registry};
};

TEST_F(RtuMonitoringPeerTest, FailedRepliesShowInTheRecordWithTheLastValueKept)
{
    drive->set(0x383, 100);
    ASSERT_EQ(monitoring.Start(), 0);
    int v = 0;
    ASSERT_TRUE(eventually([&] {
        return registry.GetMonitorValue("RTU_5", 0x383, &v) == 0 && v == 100;
    })) << v;
    const CParmOnlineMap::InfoPtr info = registry.Lookup("RTU_5");
    EXPECT_EQ(info->GetCapacityText(), "165.5 kW");

    int next = 101;
    // A bad CRC can be tried here because RTU frames carry one, unlike Modbus TCP frames. As on
    // TCP, the fault is set before the new value so that the record keeps next - 1.
    for (const char* fault : {"exception 2 at 0x383", "bad-crc at 0x383", "silence at 0x383"}) {
        SCOPED_TRACE(fault);
        drive->addFault(fault);
        drive->set(0x383, next);
        EXPECT_TRUE(eventually([&] {
            CParmOnlineMap::LookupLock lock(registry);
            const S_POINT_VAL r = *info->GetPointValue(0x383);
            return (r.error == 1 && r.status != 0) || info->GetCommError() == 1;
        }));
        {
            CParmOnlineMap::LookupLock lock(registry);
            EXPECT_EQ(info->GetPointValue(0x383)->value, next - 1) << "the last good value";
            // An exception reply comes from a drive that answers, so its exact status is known.
            // The other two faults may put the station in error instead, and no particular status
            // is demanded of them.
            if (std::string_view(fault).starts_with("exception")) {
                EXPECT_EQ(info->GetPointValue(0x383)->status, DRIVER_STATUS_EXCEPTION_2);
            }
        }
        drive->clearFaults();
        EXPECT_TRUE(eventually([&] {
            return registry.GetMonitorValue("RTU_5", 0x383, &v) == 0 && v == next;
        })) << v;
        ++next;
    }
}

} // namespace
