// A range-scan style worker adding and deleting stations through the
// configuration while the GUI thread reads the lists and registers monitor
// points, and the monitoring thread polls, all on the recording fake.
#include "StationFixture.h"

#include "corvane/connections/ThreadUpdateMonitoring.h"

#include <atomic>
#include <thread>

namespace corvane::connections::testing {
namespace {

class StationThreadsTest : public FakeFixture {};

TEST_F(StationThreadsTest, WorkerAddsAndDeletesWhileOthersReadAndPoll)
{
    constexpr int kStations = 6;
    constexpr int kRounds = 15;
    for (int n = 1; n <= kStations; ++n)
        answeringDrive(serialStationKey(BusRtu, n));
    registry.SetQuiet(true);

    CThreadUpdateMonitoring monitoring(registry);
    ASSERT_EQ(monitoring.Start(), 0);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (int n = 1; n <= kStations; ++n) {
                // As the add dialog does: an existing station of that number
                // goes first.
                config.DeleteSerialStation(BusRtu, n);
                auto r = serialRecord(BusRtu, n);
                EXPECT_EQ(config.AddStation(BusRtu, r), 0);
            }
        }
        done = true;
    });

    int reads = 0;
    while (!done) {
        for (int n = 1; n <= kStations; ++n) {
            config.IsSerialStationListed(BusRtu, n);
            int value = 0;
            registry.GetMonitorValue(serialStationKey(BusRtu, n), 0x305, &value);
        }
        config.AddRtuMonitoring(nullptr);
        config.Read([](const CCommConfig::Data& d) {
            for (const auto& r : d.rtuStations)
                EXPECT_EQ(text::field(r->modelName), "RK4");
        });
        ++reads;
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(monitoring.Stop(), 0);
    EXPECT_GT(reads, 0);

    EXPECT_EQ(listSize(BusRtu), static_cast<std::size_t>(kStations));
    EXPECT_EQ(registry.GetCount(), kStations);
    for (int n = 1; n <= kStations; ++n)
        EXPECT_TRUE(driver.isSaved(serialStationKey(BusRtu, n)));
    EXPECT_EQ(config.DeleteAllStations(BusRtu), 0);
    EXPECT_EQ(registry.GetCount(), 0);
}

} // namespace
} // namespace corvane::connections::testing
