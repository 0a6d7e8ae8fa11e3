// Netlane through its exports against real peers on 127.0.0.N: a libmodbus
// server, a byte-level script peer and plain sockets.
#include "NetlaneFixture.h"

#include "corvane/testkit/ModbusServer.h"
#include "corvane/testkit/ScriptPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace corvane::tcp::test {
namespace {

using corvane::testkit::ModbusFault;
using corvane::testkit::ModbusServer;
using corvane::testkit::ScriptPeer;

using Netlane = NetlaneTest;

// Walks one server through reads, a write, exception replies, monitoring and a dropped connection.
// The station is saved once and kept throughout, so faults left on the server would leak into
// later steps; they are cleared before each exception and again before monitoring starts.
TEST_F(Netlane, ReadsWritesAndExceptions)
{
    auto server = ModbusServer::tcp("127.0.0.3");
    server->set(0x300, 0x1234);
    server->set(0x301, 0xFFFF);
    configure(3, 300);
    ASSERT_EQ(MT_SaveStation("", station("127.0.0.3", server->port())), 0);

    // Both registers go in one call. 0xFFFF must come back as 65535 and not as -1, so a register
    // is read as an unsigned 16-bit value.
    S_POINT_VAL r[2] = {item("127.0.0.3", 0x300), item("127.0.0.3", 0x301)};
    ASSERT_EQ(MT_GetValue(2, r), 0);
    EXPECT_EQ(r[0].value, 0x1234);
    EXPECT_EQ(r[1].value, 65535);
    EXPECT_EQ(r[1].error, 0);

    // The opposite direction: the int -1 is written as its low 16 bits, and the server then holds
    // 0xFFFF.
    S_POINT_VAL w = item("127.0.0.3", 0x310, -1);
    ASSERT_EQ(MT_SetValue(1, &w), 0);
    EXPECT_EQ(w.error, 0);
    EXPECT_EQ(server->get(0x310), 0xFFFF);
    const auto requests = server->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().unit, 0xFF);

    // Pairs of Modbus exception code and expected item status. Codes 1 to 4 give 10 to 13 and code
    // 6 gives 14, while 5 and 11 share the general status 1. The call still returns 0 for each of
    // them: a drive's refusal is reported in the item, with error 1 and value 0, and not by the
    // return code.
    const std::pair<int, int> exceptions[] = {{1, 10}, {2, 11}, {3, 12}, {4, 13}, {5, 1}, {6, 14}, {11, 1}};
    for (auto [code, status] : exceptions) {
        server->clearFaults();
        server->addFault(ModbusFault::exception(code).addresses(0x400, 0x400));
        S_POINT_VAL e = item("127.0.0.3", 0x400);
        ASSERT_EQ(MT_GetValue(1, &e), 0);
        EXPECT_EQ(e.status, status) << code;
        EXPECT_EQ(e.error, 1);
        EXPECT_EQ(e.value, 0);
    }

    // Monitored values follow the drive; the station status reads 0.
    server->clearFaults();
    S_POINT p = point("127.0.0.3", 0x300);
    ASSERT_EQ(MT_AddMonitoring(1, &p), 0);
    server->set(0x300, 4321);
    S_POINT_VAL m = item("127.0.0.3", 0x300);
    // MT_GetMonitorValue hands out what monitoring has read so far, so the first answers may still
    // carry the old 0x1234 (4660). The loop waits up to 5 s for status 0 together with 4321; if
    // that never comes, the check after the loop fails.
    const auto end = Clock::now() + 5s;
    while (Clock::now() < end) {
        ASSERT_EQ(MT_GetMonitorValue(1, &m), 0);
        if (m.status == 0 && m.value == 4321)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(m.value, 4321);
    S_POINT s = point("127.0.0.3", 0);
    ASSERT_EQ(MT_GetStaStatus(1, &s), 0);
    EXPECT_EQ(s.registerAddress, 0);

    // A peer that closes: status 9, no SIGPIPE.
    server->addFault(ModbusFault::drop());
    S_POINT_VAL d = item("127.0.0.3", 0x300);
    ASSERT_EQ(MT_GetValueEX(1, &d, 300), 0);
    EXPECT_EQ(d.error, 1);
}

// Five reads, A to E, match transaction identifiers 1 to 5 of the script one to one. This works
// because configure(1, 150) lets a read send a single request; a repeated request would use up the
// next identifier and break the script.
TEST_F(Netlane, SplitReplyAcceptedAndLateRepliesDropped)
{
    // Each request carries the next transaction identifier; a reply with
    // another identifier (or protocol) is dropped and the wait goes on.
    using corvane::testkit::mbapFrame;
    // This frame carries the awaited transaction identifier 4, so the protocol field alone gives
    // it away. Bytes 2 and 3 of the MBAP header hold the protocol, 0 for Modbus; setting byte 3
    // makes it 1. If it were accepted, read D would return 0x0C0C.
    testkit::Bytes otherProtocol = mbapFrame(4, 0xFF, {0x03, 0x02, 0x0C, 0x0C});
    otherProtocol[3] = 1;
    auto peer = ScriptPeer::tcp("127.0.0.4");
    // The first reply is split at 5, inside the 7-byte MBAP header, so the receiver has to collect
    // even the header in pieces. The 30 ms gap fits well within the 150 ms time-out.
    peer->expect(mbapFrame(1, 0xFF, {0x03, 0x00, 0x0A, 0x00, 0x01}))
        .sendSplit(mbapFrame(1, 0xFF, {0x03, 0x02, 0x12, 0x34}), 5, 30ms)
        .expect(mbapFrame(2, 0xFF, {0x03, 0x00, 0x0B, 0x00, 0x01}))
        .wait(300ms)
        .send(mbapFrame(2, 0xFF, {0x03, 0x02, 0x0A, 0x0A}))  // B's, after its time-out
        .expect(mbapFrame(3, 0xFF, {0x03, 0x00, 0x0C, 0x00, 0x01}))
        .send(mbapFrame(3, 0xFF, {0x03, 0x02, 0x0B, 0x0B}))
        .expect(mbapFrame(4, 0xFF, {0x03, 0x00, 0x0D, 0x00, 0x01}))
        .send(mbapFrame(3, 0xFF, {0x03, 0x02, 0x0B, 0x0B}))  // C's again, late
        .send(otherProtocol)
        .wait(30ms)
        .send(mbapFrame(4, 0xFF, {0x03, 0x02, 0x0D, 0x0D}))
        .expect(mbapFrame(5, 0xFF, {0x03, 0x00, 0x0E, 0x00, 0x01}))
        .send(mbapFrame(4, 0xFF, {0x03, 0x02, 0x0D, 0x0D})); // only others'
    peer->start();
    configure(1, 150);
    ASSERT_EQ(MT_SaveStation("", station("127.0.0.4", peer->port())), 0);
    S_POINT_VAL a = item("127.0.0.4", 0x0A);
    ASSERT_EQ(MT_GetValue(1, &a), 0);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.value, 0x1234);
    S_POINT_VAL late = item("127.0.0.4", 0x0B);
    ASSERT_EQ(MT_GetValue(1, &late), 0);
    EXPECT_EQ(late.status, 9);
    // B gives up after about 150 ms, but its reply is sent 300 ms after the request. Sleeping 400
    // ms more puts that stale reply ahead of C's request, so C has to skip 0x0A0A before it gets
    // its own 0x0B0B.
    std::this_thread::sleep_for(400ms);
    S_POINT_VAL c = item("127.0.0.4", 0x0C);
    ASSERT_EQ(MT_GetValue(1, &c), 0);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.value, 0x0B0B);
    S_POINT_VAL d = item("127.0.0.4", 0x0D);
    ASSERT_EQ(MT_GetValue(1, &d), 0);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.value, 0x0D0D);
    // E is sent nothing but a reply with identifier 4. Dropping a foreign frame must not count as
    // an answer, so the read ends in the time-out status 9 and the value stays -1.
    S_POINT_VAL e = item("127.0.0.4", 0x0E);
    ASSERT_EQ(MT_GetValue(1, &e), 0);
    EXPECT_EQ(e.status, 9);
    EXPECT_EQ(e.value, -1);
    const auto result = peer->waitFinished(5s);
    EXPECT_TRUE(result.passed) << result.message;
}

TEST_F(Netlane, ConnectFailures)
{
    // A closed port fails fast: status 3 at the third failed connect.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr("127.0.0.6");
    // The port is zero here, so the kernel picks a free one, which getsockname reads back. Once
    // the socket is closed nothing listens there, and a loopback connect is refused at once.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(probe);
    configure(3, 200);
    ASSERT_EQ(MT_SaveStation("", station("127.0.0.6", ntohs(addr.sin_port))), 0);
    S_POINT_VAL v = item("127.0.0.6", 1);
    auto start = Clock::now();
    ASSERT_EQ(MT_GetValueEX(1, &v, 5000), 0);
    EXPECT_EQ(v.status, 3);
    EXPECT_LT(Clock::now() - start, 1s);

    // A listener whose accept queue is full drops SYNs: the connect ends at
    // its 1 s deadline, and a stop meanwhile is acknowledged at once.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in l{};
    l.sin_family = AF_INET;
    l.sin_addr.s_addr = inet_addr("127.0.0.9");
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&l), sizeof l), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    len = sizeof l;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&l), &len);
    // The filler is never accepted and stays open to the end of the test. It occupies the one
    // place in the queue; closing it earlier could let the later connects through.
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&l), sizeof l), 0);
    ASSERT_EQ(MT_SaveStation("", station("127.0.0.9", ntohs(l.sin_port))), 0);
    S_POINT p = point("127.0.0.9", 1);
    ASSERT_EQ(MT_AddMonitoring(1, &p), 0);
    // After 300 ms the worker is in the middle of its 1 s connect. The second MT_AddMonitoring has
    // to return within 300 ms, less than the roughly 700 ms the connect has left, so it cannot
    // simply be waiting for the connect to end.
    std::this_thread::sleep_for(300ms);
    start = Clock::now();
    ASSERT_EQ(MT_AddMonitoring(1, &p), 0);
    EXPECT_LT(Clock::now() - start, 300ms);
    S_POINT_VAL s = item("127.0.0.9", 2);
    start = Clock::now();
    ASSERT_EQ(MT_GetValueEX(1, &s, 6000), 0);
    EXPECT_EQ(s.status, 3);
    EXPECT_GT(Clock::now() - start, 1500ms);   // the deadline was waited out
    ::close(filler);
    ::close(listener);
}

// Register 7 of each server holds the last number of its own address, so a value delivered to the
// wrong station shows up as a wrong number.
TEST_F(Netlane, ExportsBackToBackLeaveHealthyStationsAlone)
{
    std::vector<std::unique_ptr<ModbusServer>> servers;
    configure(3, 300);
    std::vector<S_POINT> points;
    for (int i = 11; i <= 14; ++i) {
        const std::string ip = "127.0.0." + std::to_string(i);
        servers.push_back(ModbusServer::tcp(ip));
        servers.back()->set(7, std::uint16_t(i));
        ASSERT_EQ(MT_SaveStation("", station(ip, servers.back()->port())), 0);
        points.push_back(point(ip, 7));
    }
    ASSERT_EQ(MT_AddMonitoring(4, points.data()), 0);
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(MT_AddMonitoring(4, points.data()), 0);
    // Checked straight after the last of 21 MT_AddMonitoring calls, with no pause. The last value
    // read must therefore survive a restart of monitoring; other statuses are tolerated, but not
    // 3, the failed connect.
    for (int i = 11; i <= 14; ++i) {
        S_POINT s = point("127.0.0." + std::to_string(i), 0);
        ASSERT_EQ(MT_GetStaStatus(1, &s), 0);
        EXPECT_EQ(s.registerAddress, 0) << i;
        S_POINT_VAL m = item("127.0.0." + std::to_string(i), 7);
        ASSERT_EQ(MT_GetMonitorValue(1, &m), 0);
        EXPECT_NE(m.status, 3) << i;
        EXPECT_EQ(m.value, i);
        // One connection per configuration export, at most.
        EXPECT_LE(servers[std::size_t(i - 11)]->acceptCount(), 22);
    }
}

TEST_F(Netlane, StationRules)
{
    // The channel exports return 1 for a named channel; the tests address the channel with an
    // empty name.
    EXPECT_EQ(MT_SaveChannel("TCP_CH", channelInfo(3, 100)), 1);
    EXPECT_EQ(MT_DelChannel("TCP_CH"), 1);
    EXPECT_EQ(MT_DelChannelAllMonitoring("TCP_CH"), 1);
    configure(3, 100);
    // A new address moves traffic from 127.0.0.2 to 127.0.0.3.
    auto two = ModbusServer::tcp("127.0.0.2");
    auto three = ModbusServer::tcp("127.0.0.3");
    two->set(1, 2);
    three->set(1, 3);
    S_STATION st = station("127.0.0.2", two->port());
    ASSERT_EQ(MT_SaveStation("", st), 0);
    S_POINT_VAL v = item("127.0.0.2", 1);
    ASSERT_EQ(MT_GetValue(1, &v), 0);
    EXPECT_EQ(v.value, 2);
    // Address and port change while the station name stays TCP_127.0.0.2. The same item v, which
    // finds its station by name, must then read 3 from the second server instead of 2.
    text(st.address, sizeof st.address, "127.0.0.3");
    st.tcpPort = three->port();
    ASSERT_EQ(MT_SaveStation("", st), 0);
    ASSERT_EQ(MT_GetValue(1, &v), 0);
    EXPECT_EQ(v.value, 3);
    // Deleting a bound station is immediate.
    const auto start = Clock::now();
    ASSERT_EQ(MT_DelStation("", "TCP_127.0.0.2"), 0);
    EXPECT_LT(Clock::now() - start, 500ms);
    // With the root empty, binding refuses.
    EXPECT_EQ(MT_GetValue(1, &v), 1);
    // The unit address is one byte (0, what the program passes, included).
    for (auto [unit, saved] : {std::pair{-1, 1}, {256, 1}, {0, 0}, {255, 0}}) {
        S_STATION u = station("127.0.0.5", two->port());
        // A name of its own for each unit makes every save a new station rather than a change to
        // the one before, so each result depends on its unit address alone.
        text(u.stationName, sizeof u.stationName, "TCP_unit_" + std::to_string(unit));
        u.slaveAddress = unit;
        EXPECT_EQ(MT_SaveStation("", u), saved) << unit;
    }
}

} // namespace
} // namespace corvane::tcp::test
