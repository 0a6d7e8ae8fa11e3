// Serlane and Netlane in one process: each has its own copy of the driver
// core, so ending one library leaves the other polling.
#include "NetlaneFixture.h"
#include "SerlaneFixture.h"

#include "corvane/testkit/ModbusServer.h"
#include "corvane/testkit/PtyPair.h"

namespace corvane::rtu::test {
namespace {

TEST_F(SerlaneTest, ExitLeavesNetlanePolling)
{
    testkit::PtyPair pty;
    pty.exportAs("COM8");
    auto rtuServer = testkit::ModbusServer::rtu(pty.masterFd(), 1);
    auto tcpServer = testkit::ModbusServer::tcp("127.0.0.1");
    rtuServer->set(0x300, 111);
    tcpServer->set(0x300, 222);

    ASSERT_EQ(MT_DLLInit(), 0);
    ASSERT_EQ(MT_SaveChannelInfo("TCP_CH", tcp::test::channelInfo(3, 200)), 0);
    ASSERT_EQ(MT_SaveStation("", tcp::test::station("127.0.0.1", tcpServer->port())), 0);
    S_POINT tcpPoint = tcp::test::point("127.0.0.1", 0x300);
    ASSERT_EQ(MT_AddMonitoring(1, &tcpPoint), 0);
    const auto tcpValue = [] { return tcp::test::monitored("127.0.0.1", 0x300); };

    saveBus("COM8", {1});
    S_POINT rtuPoint = makePoint(1, 0x300);
    ASSERT_EQ(MR_AddMonitoring(1, &rtuPoint), 0);
    EXPECT_TRUE(waitFor([] { return monitored(1, 0x300).value == 111; }));
    EXPECT_TRUE(waitFor([&] { return tcpValue().status == 0 && tcpValue().value == 222; }));

    ASSERT_EQ(MR_DLLExit(), 0);
    // A request written just before the exit may still be on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t rtuRequests = rtuServer->requests().size();
    tcpServer->set(0x300, 333);
    EXPECT_TRUE(waitFor([&] { return tcpValue().value == 333; }));
    EXPECT_EQ(tcpValue().status, 0);
    EXPECT_EQ(rtuServer->requests().size(), rtuRequests);
    EXPECT_EQ(MT_DLLExit(), 0);
    ASSERT_EQ(MR_DLLInit(), 0);
}

} // namespace
} // namespace corvane::rtu::test
