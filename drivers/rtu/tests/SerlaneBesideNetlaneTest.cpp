// Serlane and Netlane in one process: each has its own copy of the driver
// core, so ending one library leaves the other polling.
#include "SerlaneFixture.h"

#include "Netlane.h"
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
    S_CHANNEL tcp{};
    put(tcp.channelName, "TCP_CH");
    tcp.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
    tcp.responseTimeoutMs = 200;
    tcp.retryCount = 3;
    ASSERT_EQ(MT_SaveChannelInfo("TCP_CH", tcp), 0);
    S_STATION drive{};
    put(drive.channelName, "TCP_CH");
    put(drive.stationName, "TCP_127.0.0.1");
    put(drive.address, "127.0.0.1");
    drive.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
    drive.tcpPort = tcpServer->port();
    ASSERT_EQ(MT_SaveStation("", drive), 0);
    S_POINT tcpPoint{};
    put(tcpPoint.channelName, "TCP_CH");
    put(tcpPoint.stationName, "TCP_127.0.0.1");
    tcpPoint.registerAddress = 0x300;
    tcpPoint.dataType = DRIVER_TYPE_WORD;
    ASSERT_EQ(MT_AddMonitoring(1, &tcpPoint), 0);
    const auto tcpValue = [] {
        S_POINT_VAL v{};
        put(v.channelName, "TCP_CH");
        put(v.stationName, "TCP_127.0.0.1");
        v.registerAddress = 0x300;
        v.dataType = DRIVER_TYPE_WORD;
        MT_GetMonitorValue(1, &v);
        return v;
    };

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
