// The monitoring thread against a fake dispatcher: start and stop, a stop
// that meets a blocked poll, and what a poll passes to the library.
#include "Eventually.h"
#include "RegFakes.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <thread>

using namespace corvane::connections;
using namespace corvane::connections::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kKey = "TCP_10.0.0.3";

using corvane::connections::testing::eventually;

// A gate that a fake library call waits at until the test opens it.
class Latch {
public:
    // Makes the next pass() block once. open_ is cleared here so that an earlier open() cannot let
    // that call straight through.
    void arm()
    {
        std::lock_guard lock(m_);
        armed_ = true;
        open_ = false;
    }
    // Called by the fake: blocks while armed and closed.
    void pass()
    {
        std::unique_lock lock(m_);
        if (!armed_)
            return;
        // Disarmed before the wait, so one arm() holds one call; calls after it run through until
        // the latch is armed again.
        armed_ = false;
        waiting_ = true;
        cv_.notify_all();
        // The wait gives up m_ while it blocks, which lets the test thread get into waiting() and
        // open(). The predicate covers spurious wakeups.
        cv_.wait(lock, [this] { return open_; });
        waiting_ = false;
    }
    bool waiting() const
    {
        std::lock_guard lock(m_);
        return waiting_;
    }
    void open()
    {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool open_ = false;
    bool waiting_ = false;
};

// Each test creates its monitoring thread as a local in the body, so that object is gone before
// these members are destroyed in reverse order: registry, bus, services.
class MonitoringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string log;
        ASSERT_TRUE(writeDataFile(testModelJson(), "RGT", "1.00", {}, &log)) << log;
    }

    // The same name is used for the data file written above and in the tests' AddStation() calls.
    void SetUp() override { services.SetModelName(7, "RGT"); }

    FakeServices services;
    FakeBus bus{BusTcp};
    CParmOnlineMap registry;
};

TEST_F(MonitoringTest, StartAndStopAreRefusedTwiceAndSetTheActiveFlag)
{
    CThreadUpdateMonitoring thread(registry);
    // Stopping a thread that was never started is refused with 1 and must leave the flag clear.
    EXPECT_EQ(thread.Stop(), 1);
    EXPECT_FALSE(services.Flags().monitoringActive);

    EXPECT_EQ(thread.HandleMessage(CThreadUpdateMonitoring::StartMonitoringMessage), 0);
    EXPECT_TRUE(services.Flags().monitoringActive);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.Start(), 1);
    // A message sent between start and stop is answered with 0 and must not end the polling, so
    // the count is still expected to reach 3.
    EXPECT_EQ(thread.HandleMessage(0x84E), 0);
    EXPECT_TRUE(eventually([&] { return thread.GetPollCount() >= 3; }));

    EXPECT_EQ(thread.HandleMessage(CThreadUpdateMonitoring::StopMonitoringMessage), 0);
    EXPECT_FALSE(services.Flags().monitoringActive);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Stop(), 1);

    // With no station a poll calls no library.
    EXPECT_TRUE(bus.calls().empty());
}

TEST_F(MonitoringTest, AStopWaitsForTheBlockedPollAndNoPollFollows)
{
    ASSERT_EQ(registry.AddStation("TCP_CH", kKey, "RGT", "1.00", "1.00"), 0);
    // The fake keeps a reference to the latch. Declared ahead of the thread object, the latch is
    // destroyed after it.
    Latch latch;
    bus.onGetStaStatus = [&](int n, S_POINT* p) {
        latch.pass();
        return bus.answerStatus(n, p);
    };
    CThreadUpdateMonitoring thread(registry);
    ASSERT_EQ(thread.Start(), 0);
    // Two finished polls show that the loop is turning over before the latch catches the next
    // status call.
    ASSERT_TRUE(eventually([&] { return thread.GetPollCount() >= 2; }));

    latch.arm();
    ASSERT_TRUE(eventually([&] { return latch.waiting(); }));
    // Stop() blocks until the held poll ends, so it runs on its own thread and leaves this one
    // free to open the latch.
    auto stop = std::async(std::launch::async, [&] { return thread.Stop(); });

    // Held past the trace limit: the stop says so and keeps waiting.
    ASSERT_TRUE(eventually([&] { return !services.Traces().empty(); }, 6s));
    // A wait of zero only asks for the state: timeout here means that Stop() has not returned
    // although the trace was written.
    EXPECT_EQ(stop.wait_for(0ms), std::future_status::timeout);
    EXPECT_TRUE(services.Flags().monitoringActive);

    // Counted while the poll is still held. An equal count at the end shows that the released poll
    // was the last one to ask for a status.
    const std::size_t statusCalls = bus.count("GetStaStatus");
    latch.open();
    ASSERT_EQ(stop.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(stop.get(), 0);
    EXPECT_FALSE(services.Flags().monitoringActive);
    // A stray poll needs a moment to show itself before the count is compared.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(bus.count("GetStaStatus"), statusCalls);
}

TEST_F(MonitoringTest, RefusedRecordsAreNeverPassedToTheLibrary)
{
    ASSERT_EQ(registry.AddStation("TCP_CH", kKey, "RGT", "1.00", "1.00"), 0);
    bus.refuse(0x390);
    // Adding the point succeeds although the fake refuses its address; the refusal must show
    // later, in the addresses that the polls pass on.
    ASSERT_EQ(registry.AddGraphPoint(kKey, 0x390), 0);
    bus.setRegister(0x305, 1);

    CThreadUpdateMonitoring thread(registry);
    ASSERT_EQ(thread.Start(), 0);
    ASSERT_TRUE(eventually([&] { return thread.GetPollCount() >= 5; }));
    thread.Stop();

    std::size_t copies = 0;
    for (const DriverCall& c : bus.calls("GetMonitorValue")) {
        // One address per call is asserted first, because the next check looks at the first
        // address alone.
        ASSERT_EQ(c.addresses.size(), 1u);
        EXPECT_NE(c.addresses[0], 0x390);
        ++copies;
    }
    // Without a minimum, here nine, an empty call list would skip the loop and pass the test.
    EXPECT_GE(copies, 3u * 3u);
}

TEST_F(MonitoringTest, AFailingCopyKeepsTheLastGoodValueWithTheNewErrorAndStatus)
{
    ASSERT_EQ(registry.AddStation("TCP_CH", kKey, "RGT", "1.00", "1.00"), 0);
    bus.setRegister(0x305, 5);
    // Atomic because the test thread sets it while the polling thread reads it inside the fake.
    std::atomic<bool> failing{false};
    bus.onGetMonitorValue = [&](int n, S_POINT_VAL* r) {
        if (!failing)
            return bus.answerValues(n, r);
        r->value = 0xDEAD; // what a failed copy may leave behind
        r->error = 1;
        // The call itself still returns 0, so the failure is reported through the record's error
        // and status alone.
        r->status = DRIVER_STATUS_EXCEPTION_3;
        return 0;
    };

    CThreadUpdateMonitoring thread(registry);
    ASSERT_EQ(thread.Start(), 0);
    int value = 0;
    ASSERT_TRUE(eventually([&] { return registry.GetMonitorValue(kKey, 0x305, &value) == 0; }));
    EXPECT_EQ(value, 5);

    failing = true;
    ASSERT_TRUE(eventually([&] { return registry.GetMonitorValue(kKey, 0x305, &value) == 1; }));
    thread.Stop();
    // Neither the failed read nor the 0xDEAD left by the fake may replace the 5 read before.
    EXPECT_EQ(value, 5);
    // Copied after Stop(), so no poll can change the record between the three checks.
    const S_POINT_VAL record = *registry.Lookup(kKey)->GetPointValue(0x305);
    EXPECT_EQ(record.value, 5);
    EXPECT_EQ(record.error, 1);
    EXPECT_EQ(record.status, DRIVER_STATUS_EXCEPTION_3);
}

TEST_F(MonitoringTest, AStationInErrorIsNotValuePolledAndRecoversItsTexts)
{
    ASSERT_EQ(registry.AddStation("TCP_CH", kKey, "RGT", "1.00", "1.00"), 0);
    bus.setRegister(0x305, 7);
    // The test expects this word to read as 165 W, and 0x4A55, written further down, as 165.5 kW.
    bus.setRegister(0x301, 0x0A50);
    bus.setRegister(0x302, 0x0431);
    CThreadUpdateMonitoring thread(registry);
    ASSERT_EQ(thread.Start(), 0);
    const CParmOnlineMap::InfoPtr info = registry.Lookup(kKey);
    ASSERT_TRUE(eventually([&] { return info->GetCapacityText() == "165 W"; }));

    bus.setSilent(kKey, true);
    ASSERT_TRUE(eventually([&] { return info->GetErrorCount() >= 3; }));
    // Taken after three errors, when the station is known to be in error and value copies must
    // have ceased.
    const std::size_t copies = bus.count("GetMonitorValue");
    // Changed while the station is silent, so the new text can appear only if the recovery reads
    // the register again.
    bus.setRegister(0x301, 0x4A55);
    // Three further errors prove that status polling went on while the copy count stood still.
    ASSERT_TRUE(eventually([&] { return info->GetErrorCount() >= 6; }));
    EXPECT_EQ(bus.count("GetMonitorValue"), copies);
    int value = 0;
    EXPECT_EQ(registry.GetMonitorValue(kKey, 0x305, &value), 1);

    bus.setSilent(kKey, false);
    ASSERT_TRUE(eventually([&] { return info->GetCapacityText() == "165.5 kW"; }));
    ASSERT_TRUE(eventually([&] { return registry.GetMonitorValue(kKey, 0x305, &value) == 0; }));
    thread.Stop();
    EXPECT_EQ(value, 7);
}

// A recovery's node reads run outside the registry's lookup lock: lookups,
// value reads and a removal return while the read of 0x301 is held up, and
// a record removed meanwhile does not take the late texts.
TEST_F(MonitoringTest, LookupsReturnWhileARecoveryReadIsOutstanding)
{
    ASSERT_EQ(registry.AddStation("TCP_CH", kKey, "RGT", "1.00", "1.00"), 0);
    bus.setRegister(0x305, 7);
    bus.setRegister(0x301, 0x0A50);
    bus.setRegister(0x302, 0x0431);

    // The reply to 0x301 comes 2 s late once armed, or when the test lets it go.
    std::mutex m;
    std::condition_variable cv;
    bool armed = false, outstanding = false, released = false;
    bus.onGetValue = [&](int n, S_POINT_VAL* r) {
        std::unique_lock lock(m);
        // Clearing armed on entry holds just the first read of 0x301; later reads are answered at
        // once.
        if (armed && r->registerAddress == 0x301) {
            armed = false;
            outstanding = true;
            cv.notify_all();
            cv.wait_for(lock, 2s, [&] { return released; });
            outstanding = false;
        }
        // Released before the answer is made, so the fake's own work does not run under the test's
        // mutex.
        lock.unlock();
        return bus.answerValues(n, r);
    };
    const auto stillOutstanding = [&] {
        std::lock_guard lock(m);
        return outstanding;
    };

    CThreadUpdateMonitoring thread(registry);
    ASSERT_EQ(thread.Start(), 0);
    // This handle is kept across the removal, so the record's text can still be read at the end.
    const CParmOnlineMap::InfoPtr info = registry.Lookup(kKey);
    ASSERT_TRUE(eventually([&] { return info->GetCapacityText() == "165 W"; }));
    bus.setSilent(kKey, true);
    // Arming waits for the error state, so that the read held up belongs to the recovery.
    ASSERT_TRUE(eventually([&] { return info->GetCommError() == 1; }));
    {
        std::lock_guard lock(m);
        armed = true;
    }
    bus.setRegister(0x301, 0x4A55);
    bus.setSilent(kKey, false);
    ASSERT_TRUE(eventually(stillOutstanding));

    EXPECT_EQ(registry.Lookup(kKey), info);
    // Still being outstanding after the lookup shows that the lookup did not wait for the reply.
    EXPECT_TRUE(stillOutstanding());
    int value = 0;
    registry.GetMonitorValue(kKey, 0x305, &value);
    // The communication error is expected to be cleared already, while the text read is still
    // pending.
    EXPECT_EQ(registry.GetCommError(kKey, nullptr), 0);
    EXPECT_EQ(registry.RemoveStation(kKey), 0);
    EXPECT_TRUE(stillOutstanding()) << "a registry call waited for the drive";

    {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
    const std::uint64_t polls = thread.GetPollCount();
    // Two more polls give the released one time to finish and to attempt its late store before the
    // text is checked.
    ASSERT_TRUE(eventually([&] { return thread.GetPollCount() >= polls + 2; }));
    thread.Stop();
    EXPECT_EQ(info->GetCapacityText(), "165 W") << "texts stored on a removed record";
}

} // namespace
