// A byte-level peer that plays a script, for what a real Modbus stack will
// not do: bad CRCs, unknown exception codes, replies split with a gap, late or
// double replies, several RTU slaves on one line.
//
//     auto peer = testkit::ScriptPeer::tcp("127.0.0.4");
//     peer->expect(testkit::mbapFrame(1, 1, {0x03, 0x00, 0x0a, 0x00, 0x01}))
//         .sendSplit(testkit::mbapFrame(1, 1, {0x03, 0x02, 0x12, 0x34}), 5, 30ms)
//         .silence(500ms)                       // drop whatever the client retries
//         .close();
//     peer->start();
//     ... the code under test connects to 127.0.0.4:peer->port() ...
//     const auto result = peer->waitFinished();
//     EXPECT_TRUE(result.passed) << result.message;
//
// Over a pty the peer talks through a master descriptor that the caller keeps
// open (ScriptPeer::pty(ptyPair.masterFd())).
//
// Steps run in order on the peer's own thread once start() is called; the
// first step that fails ends the script, and waitFinished() tells which one
// and why. A TCP peer accepts one client when the first step needs a
// connection (waiting at most 30 s) and a new one when a step after close()
// needs it. Every byte received, from the start to the end of the script, is
// logged with its time; bytes that arrive while the peer waits stay queued for
// the next expect step. After the script the connection stays open until the
// peer is destroyed. The destructor stops a script still running.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvane::testkit {

using Bytes = std::vector<std::uint8_t>;

// CRC-16/MODBUS (polynomial 0xA001 reflected, initial value 0xFFFF).
std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes);
// slave, pdu, then the CRC low byte first.
Bytes rtuFrame(std::uint8_t slave, const Bytes& pdu);
// The MBAP header (transaction, protocol 0, length, unit) and the pdu.
Bytes mbapFrame(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu);

struct ReceivedByte {
    std::chrono::steady_clock::time_point time;
    std::uint8_t value;
};

struct ScriptResult {
    bool finished = false; // false: still running when waitFinished() gave up
    bool passed = false;   // every step passed
    int failedStep = -1;   // 0-based index of the step that failed
    std::string message;   // what failed and why, with the bytes involved
};

class ScriptPeer {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    // Listens on `host`, port 0; the port it got is port().
    static std::unique_ptr<ScriptPeer> tcp(const std::string& host = "127.0.0.1");
    // `masterFd` stays the caller's and must stay open while the peer lives.
    static std::unique_ptr<ScriptPeer> pty(int masterFd);

    ~ScriptPeer();
    ScriptPeer(const ScriptPeer&) = delete;
    ScriptPeer& operator=(const ScriptPeer&) = delete;

    std::uint16_t port() const;

    // Script steps; add them before start() (afterwards they throw
    // std::logic_error).
    // The next bytes received must be exactly `bytes`, within `timeout`.
    ScriptPeer& expect(Bytes bytes, std::chrono::milliseconds timeout = defaultTimeout);
    // The next `count` bytes received, whatever they are, within `timeout`.
    ScriptPeer& expectLength(std::size_t count,
                             std::chrono::milliseconds timeout = defaultTimeout);
    ScriptPeer& send(Bytes bytes);
    // The first `at` bytes, a pause of `gap`, then the rest.
    ScriptPeer& sendSplit(Bytes bytes, std::size_t at, std::chrono::milliseconds gap);
    // Pauses; what arrives meanwhile stays queued for the next expect.
    ScriptPeer& wait(std::chrono::milliseconds duration);
    // Stays silent for `duration` and then discards everything queued.
    ScriptPeer& silence(std::chrono::milliseconds duration);
    // Closes the TCP connection (on a pty the step fails: hang the pair up
    // with PtyPair::hangUp() instead).
    ScriptPeer& close();

    void start();
    // Waits up to `timeout` for the script to end.
    ScriptResult waitFinished(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Snapshots of what was received so far.
    std::vector<ReceivedByte> received() const;
    Bytes receivedBytes() const;

    struct Impl;

private:
    explicit ScriptPeer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace corvane::testkit
