// Everything that shares the registry at once, until enough polls ran: the real
// monitoring thread, a worker adding and removing stations, a trip-scan
// walker, a view holding records across removals, and a language reload.
// Run under ThreadSanitizer too; the debug lock-order check stays armed.
#include "RegFakes.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/lang/LangIni.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::connections;
using namespace corvane::connections::test;
using namespace std::chrono_literals;

namespace {

TEST(RegistryThreadsTest, PollWorkerTripScanViewAndLanguageReloadShareTheRegistry)
{
    std::string log;
    ASSERT_TRUE(writeDataFile(testModelJson(), "RGT", "1.00", {}, &log)) << log;
    const std::filesystem::path langFile = programFolder() / "Lang" / "Threads.ini";
    std::filesystem::create_directories(langFile.parent_path());
    std::ofstream(langFile) << "[Online Static]\nFail=Fail\nSP=SP\nTP=TP\nSC=SC\nFC=FC\n"
                               "[Event Message]\nMsg04=Forward Control\n";

    lang::CLangIni language;
    language.SetFileName(langFile.string());
    ASSERT_TRUE(language.Load());
    FakeServices services;
    services.SetModelName(7, "RGT");
    services.UseLanguage(&language);
    FakeBus bus{BusTcp};
    bus.setRegister(0x305, 0x8000);
    bus.setRegister(0x301, 0x4A55);
    bus.setRegister(0x302, 0x0431);
    bus.setRegister(0x307, 0x0086);
    for (int a : {0x331, 0x332, 0x341, 0x383, 0x384, 0x500})
        bus.setRegister(a, a);

    CParmOnlineMap registry;
    const std::vector<std::string> keys = {"TCP_10.0.0.1", "TCP_10.0.0.2", "TCP_10.0.0.3",
                                           "TCP_10.0.0.4"};
    for (const std::string& key : keys)
        ASSERT_EQ(registry.AddStation("TCP_CH", key, "RGT", "1.00", "1.00"), 0);

    CThreadUpdateMonitoring monitoring(registry);
    ASSERT_EQ(monitoring.Start(), 0);

    // Everything runs together for at least 1.5 s and until the monitoring
    // thread has polled often enough among the others; the deadline only
    // bounds a thread that never gets to poll.
    constexpr std::uint64_t kPolls = 10;
    const auto start = std::chrono::steady_clock::now();
    const auto running = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < start + 1500ms
               || (monitoring.GetPollCount() <= kPolls && now < start + 60s);
    };
    std::atomic<int> adds{0}, scans{0}, views{0}, reloads{0};

    std::vector<std::thread> threads;
    // The range-scan worker: re-adds and removes the last two stations.
    threads.emplace_back([&] {
        for (int i = 0; running(); ++i) {
            const std::string& key = keys[2 + i % 2];
            if (i % 3 == 0)
                registry.RemoveStation(key);
            else
                EXPECT_EQ(registry.AddStation("TCP_CH", key, "RGT", "1.00", "1.00"), 0);
            ++adds;
        }
    });
    // The trip scan: lookup then structure, adding and releasing detail points.
    threads.emplace_back([&] {
        while (running()) {
            CParmOnlineMap::LookupLock lookup(registry);
            CParmOnlineMap::StructureLock structure(registry);
            for (const CParmOnlineMap::InfoPtr& info : registry.Stations()) {
                info->AddTripPoints(1);
                int value = 0;
                info->GetMonitorValue(0x331, &value);
                info->SetTripText(1);
                info->ReleaseTripPoints(1);
            }
            ++scans;
        }
    });
    // A view: keeps records across removals, reads texts and flags, runs
    // the node-text update itself and adds and releases a graph point.
    threads.emplace_back([&] {
        std::vector<CParmOnlineMap::InfoPtr> held;
        while (running()) {
            for (const std::string& key : keys) {
                if (CParmOnlineMap::InfoPtr info = registry.Lookup(key))
                    held.push_back(std::move(info));
                int value = 0;
                registry.GetMonitorValue(key, 0x305, &value);
                registry.GetCommError(key, nullptr);
                registry.AddGraphPoint(key, 0x500);
                registry.ReleaseGraphPoint(key, 0x500);
            }
            for (const CParmOnlineMap::InfoPtr& info : held) {
                info->UpdateNodeText();
                EXPECT_FALSE(info->GetCapacityText().empty());
                (void)info->GetVoltageText();
                (void)info->GetLastTripText();
                (void)(info->GetCommError() + info->GetErrorCount() + info->GetMotor1Poles());
            }
            if (held.size() > 64)
                held.erase(held.begin(), held.begin() + 32);
            held.front()->Stop();
            registry.RefreshStatusFields();
            ++views;
        }
    });
    // Stations dropping out and coming back: the poll re-reads node texts.
    threads.emplace_back([&] {
        for (int i = 0; running(); ++i) {
            bus.setSilent(keys[i % keys.size()], i % 2 == 0);
            std::this_thread::sleep_for(3ms);
        }
    });
    // The language reload.
    threads.emplace_back([&] {
        while (running()) {
            language.Load();
            ++reloads;
            std::this_thread::sleep_for(1ms);
        }
    });

    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(monitoring.Stop(), 0);
    EXPECT_GT(monitoring.GetPollCount(), kPolls);
    EXPECT_GT(adds.load(), 0);
    EXPECT_GT(scans.load(), 0);
    EXPECT_GT(views.load(), 0);
    EXPECT_GT(reloads.load(), 0);
}

} // namespace
