// The in-process Modbus server against an independent client (pymodbus, run
// as a child process), over TCP and over an RTU line through socat.
#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/ModbusServer.h"
#include "corvane/testkit/SocatLink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvane::testkit {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

// The client tests start a server, set registers or fault rules, have the Python client run a list
// of operations, and compare what the client printed with the server's registers and request log.
// runClient turns the child's output into ClientLine entries, describe prints them back for
// failure messages, and logged cuts the server's records down to fields that can be compared. The
// last two tests do without Python: one checks that impossible fault rules are refused, the other
// uses a raw socket to hold a request open while the server stops.
struct ClientLine {
    std::string op;
    std::string result; // ok, exception or failed
    int elapsedMs = 0;
    std::vector<std::string> values;
};

// Runs the Python client with `args`; one line per operation.
std::vector<ClientLine> runClient(const std::vector<std::string>& args)
{
    // Both variables must be set in the environment, since a std::string cannot be built from the
    // null pointer getenv() returns otherwise.
    std::vector<std::string> argv = {
        std::getenv("CORVANE_PYTHON"),
        std::string(std::getenv("CORVANE_SOURCE_DIR")) + "/tools/testkit/tests/modbus_client.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The 90 s cover the whole list of operations, including those that wait for a client
    // time-out.
    const ChildResult child = runChild(argv, 90s);
    // An EXPECT, because ASSERT macros only work in functions returning void. Parsing goes on
    // after a failure, and the caller's check on the number of lines stops the test.
    EXPECT_EQ(child.exitCode, 0) << child.output;
    std::vector<ClientLine> lines;
    std::istringstream in(child.output);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        ClientLine line;
        // A result line starts with two words and an integer: "x ok 12 11 22" gives op x, result
        // ok, 12 ms and the values 11 and 22.
        if (!(words >> line.op >> line.result >> line.elapsedMs))
            continue; // pymodbus's own log lines
        // A log line whose third word happens to be a number gets past the first check, so the
        // result word must be a known one too.
        if (line.result != "ok" && line.result != "exception" && line.result != "failed")
            continue;
        // The values stay text. After "ok" they are register contents, after "exception" the
        // exception code.
        for (std::string v; words >> v;)
            line.values.push_back(v);
        lines.push_back(line);
    }
    return lines;
}

std::string describe(const std::vector<ClientLine>& lines)
{
    std::string s;
    for (const ClientLine& l : lines) {
        s += l.op + " " + l.result + " " + std::to_string(l.elapsedMs);
        for (const std::string& v : l.values)
            s += " " + v;
        s += "\n";
    }
    return s;
}

// Leaves out the connection number, which tests read from requests() when they need it.
// ElementsAre needs the equality operator.
struct Logged {
    int unit, function, wireAddress, address, countOrValue;
    bool operator==(const Logged&) const = default;
};

// gtest finds this by argument-dependent lookup; without it a mismatch would be printed as raw
// bytes.
void PrintTo(const Logged& l, std::ostream* os)
{
    *os << "{unit " << l.unit << ", fn " << l.function << ", wire " << l.wireAddress
        << ", address " << l.address << ", " << l.countOrValue << "}";
}

// Keeps the order of the log, so a comparison with ElementsAre checks the sequence of requests as
// well.
std::vector<Logged> logged(const ModbusServer& server)
{
    std::vector<Logged> out;
    for (const ModbusRequest& r : server.requests())
        out.push_back({r.unit, r.function, r.wireAddress, r.address, r.countOrValue});
    return out;
}

TEST(ModbusServer, TcpClientReadsAndWritesAndTheLogShowsWhatItSent)
{
    auto server = ModbusServer::tcp("127.0.0.3");
    ASSERT_NE(server->port(), 0);
    const std::uint16_t block[] = {11, 22, 33};
    // Fills registers 100 to 102.
    server->set(100, block);
    // The highest address there is. 0xFFFE comes back as 65534, which shows that values are
    // treated as unsigned.
    server->set(65535, 0xFFFE);

    // An operation reads kind:address:count or value:unit. "r:100:3:1" reads 3 registers from 100
    // on unit 1, "w:200:4660:1" writes one register, and "W:300:1,2,3:7" writes three on unit 7.
    // The last read would need register 65536.
    const auto lines =
        runClient({"tcp", "127.0.0.3", std::to_string(server->port()), "r:100:3:1",
                   "w:200:4660:1", "W:300:1,2,3:7", "r:65535:1:1", "r:65535:2:1"});
    ASSERT_EQ(lines.size(), 5u) << describe(lines);
    EXPECT_EQ(lines[0].result, "ok");
    EXPECT_THAT(lines[0].values, ElementsAre("11", "22", "33"));
    EXPECT_EQ(lines[1].result, "ok");
    EXPECT_EQ(lines[2].result, "ok");
    EXPECT_THAT(lines[3].values, ElementsAre("65534"));
    // Past the last register, as a device answers.
    EXPECT_EQ(lines[4].result, "exception");
    EXPECT_THAT(lines[4].values, ElementsAre("2"));

    EXPECT_EQ(server->get(200), 4660);
    EXPECT_EQ(server->get(300), 1);
    EXPECT_EQ(server->get(302), 3);
    // The last field is the count for functions 3 and 16 and the written value for function 6. The
    // refused read is logged like the others, and over TCP the wire address equals the program
    // address.
    EXPECT_THAT(logged(*server), ElementsAre(Logged{1, 3, 100, 100, 3}, Logged{1, 6, 200, 200, 4660},
                                             Logged{7, 16, 300, 300, 3},
                                             Logged{1, 3, 65535, 65535, 1},
                                             Logged{1, 3, 65535, 65535, 2}));
    // All five operations, for both units, travelled over one connection.
    EXPECT_EQ(server->acceptCount(), 1);
}

TEST(ModbusServer, RtuOverSocatCarriesProgramAddressMinusOne)
{
    SocatLink link;
    // The test owns this descriptor: it closes it only after the inner block has destroyed the
    // server that uses it. O_NOCTTY keeps the pty from becoming the controlling terminal.
    const int fd = ::open(link.pathA().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        auto server = ModbusServer::rtu(fd, 5);
        // On RTU the wire address is the program address minus one in 16 bits, so 1 becomes 0 and
        // 0 wraps round to 65535.
        EXPECT_EQ(server->wireAddress(1), 0);
        EXPECT_EQ(server->wireAddress(0), 65535);
        // Registers are set by program address while the client asks by wire address: its read of
        // 0 finds 0xBEEF (48879), its read of 65535 finds 0x0102 (258).
        server->set(1, 0xBEEF);
        server->set(0, 0x0102);
        // Fault ranges use program addresses too, so this one hits the client's write to wire
        // address 39.
        server->addFault(ModbusFault::exception(3).function(6).addresses(40, 40));

        // Slave 6 is somebody else: no answer, and no log entry.
        const auto lines = runClient({"--timeout", "1", "rtu", link.pathB(), "r:0:1:5",
                                      "r:65535:1:5", "w:9:77:5", "r:0:1:6", "w:39:1:5"});
        ASSERT_EQ(lines.size(), 5u) << describe(lines);
        EXPECT_THAT(lines[0].values, ElementsAre("48879"));
        EXPECT_THAT(lines[1].values, ElementsAre("258"));
        EXPECT_EQ(lines[2].result, "ok");
        EXPECT_EQ(lines[3].result, "failed");
        EXPECT_EQ(lines[4].result, "exception");
        EXPECT_THAT(lines[4].values, ElementsAre("3"));

        EXPECT_EQ(server->get(10), 77);
        // The write answered with an exception must not have changed the register.
        EXPECT_EQ(server->get(40), 0);
        // Four entries for five operations, because the read from unit 6 is absent. The refused
        // write is present.
        EXPECT_THAT(logged(*server),
                    ElementsAre(Logged{5, 3, 0, 1, 1}, Logged{5, 3, 65535, 0, 1},
                                Logged{5, 6, 9, 10, 77}, Logged{5, 6, 39, 40, 1}));
        // A serial line has no accepted connections, so its requests carry -1.
        EXPECT_EQ(server->requests().at(0).connection, -1);
    }
    ::close(fd);
}

TEST(ModbusServer, FaultRulesReachTheClient)
{
    auto server = ModbusServer::tcp("127.0.0.3");
    // A request matches when any of its registers lies in the range: 498 to 499 misses 500 to 509,
    // 508 to 511 overlaps it. The write to 505 has function 6 and passes.
    server->addFault(ModbusFault::exception(2).function(3).addresses(500, 509));
    server->addFault(ModbusFault::noReply().addresses(600, 600));
    server->addFault(ModbusFault::delay(300ms).addresses(700, 700));
    // Only the second matching request fails, so of the three reads of 800 the first and third
    // succeed.
    server->addFault(ModbusFault::exception(4).addresses(800, 800).nth(2));
    server->addFault(ModbusFault::drop().addresses(900, 900));

    // The 2 s time-out must stay well above the 300 ms delay, or the delayed read would fail like
    // the unanswered one.
    const auto lines = runClient({"--timeout", "2", "tcp", "127.0.0.3",
                                  std::to_string(server->port()),
                                  "r:498:2:1", // ends before the range
                                  "r:508:4:1", // overlaps it
                                  "w:505:1:1", // another function
                                  "r:600:1:1", "r:700:1:1", "r:800:1:1", "r:800:1:1",
                                  "r:800:1:1", "r:900:1:1", "reconnect", "r:1:1:1"});
    ASSERT_EQ(lines.size(), 11u) << describe(lines);
    const std::string all = describe(lines);
    EXPECT_EQ(lines[0].result, "ok") << all;
    EXPECT_EQ(lines[1].result, "exception") << all;
    EXPECT_THAT(lines[1].values, ElementsAre("2"));
    EXPECT_EQ(lines[2].result, "ok") << all;
    // No reply: the client gives up after its time-out.
    EXPECT_EQ(lines[3].result, "failed") << all;
    // A little under the 2 s time-out, to leave room for timer rounding.
    EXPECT_GE(lines[3].elapsedMs, 1900) << all;
    EXPECT_EQ(lines[4].result, "ok") << all;
    EXPECT_GE(lines[4].elapsedMs, 300) << all;
    EXPECT_EQ(lines[5].result, "ok") << all;
    EXPECT_EQ(lines[6].result, "exception") << all;
    EXPECT_THAT(lines[6].values, ElementsAre("4"));
    EXPECT_EQ(lines[7].result, "ok") << all;
    EXPECT_EQ(lines[8].result, "failed") << all;
    EXPECT_EQ(lines[10].result, "ok") << all;

    const auto requests = server->requests();
    // One fewer than the output lines, since "reconnect" sends no Modbus request.
    ASSERT_EQ(requests.size(), 10u);
    // pymodbus may also reconnect after its time-out; the request after the
    // drop comes on a connection of its own all the same.
    EXPECT_LT(requests[8].connection, requests[9].connection);
    // Connections are numbered from 0 in the order they are accepted, so the latest number plus
    // one is the count.
    EXPECT_EQ(server->acceptCount(), requests[9].connection + 1);
}

TEST(ModbusServer, RejectsFaultsItCannotProduce)
{
    EXPECT_THROW(ModbusFault::exception(0), std::invalid_argument);
    EXPECT_THROW(ModbusFault::exception(12), std::invalid_argument);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        auto rtu = ModbusServer::rtu(fds[0], 1);
        // A serial line has no connection that could be dropped. A pipe end will do as the
        // descriptor, since no traffic is needed.
        EXPECT_THROW(rtu->addFault(ModbusFault::drop()), std::invalid_argument);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// A raw socket client that sends one read request and leaves the socket open.
int connectAndRequest(const std::string& host, std::uint16_t port)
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
    // Transaction 1, protocol 0, 6 bytes to follow, then unit 1, function 3, address 10, count 1.
    const std::uint8_t request[] = {0, 1, 0, 0, 0, 6, 1, 3, 0, 10, 0, 1};
    if (::send(s, request, sizeof request, MSG_NOSIGNAL) != sizeof request) {
        ::close(s);
        return -1;
    }
    // The caller owns the socket and must close it; on both failure paths it is already closed and
    // -1 is returned.
    return s;
}

TEST(ModbusServer, StopReturnsPromptlyDuringALongDelayAndCountsConnections)
{
    auto server = ModbusServer::tcp("127.0.0.3");
    // Without an address or function filter the rule applies to whatever request arrives.
    server->addFault(ModbusFault::delay(60s));
    const int first = connectAndRequest("127.0.0.3", server->port());
    ASSERT_GE(first, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // stop() must hit the server inside the delay, so wait until the request is logged, which
    // happens before the delay is over.
    while (server->requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->openConnections(), 1);

    const auto before = std::chrono::steady_clock::now();
    server->stop();
    // Far below the 60 s delay, so stop() must have cut it short instead of waiting it out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // The client still holds its end open, so the count can only fall because the server let go of
    // the connection.
    EXPECT_EQ(server->openConnections(), 0);
    ::close(first);
}

} // namespace
} // namespace corvane::testkit
