// ScriptPeer against a plain socket client and against libmodbus clients,
// which check its frames (CRC, MBAP) independently.
#include "corvane/testkit/PtyPair.h"
#include "corvane/testkit/ScriptPeer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::testkit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::HasSubstr;

// A peer gets its script of expected and sent bytes first, then start() runs it while the test
// plays the client, and waitFinished() tells whether every step held. The socket helpers here
// serve the tests that need control over single sends and receives; the frame test lets libmodbus
// be the client, so both sides check each other. The remaining tests look at how a failing step is
// reported and at destroying a peer that still waits.
int connectTo(const std::string& host, std::uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// The ASSERT leaves only this helper, not the test that called it; later checks then fail for lack
// of data.
void sendAll(int s, const Bytes& bytes)
{
    ASSERT_EQ(::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// One recv() (waiting at most 10 s) and the time it returned.
std::pair<Bytes, Clock::time_point> receiveOnce(int s)
{
    // Empty bytes stand for a time-out, a closed connection or an error alike. The time is taken
    // after recv(), so it marks arrival at the client.
    pollfd p{s, POLLIN, 0};
    Bytes bytes;
    if (::poll(&p, 1, 10000) > 0) {
        std::uint8_t buffer[512];
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n > 0)
            bytes.assign(buffer, buffer + n);
    }
    return {bytes, Clock::now()};
}

TEST(ScriptPeer, SocketClientSeesTheReplySplitWithAGap)
{
    // Transaction 7, unit 1: read one register at address 10. The reply repeats the transaction
    // and unit and carries 2 data bytes, 0x1234.
    const Bytes request = mbapFrame(7, 1, {0x03, 0x00, 0x0a, 0x00, 0x01});
    const Bytes reply = mbapFrame(7, 1, {0x03, 0x02, 0x12, 0x34});
    auto peer = ScriptPeer::tcp("127.0.0.4");
    // The reply is 11 bytes, a 7-byte MBAP header and 4 more, so a cut after 5 falls inside the
    // header and leaves 6 for the second part.
    peer->expect(request).sendSplit(reply, 5, 30ms);
    peer->start();

    const int s = connectTo("127.0.0.4", peer->port());
    ASSERT_GE(s, 0);
    // Taken before the send, so no received byte can carry an earlier time.
    const auto sent = Clock::now();
    sendAll(s, request);
    const auto [head, headTime] = receiveOnce(s);
    const auto [tail, tailTime] = receiveOnce(s);
    ::close(s);

    EXPECT_EQ(head, Bytes(reply.begin(), reply.begin() + 5));
    EXPECT_EQ(tail, Bytes(reply.begin() + 5, reply.end()));
    // The peer sleeps at least 30 ms between the parts; the client may see
    // the first part late on a loaded machine, so only a clear gap counts.
    EXPECT_GE(tailTime - headTime, 10ms);
    const ScriptResult result = peer->waitFinished();
    EXPECT_TRUE(result.passed) << result.message;
    const auto log = peer->received();
    ASSERT_EQ(log.size(), request.size());
    EXPECT_GE(log.front().time, sent);
    EXPECT_EQ(peer->receivedBytes(), request);
}

TEST(ScriptPeer, AFailedStepSaysWhichAndWhy)
{
    // Steps are counted from 0 and sends count as steps, so failedStep 1 is the second call in the
    // script.
    struct Case {
        const char* name;
        std::function<void(ScriptPeer&)> script;
        Bytes clientSends;
        int failedStep;
        const char* because;
    };
    // In the first case the one-byte step takes 00, which leaves 01 04 to be compared with 01 03.
    // In the second the send is step 0, and the 10-byte step runs out of time after 3 bytes. In
    // the third the close comes after 1 of 4 bytes, long before the 5 s are up.
    const Case cases[] = {
        {"wrong bytes",
         [](ScriptPeer& p) { p.expectLength(1).expect({0x01, 0x03}, 5s); },
         {0x00, 0x01, 0x04}, 1, "received 01 04"},
        {"too few bytes",
         [](ScriptPeer& p) { p.send({0x55}).expectLength(10, 300ms); },
         {0x01, 0x02, 0x03}, 1, "received 3 of 10 bytes: 01 02 03"},
        {"client closes",
         [](ScriptPeer& p) { p.expectLength(4, 5s); },
         {0x09}, 0, "the other side closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = ScriptPeer::tcp("127.0.0.4");
        c.script(*peer);
        peer->start();
        const int s = connectTo("127.0.0.4", peer->port());
        ASSERT_GE(s, 0);
        sendAll(s, c.clientSends);
        // Only the "client closes" case fails at step 0, so that number also selects the
        // half-close. The other cases keep the connection open, so a close cannot be the cause of
        // their failure.
        if (c.failedStep == 0)
            ::shutdown(s, SHUT_WR);
        const ScriptResult result = peer->waitFinished();
        ::close(s);
        // A failed script still counts as finished; finished stays false only while the peer is at
        // work.
        EXPECT_TRUE(result.finished);
        EXPECT_FALSE(result.passed);
        EXPECT_EQ(result.failedStep, c.failedStep);
        EXPECT_THAT(result.message, HasSubstr(c.because));
    }
}

TEST(ScriptPeer, FramesAgreeWithLibmodbus)
{
    // Modbus sends the low byte first, so this CRC appears on the line as c5 cd.
    EXPECT_EQ(crc16Modbus(Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0a}), 0xcdc5);

    // RTU: libmodbus checks the CRC of the peer's reply, the peer the CRC of
    // libmodbus's request.
    PtyPair pty;
    // The peer works on the pair's master descriptor. It is declared after the pair and therefore
    // destroyed before it.
    auto rtuPeer = ScriptPeer::pty(pty.masterFd());
    // Unit 17 is asked for 2 registers from address 9, which must match the
    // modbus_read_registers() call below. The reply holds a byte count of 4 and the two values.
    rtuPeer->expect(rtuFrame(17, {0x03, 0x00, 0x09, 0x00, 0x02}))
        .send(rtuFrame(17, {0x03, 0x04, 0x12, 0x34, 0xab, 0xcd}));
    rtuPeer->start();
    modbus_t* rtu = modbus_new_rtu(pty.slavePath().c_str(), 19200, 'N', 8, 1);
    ASSERT_NE(rtu, nullptr);
    modbus_set_slave(rtu, 17);
    // Seconds and microseconds: 10 s, so that a loaded machine does not cause a false failure.
    modbus_set_response_timeout(rtu, 10, 0);
    ASSERT_EQ(modbus_connect(rtu), 0) << modbus_strerror(errno);
    std::uint16_t values[2] = {};
    EXPECT_EQ(modbus_read_registers(rtu, 9, 2, values), 2) << modbus_strerror(errno);
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[1], 0xabcd);
    modbus_close(rtu);
    modbus_free(rtu);
    ScriptResult result = rtuPeer->waitFinished();
    EXPECT_TRUE(result.passed) << result.message;

    // TCP: libmodbus numbers its first transaction 1.
    auto tcpPeer = ScriptPeer::tcp("127.0.0.4");
    // No slave is set on the TCP client, and libmodbus then uses unit 255. The reply to a single
    // register write is an echo of the request, so both frames are the same.
    tcpPeer->expect(mbapFrame(1, 255, {0x06, 0x00, 0x20, 0x00, 0x05}))
        .send(mbapFrame(1, 255, {0x06, 0x00, 0x20, 0x00, 0x05}));
    tcpPeer->start();
    modbus_t* tcp = modbus_new_tcp("127.0.0.4", tcpPeer->port());
    ASSERT_NE(tcp, nullptr);
    modbus_set_response_timeout(tcp, 10, 0);
    ASSERT_EQ(modbus_connect(tcp), 0) << modbus_strerror(errno);
    EXPECT_EQ(modbus_write_register(tcp, 0x20, 5), 1) << modbus_strerror(errno);
    modbus_close(tcp);
    modbus_free(tcp);
    result = tcpPeer->waitFinished();
    EXPECT_TRUE(result.passed) << result.message;
}

TEST(ScriptPeer, DestroyingAWaitingPeerIsPrompt)
{
    const auto before = Clock::now();
    {
        auto peer = ScriptPeer::tcp("127.0.0.4");
        // No client ever connects, so the script cannot get past this step.
        peer->expectLength(1, 60s);
        peer->start();
        const ScriptResult result = peer->waitFinished(50ms);
        EXPECT_FALSE(result.finished);
    }
    // Covers the destructor as well, which must break off the wait and not sit out the 60 s.
    EXPECT_LT(Clock::now() - before, 5s);
}

} // namespace
} // namespace corvane::testkit
