// Two threads read the keypad while a third opens and closes the link: every
// call is answered or cleanly refused, with no race and no deadlock.
#include "PadlaneFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace corvane::padlane::test {
namespace {

TEST_F(KeypadOnSimulator, ReadersWhileTheLinkOpensAndCloses)
{
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    std::atomic<int> wrong{0};
    const auto reader = [&](int address, int expected) {
        while (!done) {
            S_POINT_VAL r = request(address);
            const std::int32_t rc = MRK_GetValue(1, &r);
            if (rc == 1) {
                ++refused;
                // Refused: the record is as it was.
                if (r.value != -1 || r.error != 1 || r.status != DRIVER_STATUS_TIMEOUT)
                    ++wrong;
            } else if (rc == 0 && r.error == 0 && r.value == expected) {
                ++answered;
            } else {
                ++wrong;
            }
        }
    };
    std::thread a(reader, 0xE0B, 0x0102);
    std::thread b(reader, keypadAddress(1, 3), 200);
    // At least 500 rounds, and on until a reader has met the closed link (a
    // loaded machine may not run the readers during the first rounds).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0;
         round < 500 || (refused.load() == 0 && std::chrono::steady_clock::now() < deadline);
         ++round) {
        EXPECT_EQ(openLink(keypadChannel("COM2")), 0) << round;
        std::int32_t result = -1;
        EXPECT_EQ(MRK_CloseChannel(&result), 0);
        EXPECT_EQ(result, 0);
    }
    ASSERT_EQ(openLink(keypadChannel("COM2")), 0);
    ASSERT_TRUE(waitFor([&] { return answered.load() > 0; }));
    done = true;
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(refused.load(), 0);
}

} // namespace
} // namespace corvane::padlane::test
