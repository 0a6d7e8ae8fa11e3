// The range-scan worker adds and deletes stations while GUI timers walk the
// lists and the configuration is saved; every access goes through the lock.
#include "ConfigFiles.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane::connections {
namespace {

using namespace test;

TEST(CommConfigThreadedTest, WorkerChangesListsWhileReadersWalkThem)
{
    testkit::TempProgramFolder home;
    const fs::path file = home.path() / "scan.ini";
    CCommConfig config;
    ASSERT_EQ(config.LoadProjectIni(file.string()), 0);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            const int number = config.GetFreeStationNo(BusRtu);
            config.Modify([&](CCommConfig::Data& d) {
                auto r = std::make_unique<_S_SRL_STN>();
                r->busType = BusRtu;
                r->stationNo = number;
                text::setField(r->stationName, "Scan " + text::formatInt(number),
                               text::FieldPolicy::Terminated);
                d.rtuStations.push_front(std::move(r));
                if (i % 3 == 2) {
                    // Delete the oldest station, as a replaced drive is.
                    d.rtuStations.pop_back();
                }
                d.setChanged(CCommConfig::RtuListChanged);
            });
            if (i % 200 == 199)
                config.ClearStationList(BusRtu);
        }
        done = true;
    });

    std::size_t walks = 0;
    while (!done) {
        // What the trip scan's station-name lookup and the tree rebuild do.
        const std::string name = config.Read([](const CCommConfig::Data& d) {
            std::string last;
            for (const auto& r : d.rtuStations)
                last = text::field(r->stationName);
            return last;
        });
        EXPECT_TRUE(name.empty() || name.starts_with("Scan ")) << name;
        // What the add dialog proposes.
        const int free = config.GetFreeStationNo(BusRtu);
        EXPECT_TRUE(free >= 1 && free <= 256) << free;
        if (++walks % 200 == 0) {
            EXPECT_NE(config.SaveConfig(), 2);
        }
    }
    worker.join();
    ASSERT_EQ(config.SaveConfig(), 0);

    const std::size_t held = config.Read([](const CCommConfig::Data& d) {
        EXPECT_FALSE(d.isChanged(CCommConfig::RtuListChanged));
        return d.rtuStations.size();
    });
    CCommConfig reloaded;
    ASSERT_EQ(reloaded.LoadProjectIni(file.string()), 0);
    EXPECT_EQ(reloaded.Read([](const CCommConfig::Data& d) { return d.rtuStations.size(); }),
              held);
}

} // namespace
} // namespace corvane::connections
