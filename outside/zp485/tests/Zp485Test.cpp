// The ZP_ exports: protocol code 2 only, the per-entry result of
// ZP_AddMonitoring, the wire against the drive simulator on a
// pseudo-terminal, and ZP485 beside Serlane in one process.
#include "Zp485Fixture.h"

#include "SerlaneFixture.h"
#include "corvane/drivesim/Simulator.h"

#include <filesystem>

namespace corvane::zp485::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// COM41 names a device that does not exist: the port fails, nothing more.
class Zp485WithoutDevice : public Zp485Test {
protected:
    void SetUp() override
    {
        exportCom("COM41", tempDir() + "/no-such-device");
        Zp485Test::SetUp();
    }
};

TEST_F(Zp485WithoutDevice, AcceptsProtocolCodeTwoOnly)
{
    for (int code : {int(DRIVER_PROTOCOL_MODBUS_TCP), int(DRIVER_PROTOCOL_MODBUS_RTU), 3, -1}) {
        S_CHANNEL c = makeChannel("COM41");
        c.protocol = code;
        EXPECT_EQ(ZP_SaveChannel(channelName, c), 1) << code;
    }
    // None of them filed the channel.
    EXPECT_EQ(ZP_SaveStation("", makeStation(1)), 1);
    ASSERT_EQ(ZP_SaveChannel(channelName, makeChannel("COM41")), 0);

    struct Case {
        int number;
        int protocol;
        int saved;   // what ZP_SaveStation returns
        int found;   // ZP_GetStaStatus result afterwards
    };
    // A station number is one byte on the line: 1 to 255.
    const Case cases[] = {{1, DRIVER_PROTOCOL_MODBUS_TCP, 1, 1},
                          {2, DRIVER_PROTOCOL_MODBUS_RTU, 1, 1},
                          {3, DRIVER_PROTOCOL_ZP485, 0, 0},
                          {255, DRIVER_PROTOCOL_ZP485, 0, 0},
                          {0, DRIVER_PROTOCOL_ZP485, 1, 1},
                          {256, DRIVER_PROTOCOL_ZP485, 1, 1},
                          {259, DRIVER_PROTOCOL_ZP485, 1, 1},
                          {-1, DRIVER_PROTOCOL_ZP485, 1, 1}};
    for (const Case& c : cases) {
        S_STATION s = makeStation(c.number);
        s.protocol = c.protocol;
        EXPECT_EQ(ZP_SaveStation("", s), c.saved) << c.number << " " << c.protocol;
    }
    for (const Case& c : cases) {
        S_POINT st = makePoint(c.number, 0x300);
        ASSERT_EQ(ZP_GetStaStatus(1, &st), 0);
        EXPECT_EQ(st.result, c.found) << c.number << " " << c.protocol;
    }
}

TEST_F(Zp485WithoutDevice, AddMonitoringWritesEachResult)
{
    const auto add = [](std::vector<S_POINT> points, std::int32_t expectedCall) {
        for (S_POINT& p : points)
            p.result = 7; // whatever the caller left there is overwritten
        EXPECT_EQ(ZP_AddMonitoring(static_cast<std::int32_t>(points.size()), points.data()),
                  expectedCall);
        std::vector<int> results;
        for (const S_POINT& p : points)
            results.push_back(p.result);
        return results;
    };
    using R = std::vector<int>;

    // No channel at all: the call is refused, and no entry is taken.
    EXPECT_EQ(add({makePoint(3, 0x300)}, 1), R{1});

    ASSERT_EQ(ZP_SaveChannel(channelName, makeChannel("COM41")), 0);
    ASSERT_EQ(ZP_SaveStation("", makeStation(3)), 0);
    // A station the channel does not hold yet is still taken: only the
    // channel decides.
    EXPECT_EQ(add({makePoint(3, 0x300), makePoint(9, 0x301), makePoint(3, 0x302, "RTU_CH"),
                   makePoint(3, 0x303, "")},
                  0),
              (R{0, 0, 1, 1}));
    // Points not taken are never polled; taken ones are.
    EXPECT_EQ(monitored(3, 0x302, "RTU_CH").status, DRIVER_STATUS_NOT_FOUND);
    const S_POINT_VAL taken = monitored(3, 0x300);
    EXPECT_NE(taken.status, DRIVER_STATUS_NOT_FOUND);
    EXPECT_NE(taken.status, DRIVER_STATUS_NOT_MONITORED);

    // The rule follows channels saved and deleted later.
    ASSERT_EQ(ZP_SaveChannel("485_B", makeChannel("COM41", 150, 2, "485_B")), 0);
    ASSERT_EQ(ZP_DelChannel(channelName), 0);
    EXPECT_EQ(add({makePoint(3, 0x300), makePoint(3, 0x300, "485_B")}, 0), (R{1, 0}));
}

drivesim::StationImage modelImage()
{
    const char* src = std::getenv("CORVANE_SOURCE_DIR");
    return drivesim::loadStationImage(fs::path(src ? src : ".") / "tools/models/RK4.json");
}

std::vector<drivesim::Request> since(const drivesim::Station& s, std::size_t from)
{
    const auto log = s.requests();
    return {log.begin() + static_cast<long>(std::min(from, log.size())), log.end()};
}

class Zp485OnSimulator : public Zp485Test {
protected:
    void SetUp() override
    {
        image = modelImage();
        line = &sim.addRtuLink(fs::path(tempDir()) / "cv-485");
        rtu = &sim.addRtuLink(fs::path(tempDir()) / "cv-rtu");
        // Exported before any thread of the libraries starts.
        exportCom("COM2", line->path().string());
        exportCom("COM1", rtu->path().string());
        Zp485Test::SetUp();
    }
    void TearDown() override
    {
        Zp485Test::TearDown();
        sim.stop();
    }

    void saveLine(std::initializer_list<int> numbers, int timeoutMs = 500, int retries = 2)
    {
        saveBus("COM2", numbers, timeoutMs, retries);
    }

    drivesim::Simulator sim;
    drivesim::RtuLink* line = nullptr; // the ZP485 line, COM2
    drivesim::RtuLink* rtu = nullptr;  // Serlane's, COM1
    drivesim::StationImage image;
};

TEST_F(Zp485OnSimulator, IdentityWriteMonitoringAndSearch)
{
    drivesim::Station& s7 = sim.addRtuSlave(*line, 7, image);
    sim.setFrozen(true);
    saveLine({7});

    // The identity reads of a connect, in one call.
    S_POINT_VAL identity[] = {makeItem(7, 0x300), makeItem(7, 0xE0B), makeItem(7, 0x303)};
    ASSERT_EQ(ZP_GetValue(3, identity), 0);
    for (const S_POINT_VAL& v : identity) {
        EXPECT_EQ(v.status, 0) << std::hex << v.registerAddress;
        EXPECT_EQ(v.error, 0);
        EXPECT_EQ(v.value, s7.get(static_cast<std::uint16_t>(v.registerAddress)));
    }
    // Modbus RTU function 3 to slave 7, register field = address - 1.
    auto log = s7.requests();
    ASSERT_EQ(log.size(), 3u);
    for (const auto& r : log) {
        EXPECT_EQ(r.unit, 7);
        EXPECT_EQ(r.function, 3);
        EXPECT_EQ(r.wireAddress, r.address - 1);
        EXPECT_TRUE(r.fault.empty());
    }

    // Both write forms: function 6, the value as a word.
    S_POINT_VAL plain = makeItem(7, 0x382, 3);
    ASSERT_EQ(ZP_SetValue(1, &plain), 0);
    EXPECT_EQ(plain.error, 0);
    EXPECT_EQ(s7.get(0x382), 3);
    S_POINT_VAL ex = makeItem(7, 0x382, 0xFFFF);
    ASSERT_EQ(ZP_SetValueEX(1, &ex, 10000), 0);
    EXPECT_EQ(ex.error, 0);
    EXPECT_EQ(s7.get(0x382), 0xFFFF);
    log = since(s7, 3);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].function, 6);
    EXPECT_EQ(log[0].wireAddress, 0x381);
    EXPECT_EQ(log[0].value, 3);
    EXPECT_EQ(log[1].value, 0xFFFF);

    // Monitoring follows the drive, and the station reads out of error.
    S_POINT p = makePoint(7, 0x305);
    ASSERT_EQ(ZP_AddMonitoring(1, &p), 0);
    EXPECT_EQ(p.result, 0);
    s7.set(0x305, 0x1234);
    EXPECT_TRUE(waitFor([] {
        const S_POINT_VAL v = monitored(7, 0x305);
        return v.status == 0 && v.value == 0x1234;
    }));
    S_POINT st = makePoint(7, 0);
    ASSERT_EQ(ZP_GetStaStatus(1, &st), 0);
    EXPECT_EQ(st.result, 0);
    EXPECT_EQ(st.registerAddress, 0);
    EXPECT_EQ(st.dataType, 0);
    ASSERT_EQ(ZP_DelMonitoring(1, &p), 0);

    // The search probes 0x300: number 7 answers with its model code, 8 is
    // silent after the attempts of the first probe.
    S_SEARCH found = makeProbe(0x300);
    std::int32_t anyError = 1;
    ASSERT_EQ(ZP_SearchINV(7, 1, &found, &anyError), 0);
    EXPECT_EQ(anyError, 0);
    EXPECT_EQ(found.error, 0);
    EXPECT_EQ(found.value, s7.get(0x300));
    S_SEARCH silent = makeProbe(0x300);
    anyError = 1;
    const std::size_t before = sim.requests().size();
    ASSERT_EQ(ZP_SearchINV(8, 1, &silent, &anyError), 0);
    EXPECT_EQ(anyError, 1);
    EXPECT_EQ(silent.error, 1);
    EXPECT_EQ(silent.status, DRIVER_STATUS_TIMEOUT);
    EXPECT_EQ(sim.requests().size(), before); // nobody else was asked
}

// Serlane and ZP485 each hold their own core: the same station keys and
// channel names do not meet, and deleting Serlane's channel leaves the
// ZP485 line polling.
TEST_F(Zp485OnSimulator, BesideSerlaneOnTwoPorts)
{
    drivesim::Station& r1 = sim.addRtuSlave(*rtu, 1, image);
    drivesim::Station& z7 = sim.addRtuSlave(*line, 7, image);
    r1.set(0x305, 111);
    z7.set(0x305, 777);

    ASSERT_EQ(MR_DLLInit(), 0);
    const S_CHANNEL rtuChannel = rtu::test::makeChannel("COM1", 150, 2);
    ASSERT_EQ(MR_SaveChannel("RTU_CH", rtuChannel), 0);
    // Serlane refuses the ZP485 code; ZP485 the RTU code (the test above).
    S_CHANNEL wrong = rtuChannel;
    wrong.protocol = DRIVER_PROTOCOL_ZP485;
    EXPECT_EQ(MR_SaveChannel("RTU_CH", wrong), 1);
    ASSERT_EQ(MR_SaveStation("", rtu::test::makeStation(1)), 0);
    S_POINT rtuPoint = rtu::test::makePoint(1, 0x305);
    ASSERT_EQ(MR_AddMonitoring(1, &rtuPoint), 0);
    const auto rtuValue = [] { return rtu::test::monitored(1, 0x305); };

    saveLine({7});
    S_POINT zpPoint = makePoint(7, 0x305);
    ASSERT_EQ(ZP_AddMonitoring(1, &zpPoint), 0);
    EXPECT_TRUE(waitFor([&] { return rtuValue().status == 0 && rtuValue().value == 111; }));
    EXPECT_TRUE(waitFor([] { return monitored(7, 0x305).value == 777; }));

    // Neither library knows the other's station.
    S_POINT cross = zpPoint;
    ASSERT_EQ(MR_GetStaStatus(1, &cross), 0);
    EXPECT_EQ(cross.result, 1);
    cross = rtuPoint;
    ASSERT_EQ(ZP_GetStaStatus(1, &cross), 0);
    EXPECT_EQ(cross.result, 1);

    ASSERT_EQ(MR_DelChannel("RTU_CH"), 0);
    EXPECT_EQ(rtuValue().status, DRIVER_STATUS_NOT_FOUND);
    std::this_thread::sleep_for(100ms); // a request written before the delete may still arrive
    const int rtuRequests = r1.requestCount();
    const int zpRequests = z7.requestCount();
    z7.set(0x305, 778);
    EXPECT_TRUE(waitFor([] { return monitored(7, 0x305).value == 778; }));
    EXPECT_EQ(monitored(7, 0x305).status, 0);
    EXPECT_TRUE(waitFor([&] { return z7.requestCount() > zpRequests + 3; }));
    EXPECT_EQ(r1.requestCount(), rtuRequests);
    EXPECT_EQ(MR_DLLExit(), 0);
}

} // namespace
} // namespace corvane::zp485::test
