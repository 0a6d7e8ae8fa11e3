// Configuration exports racing workers that sit in hanging steps: every
// export stays prompt, no tree change meets a running step (the sanitizers
// watch), and the exit joins every worker quickly.
#include "CoreFixture.h"

#include <atomic>

namespace corvane::drivers::test {
namespace {

using Step = FakeBus::Step;
using Clock = std::chrono::steady_clock;

TEST(CoreStress, PortChannels)
{
    FakeBus bus;
    Library lib(portTraits(), bus.factory());
    lib.dllInit();
    // Address -1 covers every register of the station, so whichever block or request comes up
    // meets this step.
    bus.always("RTU_1", -1, Step::hang());
    bus.always("RTU_2", -1, Step::timeout());
    // Queued once for the whole test: after these two results are used, RTU_3 is ready at each
    // call.
    bus.scriptReady("RTU_3", {Readiness::Stopped, Readiness::Failed});

    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            // The reader may ask for stations that are not saved yet or were just deleted, so its
            // return codes are not checked.
            S_POINT_VAL v[2] = {value("CH", "RTU_1", 1), value("CH2", "RTU_4", 2)};
            lib.getMonitorValue(2, v);
            S_POINT s = point("CH", "RTU_2", 0);
            lib.getStaStatus(1, &s);
        }
    });
    for (int round = 0; round < 100; ++round) {
        // One budget covers all calls of the round. A hang that no stop cuts short lasts about 10
        // s and would break the 2 s limit.
        const auto start = Clock::now();
        ASSERT_EQ(lib.saveChannel("CH", channelRecord("CH", 1, 2, 30)), 0);
        ASSERT_EQ(lib.saveChannel("CH2", channelRecord("CH2", 1, 1, 30)), 0);
        for (const char* st : {"RTU_1", "RTU_2", "RTU_3"})
            ASSERT_EQ(lib.saveStation(stationRecord("CH", st, 1)), 0);
        ASSERT_EQ(lib.saveStation(stationRecord("CH2", "RTU_4", 1, 4)), 0);
        S_POINT pts[4] = {point("CH", "RTU_1", 1), point("CH", "RTU_2", 1),
                          point("CH", "RTU_3", 1), point("CH2", "RTU_4", 2)};
        ASSERT_EQ(lib.addMonitoring(4, pts), 0);
        S_POINT_VAL v = value("CH2", "RTU_4", 3);
        ASSERT_EQ(lib.getValue(1, &v, 200), 0);
        // Preset to -1 so that the 0 checked below must have been written by the call.
        int32_t result = -1;
        ASSERT_EQ(lib.pauseChannel(channelRecord("CH", 1, 2, 30), &result), 0);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(lib.resumeChannel(channelRecord("CH", 1, 2, 30), &result), 0);
        ASSERT_EQ(result, 0);
        // A count of 1 takes only the first entry, RTU_1, the station whose steps hang.
        ASSERT_EQ(lib.delMonitoring(1, pts), 0);
        ASSERT_EQ(lib.delStation("CH", "RTU_2"), 0);
        // Odd rounds delete the channel with its remaining stations, so the next round creates it
        // anew; after even rounds the next save meets an existing channel. CH2 stays throughout.
        if (round % 2) {
            ASSERT_EQ(lib.delChannel("CH"), 0);
        }
        ASSERT_LT(Clock::now() - start, 2s) << "round " << round;
    }
    // The reader is joined before the clock starts, so the 500 ms measure the exit alone.
    done = true;
    reader.join();
    const auto start = Clock::now();
    EXPECT_EQ(lib.dllExit(), 0);
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST(CoreStress, StationChannels)
{
    FakeBus bus;
    Library lib(stationTraits(), bus.factory());
    lib.dllInit();
    bus.always("TCP_A", -1, Step::hang());
    bus.always("TCP_B", -1, Step::timeout());
    ASSERT_EQ(lib.saveChannelInfo(channelRecord("TCP_CH", 0, 3, 30)), 0);

    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            // TCP_C is the one station no round deletes, so this read keeps meeting a live entry
            // while its neighbours come and go.
            S_POINT_VAL v = value("", "TCP_C", 1);
            lib.getMonitorValue(1, &v);
        }
    });
    for (int round = 0; round < 100; ++round) {
        const auto start = Clock::now();
        bus.scriptReady("TCP_C", {Readiness::Connected});
        // Makes TCP_A hang while getting ready as well as in its transactions, so a stop can meet
        // it in either place.
        bus.scriptReady("TCP_A", {Readiness::Stopped});
        for (const char* st : {"TCP_A", "TCP_B", "TCP_C"})
            ASSERT_EQ(lib.saveStation(stationRecord("TCP_CH", st, 0)), 0);
        S_POINT pts[3] = {point("", "TCP_A", 1), point("", "TCP_B", 1), point("", "TCP_C", 1)};
        ASSERT_EQ(lib.addMonitoring(3, pts), 0);
        S_POINT_VAL v = value("", "TCP_C", 2);
        ASSERT_EQ(lib.setValue(1, &v, 100), 0);
        // The offset picks TCP_B alone; with the next call, only TCP_C is left monitored.
        ASSERT_EQ(lib.delMonitoring(1, pts + 1), 0);
        ASSERT_EQ(lib.delStationAllMonitoring("", "TCP_A"), 0);
        // Even rounds delete TCP_B and odd rounds TCP_A; the saves at the top of the next round
        // bring the missing one back.
        ASSERT_EQ(lib.delStation("", round % 2 ? "TCP_A" : "TCP_B"), 0);
        ASSERT_LT(Clock::now() - start, 2s) << "round " << round;
    }
    done = true;
    reader.join();
    // A second init ends the running workers first.
    EXPECT_EQ(lib.dllInit(), 0);
    // The last round, 99, deleted TCP_A and left TCP_B and TCP_C, so a count of 0 shows that the
    // second init emptied the tree.
    EXPECT_EQ(lib.rootEntryCount(), 0);
    const auto start = Clock::now();
    EXPECT_EQ(lib.dllExit(), 0);
    EXPECT_LT(Clock::now() - start, 500ms);
}

} // namespace
} // namespace corvane::drivers::test
