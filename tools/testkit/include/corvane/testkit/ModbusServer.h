// An in-process Modbus server (libmodbus) on its own thread: 65,536 holding
// registers, a request log and fault rules.
//
// Over TCP it listens on 127.0.0.N, port 0 (the port it got is port()), and
// accepts clients at any time, several at once:
//
//     auto server = testkit::ModbusServer::tcp("127.0.0.3");
//     server->set(1000, 0x1234);                   // program address 1000
//     server->addFault(testkit::ModbusFault::exception(2).function(3).addresses(50, 59));
//     ... the code under test connects to 127.0.0.3:server->port() ...
//     EXPECT_EQ(server->requests().at(0).wireAddress, 1000);
//
// Over RTU it serves one slave on a descriptor the caller opened and keeps
// open for the server's lifetime: a PtyPair master, or a SocatLink end the
// caller opened with open(path, O_RDWR | O_NOCTTY):
//
//     testkit::PtyPair pty;
//     auto server = testkit::ModbusServer::rtu(pty.masterFd(), 1);
//
// Registers are read and written by *program address* A, the number the
// program shows. On the wire, TCP carries A itself and RTU carries
// (A - 1) & 0xFFFF, so program address 1 is RTU wire address 0, and program
// address 0 is RTU wire address 65535. A request beyond the last register
// gets exception 2 from libmodbus, as a device would answer.
//
// The server answers what libmodbus answers (holding registers through
// functions 3, 6, 16, 22 and 23; other functions get an exception). Over RTU,
// requests for other slaves are ignored and not logged. Every wait of the
// thread is bounded, so stop() (and the destructor) return within about half a
// second even in the middle of a frame or a delay.
//
// set(), get(), addFault(), requests() and the counters may be called from
// any thread while the server runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvane::testkit {

// One request as the server received it.
struct ModbusRequest {
    std::chrono::steady_clock::time_point time;
    int connection = -1;          // TCP: 0 for the first accepted client, ...; RTU: -1
    int unit = 0;                 // TCP unit identifier or RTU slave address
    int function = 0;
    std::uint16_t wireAddress = 0; // the address field as sent
    std::uint16_t address = 0;     // the same as a program address
    std::uint16_t countOrValue = 0; // register count; for function 6 the value written
};

// What the server does to the requests a rule matches, instead of answering.
// A rule matches a request by function (any when not given), by program
// address range (inclusive; a request matches when any register it touches
// is in the range; requests without an address field match every range) and
// optionally only the n-th request it matched (1-based; every one when not
// given). Each rule counts its own matches. The first rule that applies
// decides; a request no rule applies to is answered normally.
class ModbusFault {
public:
    enum class Kind { Exception, NoReply, Delay, Drop };

    // Answers with exception `code` (1 to 11, the codes libmodbus can send;
    // others throw std::invalid_argument).
    static ModbusFault exception(int code);
    // Receives the request and never answers.
    static ModbusFault noReply();
    // Answers normally after `delay`. The server serves nobody else meanwhile.
    static ModbusFault delay(std::chrono::milliseconds delay);
    // Closes the client's connection without answering (TCP only;
    // ModbusServer::addFault throws std::invalid_argument on an RTU server).
    static ModbusFault drop();

    ModbusFault& function(int function);
    ModbusFault& addresses(std::uint16_t first, std::uint16_t last);
    ModbusFault& nth(int n);

    Kind kind() const { return kind_; }

private:
    friend class ModbusServer;
    explicit ModbusFault(Kind kind) : kind_(kind) {}

    Kind kind_;
    int function_ = 0;
    std::uint16_t first_ = 0;
    std::uint16_t last_ = 0xFFFF;
    int nth_ = 0;
    int code_ = 0;
    std::chrono::milliseconds delay_{0};
};

class ModbusServer {
public:
    // Throws std::runtime_error / std::system_error when the address cannot
    // be bound.
    static std::unique_ptr<ModbusServer> tcp(const std::string& host = "127.0.0.1");
    // `fd` stays the caller's: the server neither closes it nor changes its
    // settings. `slave` is 1 to 247.
    static std::unique_ptr<ModbusServer> rtu(int fd, int slave);

    ~ModbusServer();
    ModbusServer(const ModbusServer&) = delete;
    ModbusServer& operator=(const ModbusServer&) = delete;

    bool isTcp() const;
    const std::string& host() const;
    std::uint16_t port() const; // TCP; 0 for RTU

    // The wire address that carries program address `address` here.
    std::uint16_t wireAddress(std::uint16_t address) const;

    void set(std::uint16_t address, std::uint16_t value);
    // Consecutive program addresses from `address` on.
    void set(std::uint16_t address, std::span<const std::uint16_t> values);
    std::uint16_t get(std::uint16_t address) const;

    void addFault(const ModbusFault& fault);
    void clearFaults();

    // A snapshot of every request received so far, oldest first.
    std::vector<ModbusRequest> requests() const;

    int acceptCount() const;     // TCP clients accepted since the start
    int openConnections() const; // TCP clients connected now

    // Ends the thread and closes the server's sockets. Idempotent.
    void stop();

    struct Impl;

private:
    explicit ModbusServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace corvane::testkit
