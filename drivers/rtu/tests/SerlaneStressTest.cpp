// Tree changes under running workers: a silent slave keeps the worker inside
// long transactions while every kind of configuration export runs, round
// after round. Run under AddressSanitizer and ThreadSanitizer.
#include "SerlaneFixture.h"
#include "StressChecks.h"

#include <filesystem>

namespace corvane::rtu::test {
namespace {

using namespace std::chrono_literals;
using drivers::test::prompt;

TEST_F(SerlaneTest, ConfigurationUnderRunningWorkers)
{
    const char* tmp = std::getenv("TMPDIR");
    drivesim::Simulator sim;
    auto& link = sim.addRtuLink(std::filesystem::path(tmp ? tmp : "/tmp") / "stress-link");
    const drivesim::StationImage image = drivers::test::stressImage();
    sim.addRtuSlave(link, 1, image);
    // Slave 2 never replies, so a transaction with it lasts until the timeout, 400 ms with the
    // channel below. Two of the three monitored points belong to it.
    sim.addRtuSlave(link, 2, image).addFault("silence");
    exportCom("COM7", link.path().string());

    const S_CHANNEL ch = makeChannel("COM7", 400, 3);
    ASSERT_EQ(MR_SaveChannel(channelName, ch), 0);
    S_POINT points[] = {makePoint(1, 0x300), makePoint(2, 0x300), makePoint(2, 0x301)};
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        prompt("save station 1", [] { return MR_SaveStation("", makeStation(1)); });
        prompt("save station 2", [] { return MR_SaveStation("", makeStation(2)); });
        prompt("add monitoring", [&] { return MR_AddMonitoring(3, points); });
        // This pause runs from 0 to 30 ms and the later one from 0 to 28 ms. Their cycles of 7 and
        // 5 rounds share no factor, so a pair of pauses recurs only after 35 rounds and the
        // changes meet a transaction at varying moments.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 7 * 5));
        std::int32_t result = -1;
        prompt("pause", [&] { return MR_PauseChannel(ch, &result); });
        prompt("resume", [&] { return MR_ResumeChannel(ch, &result); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5 * 7));
        // Takes out one point in turn, so other points are still monitored when their station is
        // deleted next.
        prompt("delete monitoring", [&] { return MR_DelMonitoring(1, &points[round % 3]); });
        prompt("delete station 2", [] { return MR_DelStation(channelName, stationKey(2).c_str()); });
        // In rounds 9, 19 and so on up to 99 the whole channel goes. It is saved again at once
        // because the station saves that follow need it.
        if (round % 10 == 9) {
            prompt("delete channel", [] { return MR_DelChannel(channelName); });
            ASSERT_EQ(MR_SaveChannel(channelName, ch), 0);
        }
        S_POINT_VAL v = makeItem(2, 0x300);
        prompt("read of a deleted station", [&] { return MR_GetValueEX(1, &v, 2000); });
        EXPECT_EQ(v.status, 5);
    }
    // Puts the silent station back under monitoring, so that after 100 ms, well short of the 400
    // ms timeout, exit can meet a worker still waiting for a reply.
    ASSERT_EQ(MR_SaveStation("", makeStation(2)), 0);
    ASSERT_EQ(MR_AddMonitoring(3, points), 0);
    std::this_thread::sleep_for(100ms);
    prompt("exit", [] { return MR_DLLExit(); }, 1000ms);
    ASSERT_EQ(MR_DLLInit(), 0);
}

} // namespace
} // namespace corvane::rtu::test
