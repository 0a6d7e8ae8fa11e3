// The core and engine on the fake transport: queue-and-wait, service order,
// failure marking, station status, binding and search.
#include "CoreFixture.h"

#include <algorithm>
#include <vector>

namespace corvane::drivers::test {
namespace {

using Step = FakeBus::Step;
using Clock = std::chrono::steady_clock;

TEST_F(PortLibrary, QueueAndWait)
{
    addStation("RTU_1");
    bus.set("RTU_1", 7, 0xFFFF);

    // A count of 0 returns at once; a null array with a count is refused.
    auto start = Clock::now();
    EXPECT_EQ(lib->getValue(0, nullptr), 0);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(lib->getValue(1, nullptr), 1);

    // Duplicates make one request and both get the answer; unknown channel
    // and a station missing from its channel answer status 5 at once,
    // keeping value and rawError.
    S_POINT_VAL items[4] = {value("CH", "RTU_1", 7), value("CH", "RTU_1", 7),
                            value("NOPE", "RTU_1", 7), value("CH", "RTU_9", 7)};
    items[2].rawError = 77;
    items[3].rawError = 77;
    start = Clock::now();
    EXPECT_EQ(lib->getValue(4, items), 0);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(bus.log().size(), 1u);
    for (int i : {0, 1}) {
        EXPECT_EQ(items[i].value, 65535);
        EXPECT_EQ(items[i].error, 0);
        EXPECT_EQ(items[i].status, 0);
    }
    for (int i : {2, 3}) {
        EXPECT_EQ(items[i].value, -1);
        EXPECT_EQ(items[i].rawError, 77);
        EXPECT_EQ(items[i].error, 1);
        EXPECT_EQ(items[i].status, DRIVER_STATUS_NOT_FOUND);
    }

    // Duplicates of an unanswered request both read error 1; the EX time-out
    // bounds the call long before the default, and the preset value stays.
    bus.always("RTU_1", 8, Step::timeout());
    S_POINT_VAL pending[2] = {value("CH", "RTU_1", 8), value("CH", "RTU_1", 8)};
    start = Clock::now();
    EXPECT_EQ(lib->getValue(2, pending, 150), 0);
    EXPECT_LT(Clock::now() - start, 2s);
    for (const auto& p : pending) {
        EXPECT_EQ(p.error, 1);
        EXPECT_EQ(p.value, -1);
    }
    bus.clear();

    // A write carries the low 16 bits of the value.
    S_POINT_VAL w = value("CH", "RTU_1", 9, -1);
    EXPECT_EQ(lib->setValue(1, &w), 0);
    EXPECT_EQ(w.error, 0);
    EXPECT_EQ(bus.get("RTU_1", 9), 0xFFFF);
}

TEST_F(PortLibrary, ServiceOrderIsByKeyOneItemPerPass)
{
    addStation("RTU_2", 2);
    addStation("RTU_10", 10);
    S_POINT_VAL items[3] = {value("CH", "RTU_2", 0x305), value("CH", "RTU_10", 0x301),
                            value("CH", "RTU_2", 0x301)};
    EXPECT_EQ(lib->getValue(3, items), 0);
    const auto log = bus.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].station, "RTU_10");
    EXPECT_EQ(log[0].slave, 10);
    EXPECT_EQ(log[1].station, "RTU_2");
    EXPECT_EQ(log[1].address, 0x301);
    EXPECT_EQ(log[2].address, 0x305);
}

// Monitoring through the failure table: one station with two blocks.
struct FailureCase {
    const char* name;
    std::vector<Step> firstBlock;  // steps for address 10 (the first block)
    int expectStatus;              // of address 10 once the steps are used up
    int expectFlag;                // station error flag then
    bool secondBlockRead;          // address 20 read meanwhile
};

class Failures : public PortLibrary, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, Marking)
{
    const FailureCase& c = GetParam();
    addStation("RTU_1");
    addStation("RTU_2");   // a healthy second station keeps the port open
    bus.set("RTU_1", 10, 5);
    bus.set("RTU_1", 20, 6);
    bus.always("RTU_1", 10, Step::hang());
    S_POINT_VAL warm = value("CH", "RTU_2", 30);
    ASSERT_EQ(lib->getValue(1, &warm), 0);
    ASSERT_EQ(stationFlag("RTU_2"), 0);
    S_POINT pts[3] = {point("CH", "RTU_1", 10), point("CH", "RTU_1", 20), point("CH", "RTU_2", 30)};
    bus.script("RTU_1", 10, c.firstBlock);
    // Run until the scripted steps are spent: the block then hangs, which
    // freezes the outcome.
    EXPECT_EQ(lib->addMonitoring(3, pts), 0);
    const size_t steps = c.firstBlock.size();
    ASSERT_TRUE(waitFor([&] {
        size_t n = 0;
        for (const auto& l : bus.log())
            n += (l.station == "RTU_1" && l.address == 10);
        return n > steps;
    }));
    const S_POINT_VAL v = monitored("RTU_1", 10);
    EXPECT_EQ(v.status, c.expectStatus) << c.name;
    EXPECT_EQ(stationFlag("RTU_1"), c.expectFlag) << c.name;
    bool second = false;
    for (const auto& l : bus.log())
        second |= (l.station == "RTU_1" && l.address == 20);
    EXPECT_EQ(second, c.secondBlockRead) << c.name;
    EXPECT_EQ(bus.resetsAfterFailures("RTU_1"), 0) << "RTU_2 still answers";
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Failures,
    ::testing::Values(
        FailureCase{"timeout-timeout-good", {Step::timeout(), Step::timeout(), Step::answer()}, 0, 0, true},
        FailureCase{"exception-first-block",
                    {Step::reply(11), Step::reply(11), Step::reply(11)}, 11, 1, false},
        FailureCase{"silent-first-block",
                    {Step::timeout(), Step::timeout(), Step::timeout()}, 100, 1, false},
        FailureCase{"send-failures", {Step::sendFailure(), Step::sendFailure(), Step::sendFailure()},
                    100, 1, false}),
    [](const auto& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

TEST_F(PortLibrary, ExceptionOnFirstBlockLeavesOtherBlocksPolled)
{
    addStation("RTU_1");
    bus.set("RTU_1", 20, 6);
    bus.always("RTU_1", 10, Step::reply(11));
    // One good reply first, so the station answers.
    S_POINT_VAL warm = value("CH", "RTU_1", 20);
    ASSERT_EQ(lib->getValue(1, &warm), 0);
    S_POINT pts[2] = {point("CH", "RTU_1", 10), point("CH", "RTU_1", 20)};
    EXPECT_EQ(lib->addMonitoring(2, pts), 0);
    ASSERT_TRUE(waitFor([&] { return monitored("RTU_1", 20).status == 0; }));
    ASSERT_TRUE(waitFor([&] { return monitored("RTU_1", 10).status == 11; }));
    EXPECT_EQ(monitored("RTU_1", 20).value, 6);
    EXPECT_EQ(stationFlag("RTU_1"), 0);
}

// A monitor block that answers with an exception takes three attempts 20 ms
// apart and a rest of 10 ms: a read queued meanwhile is served in the next
// pass, not after the step; the other block is still polled, and the failing
// one still ends with its status.
TEST_F(PortLibrary, RequestsGoAheadOfAFailingMonitorStep)
{
    addStation("RTU_1");
    bus.set("RTU_1", 20, 6);
    bus.set("RTU_1", 30, 7);
    bus.always("RTU_1", 10, Step::reply(11));
    S_POINT pts[2] = {point("CH", "RTU_1", 10), point("CH", "RTU_1", 30)};
    ASSERT_EQ(lib->addMonitoring(2, pts), 0);
    ASSERT_TRUE(waitFor([&] { return !bus.log().empty(); }));
    std::vector<Clock::duration> calls;
    for (int i = 0; i < 11; ++i) {
        std::this_thread::sleep_for(7ms);
        S_POINT_VAL v = value("CH", "RTU_1", 20);
        const auto start = Clock::now();
        ASSERT_EQ(lib->getValue(1, &v), 0);
        calls.push_back(Clock::now() - start);
        EXPECT_EQ(v.value, 6);
    }
    std::sort(calls.begin(), calls.end());
    EXPECT_LT(calls[calls.size() / 2], 10ms) << "reads waited for the monitor step";
    int secondBlockReads = 0;
    for (const auto& l : bus.log())
        secondBlockReads += l.address == 30;
    EXPECT_GE(secondBlockReads, 2) << "the failing block held up the round";
    ASSERT_TRUE(waitFor([&] { return monitored("RTU_1", 10).status == 11; }));
    EXPECT_EQ(monitored("RTU_1", 30).value, 7);
    EXPECT_EQ(stationFlag("RTU_1"), 0);
}

TEST_F(PortLibrary, SilentStationIsRestoredByAGoodReply)
{
    addStation("RTU_1");
    bus.set("RTU_1", 10, 5);
    bus.set("RTU_1", 20, 6);
    bus.always("RTU_1", -1, Step::timeout());
    S_POINT pts[2] = {point("CH", "RTU_1", 10), point("CH", "RTU_1", 20)};
    EXPECT_EQ(lib->addMonitoring(2, pts), 0);
    ASSERT_TRUE(waitFor([&] { return monitored("RTU_1", 20).status == 100; }));
    EXPECT_EQ(monitored("RTU_1", 10).status, 100);
    // Its only station in error: the port is reset at the third failure.
    EXPECT_GE(bus.resetsAfterFailures("RTU_1"), 1);
    bus.clear();
    ASSERT_TRUE(waitFor([&] { return monitored("RTU_1", 20).status == 0; }));
    EXPECT_EQ(monitored("RTU_1", 10).value, 5);
    EXPECT_EQ(monitored("RTU_1", 20).value, 6);
    EXPECT_EQ(stationFlag("RTU_1"), 0);
}

TEST_F(PortLibrary, ThreeTimeoutsOnARequestMarkTheStation)
{
    addStation("RTU_1");
    bus.always("RTU_1", 10, Step::timeout());
    S_POINT_VAL warm = value("CH", "RTU_1", 20);
    ASSERT_EQ(lib->getValue(1, &warm), 0);
    ASSERT_EQ(stationFlag("RTU_1"), 0);
    bus.clearLog();
    S_POINT_VAL v = value("CH", "RTU_1", 10);
    const auto start = Clock::now();
    EXPECT_EQ(lib->getValue(1, &v), 0);
    EXPECT_EQ(v.status, 9);
    EXPECT_EQ(v.error, 1);
    EXPECT_EQ(v.value, -1);  // no reply: the preset value stays
    EXPECT_LT(Clock::now() - start, 2s);
    // The third time-out put the station and its points in error.
    EXPECT_EQ(stationFlag("RTU_1"), 1);
    EXPECT_EQ(bus.resetsAfterFailures("RTU_1"), 1);
    // Attempts are at least 20 ms apart.
    std::vector<Clock::time_point> times;
    for (const auto& l : bus.log())
        if (l.address == 10)
            times.push_back(l.time);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[1] - times[0], 50ms + 20ms);
}

TEST_F(PortLibrary, StopMidAttemptLeavesEverythingUntouched)
{
    addStation("RTU_1");
    bus.set("RTU_1", 10, 5);
    S_POINT_VAL warm = value("CH", "RTU_1", 10);
    ASSERT_EQ(lib->getValue(1, &warm), 0);
    ASSERT_EQ(warm.status, 0);
    bus.always("RTU_1", 10, Step::hang());
    S_POINT p = point("CH", "RTU_1", 10);
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(lib->addMonitoring(1, &p), 0);
        ASSERT_TRUE(waitFor([&] { return !bus.log().empty() && bus.log().back().address == 10; }));
        std::this_thread::sleep_for(20ms);
    }
    // Five steps were cut short: nothing counted, nothing written.
    EXPECT_EQ(monitored("RTU_1", 10).status, DRIVER_STATUS_PENDING);
    EXPECT_EQ(stationFlag("RTU_1"), 0);
    EXPECT_EQ(bus.resetsAfterFailures("RTU_1"), 0);
}

TEST(PortLibraryRetries, RetryCountZeroSendsNothing)
{
    FakeBus bus;
    Library lib(portTraits(), bus.factory());
    lib.dllInit();
    ASSERT_EQ(lib.saveChannel("CH", channelRecord("CH", 1, 0, 50)), 0);
    ASSERT_EQ(lib.saveStation(stationRecord("CH", "RTU_1", 1)), 0);
    S_POINT p = point("CH", "RTU_1", 10);
    ASSERT_EQ(lib.addMonitoring(1, &p), 0);
    S_POINT_VAL v = value("CH", "RTU_1", 10);
    EXPECT_EQ(lib.getValue(1, &v, 100), 0);
    EXPECT_EQ(v.error, 1);
    EXPECT_EQ(v.value, -1);
    S_POINT_VAL m = value("CH", "RTU_1", 10);
    ASSERT_TRUE(waitFor([&] {
        lib.getMonitorValue(1, &m);
        return m.status == 100;
    }));
    EXPECT_TRUE(bus.log().empty());
}

TEST_F(PortLibrary, DataTypes)
{
    addStation("RTU_1");
    bus.set("RTU_1", 1, 0x8001);  // bit 7 of the first byte set
    bus.set("RTU_1", 2, 0x7FFF);  // bit 7 clear
    bus.set("RTU_1", 3, 0x1234);
    S_POINT pts[4] = {point("CH", "RTU_1", 1, 2), point("CH", "RTU_1", 2, 2),
                      point("CH", "RTU_1", 3, 1), point("CH", "RTU_1", 4, 3)};
    ASSERT_EQ(lib->addMonitoring(4, pts), 0);
    ASSERT_TRUE(waitFor([&] { return monitored("RTU_1", 3).status == 0
                                     && monitored("RTU_1", 2).status == 0; }));
    EXPECT_EQ(monitored("RTU_1", 1).value, 1);
    EXPECT_EQ(monitored("RTU_1", 2).value, 0);
    EXPECT_EQ(monitored("RTU_1", 3).value, 0x1234);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& l : bus.log())
            if (l.address == 4)
                return true;
        return false;
    }));
    EXPECT_EQ(monitored("RTU_1", 4).status, DRIVER_STATUS_PENDING);
}

TEST_F(PortLibrary, StationStatus)
{
    addStation("RTU_1");
    S_POINT p = point("CH", "RTU_1", 0x55, 7);
    ASSERT_EQ(lib->getStaStatus(1, &p), 0);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.registerAddress, 1);
    EXPECT_EQ(p.dataType, 1);
    S_POINT_VAL v = value("CH", "RTU_1", 3);
    ASSERT_EQ(lib->getValue(1, &v), 0);
    ASSERT_EQ(lib->getStaStatus(1, &p), 0);
    EXPECT_EQ(p.registerAddress, 0);
    EXPECT_EQ(p.dataType, 0);

    S_POINT unknown = point("CH", "RTU_7", 0x55, 7);
    S_POINT before = unknown;
    ASSERT_EQ(lib->getStaStatus(1, &unknown), 0);
    EXPECT_EQ(unknown.result, 1);
    unknown.result = before.result;
    EXPECT_EQ(std::memcmp(&unknown, &before, sizeof before), 0);

    S_POINT_VAL unmonitored = value("CH", "RTU_1", 3, 42);
    ASSERT_EQ(lib->getMonitorValue(1, &unmonitored), 0);
    EXPECT_EQ(unmonitored.status, DRIVER_STATUS_NOT_MONITORED);
    EXPECT_EQ(unmonitored.value, 42);
}

TEST_F(PortLibrary, Search)
{
    S_SEARCH probes[2]{};
    for (auto& p : probes)
        copyText(p.channelName, sizeof p.channelName, "CH");
    probes[0].registerAddress = 0x300;
    probes[1].registerAddress = 0x301;
    bus.set("NoName", 0x300, 0x1234);
    int32_t anyError = 7;
    ASSERT_EQ(lib->searchInv(3, 2, probes, &anyError), 0);
    EXPECT_EQ(anyError, 0);
    EXPECT_EQ(probes[0].value, 0x1234);
    EXPECT_EQ(bus.log().at(0).slave, 3);

    // A silent slave: every probe 9 after the first probe's attempts only.
    bus.clearLog();
    bus.always("NoName", -1, Step::timeout());
    ASSERT_EQ(lib->searchInv(4, 2, probes, &anyError), 0);
    EXPECT_EQ(anyError, 1);
    EXPECT_EQ(probes[0].status, 9);
    EXPECT_EQ(probes[1].status, 9);
    EXPECT_EQ(bus.log().size(), 3u);
}

TEST(PortLibrarySearch, UnansweredProbesAreNoCleanResult)
{
    FakeBus bus;
    Library lib(portTraits(), bus.factory());
    lib.dllInit();
    ASSERT_EQ(lib.saveChannel("CH", channelRecord("CH", 1, 0, 50)), 0);
    S_SEARCH probe{};
    copyText(probe.channelName, sizeof probe.channelName, "CH");
    int32_t anyError = 0;
    ASSERT_EQ(lib.searchInv(1, 1, &probe, &anyError, 100), 0);
    EXPECT_EQ(anyError, 1);
    EXPECT_EQ(probe.error, 1);
}

// The station layout: binding refusals leave the bus running (one worker
// per station, 32 slots).
TEST(StationLibrary, RefusedBindingKeepsPolling)
{
    FakeBus bus;
    Library lib(stationTraits(), bus.factory());
    lib.dllInit();
    ASSERT_EQ(lib.saveChannelInfo(channelRecord("TCP_CH", 0, 3, 50)), 0);
    for (int i = 1; i <= 32; ++i) {
        const std::string name = "TCP_" + std::to_string(i);
        ASSERT_EQ(lib.saveStation(stationRecord("TCP_CH", name, 0)), 0);
        bus.set(name, 5, std::uint16_t(i));
    }
    std::vector<S_POINT> pts;
    for (int i = 1; i <= 32; ++i)
        pts.push_back(point("", "TCP_" + std::to_string(i), 5));
    ASSERT_EQ(lib.addMonitoring(32, pts.data()), 0);
    S_POINT_VAL v = value("", "TCP_17", 5);
    ASSERT_TRUE(waitFor([&] {
        lib.getMonitorValue(1, &v);
        return v.status == 0;
    }));

    ASSERT_EQ(lib.saveStation(stationRecord("TCP_CH", "TCP_33", 0)), 0);
    S_POINT extra = point("", "TCP_33", 5);
    EXPECT_EQ(lib.addMonitoring(1, &extra), 1);
    S_POINT_VAL r = value("", "TCP_1", 5);
    EXPECT_EQ(lib.getValue(1, &r), 1);
    // The 32 keep polling after the refusal.
    const auto seen = bus.log().size();
    bus.set("TCP_17", 5, 1717);
    ASSERT_TRUE(waitFor([&] {
        lib.getMonitorValue(1, &v);
        return v.value == 1717;
    }));
    EXPECT_GT(bus.log().size(), seen);

    // Deleting the unbound 33rd is immediate; binding works again.
    const auto start = Clock::now();
    EXPECT_EQ(lib.delStation("", "TCP_33"), 0);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(lib.rootEntryCount(), 32);
    EXPECT_EQ(lib.addMonitoring(1, &pts[0]), 0);
    // A bound station is deleted through its worker, also promptly.
    EXPECT_EQ(lib.delStation("", "TCP_1"), 0);
    EXPECT_EQ(lib.rootEntryCount(), 31);
    EXPECT_FALSE(lib.workerNamed("TCP_1"));
    EXPECT_LT(Clock::now() - start, 2s);
}

TEST(StationLibrary, RefusalsAndMissingRoot)
{
    FakeBus bus;
    Library lib(stationTraits(), bus.factory());
    S_POINT_VAL v = value("", "TCP_1", 5);
    EXPECT_EQ(lib.getMonitorValue(1, &v), 1);
    lib.dllInit();
    EXPECT_EQ(lib.saveChannel("X", channelRecord("X", 0, 1, 1)), 1);
    EXPECT_EQ(lib.delChannel("X"), 1);
    EXPECT_EQ(lib.saveChannelInfo(channelRecord("X", 1, 1, 1)), 1);
    EXPECT_EQ(lib.saveStation(stationRecord("", "TCP_1", 1)), 1);
    EXPECT_EQ(lib.dllExit(), 0);
    EXPECT_EQ(lib.saveStation(stationRecord("", "TCP_1", 0)), 1);
}

} // namespace
} // namespace corvane::drivers::test
