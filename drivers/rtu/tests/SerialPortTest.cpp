// The serial port and the RTU transaction on pseudo-terminals, with a
// libmodbus server or a scripted peer on the master side, and the RTS order
// through a line that records its calls.
#include "corvane/rtu/RtuFrame.h"
#include "corvane/rtu/RtuTransaction.h"
#include "corvane/rtu/SerialPort.h"
#include "corvane/testkit/ModbusServer.h"
#include "corvane/testkit/PtyPair.h"
#include "corvane/testkit/ScriptPeer.h"
#include "drivers/rtu/CustomRate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace corvane::rtu {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using Outcome = TransactResult::Outcome;

// For transactions that no test means to stop; the tests of stopping pass their own predicate
// instead.
const Running always = [] { return true; };

// Cuts down to whole milliseconds, so a wait of 299.9 ms reads as 299 and fails a lower bound of
// 300.
long msSince(Clock::time_point t)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

TEST(SerialPortOnPty, SettingsAsThePtyKeepsThem)
{
    struct Case {
        LineSettings in;
        unsigned rate;
        bool twoStops;
    };
    // The last setting picks the stop bits: 0 expects CSTOPB clear, while 1 and 2 both expect it
    // set. 250000 has no standard termios speed constant, so it covers the custom-rate path.
    const Case cases[] = {
        {{9600, 0, 8, 0}, 9600, false},
        {{19200, 2, 8, 2}, 19200, true},
        {{115200, 1, 7, 1}, 115200, true},
        {{250000, 0, 8, 0}, 250000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.baudRate);
        testkit::PtyPair pty;
        SerialPort port;
        ASSERT_TRUE(port.open(pty.slavePath(), c.in)) << errno;
        termios t{};
        // On Linux the master side reports the slave's termios, so this reads what open() really
        // set. Parity and character size are not compared, because a pty forces eight bits without
        // parity whatever was asked.
        ASSERT_EQ(::tcgetattr(pty.masterFd(), &t), 0);
        EXPECT_EQ(detail::readRate(pty.masterFd()), c.rate);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        // With VMIN and VTIME both 0, a read returns at once with whatever is there, so the
        // time-out has to be kept outside the tty layer.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

TEST(SerialPortOnPty, PortInUseOrMissingFails)
{
    testkit::PtyPair pty;
    SerialPort first;
    SerialPort second;
    ASSERT_TRUE(first.open(pty.slavePath(), {}));
    // The first port holds the device exclusively, even against another object in the same
    // process, and only its close() lets the second open succeed.
    EXPECT_FALSE(second.open(pty.slavePath(), {}));
    EXPECT_EQ(errno, EBUSY);
    first.close();
    EXPECT_TRUE(second.open(pty.slavePath(), {})) << errno;
    second.close();
    // Reopening the same object after a close works too.
    EXPECT_TRUE(first.open(pty.slavePath(), {})) << errno;

    SerialPort missing;
    EXPECT_FALSE(missing.open("/dev/corvane-no-such-port", {}));
    EXPECT_FALSE(missing.isOpen());
}

class TransactOnPty : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(port.open(pty.slavePath(), {19200, 0, 8, 0})); }

    // Runs one transaction and leaves exactly the received bytes in `reply`. The buffer starts as
    // 64 zeros and shrinks to the count on a reply or to nothing on any other outcome, so
    // checkReply() and replyValue() cannot see bytes of an earlier run.
    TransactResult run(const Frame& request, std::size_t expected, int timeoutMs,
                       const Running& running = always)
    {
        reply.assign(64, 0);
        TransactResult r = transact(port, request, expected, timeoutMs, {}, reply, running);
        reply.resize(r.outcome == Outcome::Reply ? r.count : 0);
        return r;
    }

    // Declared before the port, so the port is destroyed first and closes while the pty still
    // exists.
    testkit::PtyPair pty;
    SerialPort port;
    Bytes reply;
};

TEST_F(TransactOnPty, ValuesPassTheLineUnchanged)
{
    auto server = testkit::ModbusServer::rtu(pty.masterFd(), 1);
    // CR/LF, XON/XOFF and all-ones would be eaten or turned by a cooked line.
    const std::uint16_t values[] = {0x0A0D, 0x1113, 0x0300, 0x1A7F, 0xFFFF};
    for (std::uint16_t v : values) {
        SCOPED_TRACE(v);
        server->set(0x0301, v);
        const TransactResult r = run(readRequest(1, 0x0301), readReplyLength, 1000);
        ASSERT_EQ(r.outcome, Outcome::Reply);
        EXPECT_EQ(checkReply(reply, readRequest(1, 0x0301)), 0);
        EXPECT_EQ(replyValue(reply), v);
    }
    // A negative value travels as its low 16 bits, so -1 is stored as 0xFFFF.
    const TransactResult w = run(writeRequest(1, 0x0382, -1), writeReplyLength, 1000);
    ASSERT_EQ(w.outcome, Outcome::Reply);
    EXPECT_EQ(checkReply(reply, writeRequest(1, 0x0382, -1)), 0);
    EXPECT_EQ(server->get(0x0382), 0xFFFF);
    // Program address 0 is wire address 0xFFFF.
    run(readRequest(1, 0), readReplyLength, 1000);
    // The outcome of that last read is not looked at; only the address the server logged counts
    // here.
    ASSERT_FALSE(server->requests().empty());
    EXPECT_EQ(server->requests().back().wireAddress, 0xFFFF);
}

TEST_F(TransactOnPty, ExceptionEndsEarlySilenceTimesOutStopIsPrompt)
{
    const Frame request = readRequest(1, 0x0301);
    // One request is scripted three times, so the runs below must come in this order: an exception
    // reply, a reply in two pieces 30 ms apart, then silence.
    auto peer = testkit::ScriptPeer::pty(pty.masterFd());
    peer->expect(Bytes(request.begin(), request.end()))
        .send(testkit::rtuFrame(1, {0x83, 0x02}))
        .expect(Bytes(request.begin(), request.end()))
        .sendSplit(testkit::rtuFrame(1, {0x03, 0x02, 0x12, 0x34}), 3, 30ms)
        .expect(Bytes(request.begin(), request.end()))
        .silence(1500ms);
    peer->start();

    auto t = Clock::now();
    // An exception frame has 5 bytes (unit, function, code, two of CRC) where a read reply has 7.
    // Ending far below the 2000 ms time-out shows that the transaction saw the exception and did
    // not wait for the missing two. Exception code 2 becomes status 11.
    TransactResult r = run(request, readReplyLength, 2000);
    ASSERT_EQ(r.outcome, Outcome::Reply);
    EXPECT_EQ(r.count, 5u);
    EXPECT_EQ(checkReply(reply, request), 11);
    EXPECT_LT(msSince(t), 500);

    r = run(request, readReplyLength, 2000);
    ASSERT_EQ(r.outcome, Outcome::Reply);
    EXPECT_EQ(replyValue(reply), 0x1234);

    t = Clock::now();
    // Silence has to last the full 300 ms before it counts as a time-out, status 9; the upper
    // bound leaves room for scheduling.
    r = run(request, readReplyLength, 300);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.status, 9);
    EXPECT_GE(msSince(t), 300);
    EXPECT_LT(msSince(t), 600);

    // A cleared run flag ends a long wait within a slice or two.
    std::atomic<bool> go{true};
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        go = false;
    });
    t = Clock::now();
    // The flag drops after 100 ms, which leaves 300 ms to notice it out of a 10000 ms wait. The
    // peer is still in its 1500 ms silence, so no reply can end the wait first.
    r = run(request, readReplyLength, 10000, [&] { return go.load(); });
    // Joined before the checks, since the thread holds a reference to `go` and a joinable
    // std::thread would end the program when destroyed.
    stopper.join();
    EXPECT_EQ(r.outcome, Outcome::Stopped);
    EXPECT_LT(msSince(t), 400);
    EXPECT_TRUE(peer->waitFinished().passed);
}

TEST_F(TransactOnPty, HungUpDeviceFailsToSendWithinTheBound)
{
    pty.hangUp();
    const auto t = Clock::now();
    // Status 4 is a send failure. Returning within 400 ms shows that the 1000 ms reply time-out
    // was not spent on a request that never went out.
    const TransactResult r = run(readRequest(1, 1), readReplyLength, 1000);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.status, 4);
    EXPECT_LT(msSince(t), 400);
}

// Records every call with its time; replies with a scripted reply.
class RecordingLine : public SerialLine {
public:
    struct Event {
        std::string what;
        long atMs;
    };

    void purge() override { note("purge"); }
    void setRts(bool on) override { note(on ? "rts on" : "rts off"); }
    // With `writeShort` set it claims one byte less than it was given, which transact() must take
    // as a failed send.
    std::size_t write(std::span<const std::uint8_t> bytes, const Running&) override
    {
        note("write");
        return writeShort ? bytes.size() - 1 : bytes.size();
    }
    bool drain(const Running&) override
    {
        note("drain");
        return true;
    }
    // Really waits, so that the recorded times can prove the delays and not just their order.
    bool delay(int ms, const Running& running) override
    {
        note("delay " + std::to_string(ms));
        return preciseDelay(ms, running);
    }
    // Hands out `replyBytes` from where the last call stopped, and 0 at once when they are used
    // up, without waiting. Reads are not recorded, so they do not appear in the expected call
    // lists.
    std::size_t read(std::span<std::uint8_t> buffer, int) override
    {
        const std::size_t n = std::min(buffer.size(), replyBytes.size() - given);
        std::copy_n(replyBytes.begin() + static_cast<long>(given), n, buffer.begin());
        given += n;
        return n;
    }

    void note(std::string what) { events.push_back({std::move(what), msSince(start)}); }

    Clock::time_point start = Clock::now();
    std::vector<Event> events;
    Bytes replyBytes;
    std::size_t given = 0;
    bool writeShort = false;
};

// Drops the times, so the order can be compared exactly while the delays are checked on their own.
std::vector<std::string> names(const std::vector<RecordingLine::Event>& events)
{
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.what);
    return out;
}

TEST(RtsControl, OrderAndDelays)
{
    RecordingLine line;
    line.replyBytes = testkit::rtuFrame(1, {0x03, 0x02, 0x00, 0x07});
    Bytes reply(16);
    const Frame request = readRequest(1, 1);
    // The RTS settings are: control on, 30 ms after the raise, 20 ms before the drop.
    const TransactResult r =
        transact(line, request, readReplyLength, 500, {true, 30, 20}, reply, always);
    EXPECT_EQ(r.outcome, Outcome::Reply);
    // The purge must come after the raise delay and directly before the write, and RTS may drop
    // only after the drain and its delay; an earlier drop could cut off the end of the request.
    EXPECT_EQ(names(line.events), (std::vector<std::string>{"rts on", "delay 30", "purge", "write",
                                                            "drain", "delay 20", "rts off"}));
    // The delays are really waited: the write comes 30 ms after the raise,
    // the drop 20 ms after the drain.
    EXPECT_GE(line.events[3].atMs - line.events[0].atMs, 30);
    // Cutting both stamps to whole milliseconds cannot hide a delay that was kept: a drain at 50.9
    // and a drop at 70.9 read as 50 and 70, still 20 apart.
    EXPECT_GE(line.events[6].atMs - line.events[4].atMs, 20);

    // A short write drops RTS at once and reports a send failure.
    RecordingLine shortLine;
    shortLine.writeShort = true;
    const TransactResult f =
        transact(shortLine, request, readReplyLength, 500, {true, 0, 0}, reply, always);
    EXPECT_EQ(f.outcome, Outcome::Failed);
    EXPECT_EQ(f.status, 4);
    EXPECT_EQ(names(shortLine.events),
              (std::vector<std::string>{"rts on", "delay 0", "purge", "write", "rts off"}));

    // Without RTS control nothing but purge and write touches the line.
    RecordingLine plain;
    // The 30 and 20 ms below must have no effect while control is off, so no delay and no drain
    // may show up either.
    plain.replyBytes = line.replyBytes;
    transact(plain, request, readReplyLength, 500, {false, 30, 20}, reply, always);
    EXPECT_EQ(names(plain.events), (std::vector<std::string>{"purge", "write"}));
}

TEST(PreciseDelay, WaitsAndStops)
{
    auto t = Clock::now();
    EXPECT_TRUE(preciseDelay(25, always));
    EXPECT_GE(msSince(t), 25);
    EXPECT_LT(msSince(t), 60);
    std::atomic<int> calls{0};
    t = Clock::now();
    // The predicate says yes twice and no on its third call, so the delay must ask at least three
    // times within 100 ms and report the stop as false.
    EXPECT_FALSE(preciseDelay(5000, [&] { return ++calls < 3; }));
    EXPECT_LT(msSince(t), 100);
}

} // namespace
} // namespace corvane::rtu
