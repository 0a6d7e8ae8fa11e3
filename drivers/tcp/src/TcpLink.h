// The Modbus TCP transport: request frames with their MBAP header, reply
// checks, the socket layer (deadline connect, writable test, reply
// collection) and the dotted address texts.
#pragma once

#include "corvane/drivers/DriverCore.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::drivers::tcp {

// Four dotted numbers, each taken to its low 8 bits, in network byte order
// (first number in the first byte); 0 with a diagnostic on stderr when fewer
// than four numbers are read.
std::uint32_t stringToIp(std::string_view text);

// The 12-byte request with its MBAP header: `transaction`, protocol 0,
// length 6, unit 0xFF.
Frame buildFrame(const Request& request, std::uint16_t transaction = 1);

// Where the reply to the request numbered `transaction` stands among the
// bytes received since that request was sent. Frames of other transactions
// (or of another protocol identifier) in front of it are whole frames to be
// dropped; a frame header whose length no reply can have makes the bytes
// unreadable as frames.
struct ReplyScan {
    int skip = 0;          // leading bytes of other transactions, to drop
    bool found = false;    // a frame of this transaction begins at `skip`
    bool complete = false; // ... and every byte its header announces is in
    bool lost = false;     // framing lost: drop everything received
};
ReplyScan scanReply(std::span<const std::uint8_t> received, std::uint16_t transaction);

// Takes in what `received` holds after a receive: drops the frames of other
// transactions from its front (everything, when framing is lost), so that
// it holds the reply from its first byte on once that has begun. True when
// the reply is complete, or `received` is full.
bool absorbReply(Reply& received, std::uint16_t transaction, ReplyScan& scan);

// Checks a reply (the bytes from the start of its frame to the last byte
// received) against the request sent: 0 with the value, or the status.
Checked checkReply(Function function, const Frame& request, const Reply& reply);

class TcpLink final : public Transport {
public:
    explicit TcpLink(Channel& channel) : channel_(channel) {}
    ~TcpLink() override;

    Readiness makeReady(Station& station, const RunControl& run) override;
    // Each request of the station carries the next transaction identifier
    // (16 bits, wrapping; the first is 1).
    Frame build(const Request& request) override { return buildFrame(request, nextTransaction_++); }
    Outcome transact(Station& station, Function function, const Frame& request, int timeoutMs,
                     const RunControl& run, Reply& reply) override;
    Checked check(Function function, const Frame& request, const Reply& reply) const override
    {
        return checkReply(function, request, reply);
    }
    void resetAfterFailures(Station& station) override;
    void resetOnStop() override { state_ = NotConnected; }
    void stationSaved(Station& station) override;
    void close() override { closeSocket(); }

private:
    enum State { NotConnected = 0, Connected = 1, ConnectFailed = 2 };
    void closeSocket();
    // Non-blocking connect with a 1 s deadline, polled against the run flag.
    int connect(const RunControl& run);

    Channel& channel_;
    int socket_ = -1;
    State state_ = NotConnected;
    bool peerClosed_ = false;
    std::uint32_t ip_ = 0;   // network byte order
    std::uint16_t port_ = 0;
    std::uint16_t nextTransaction_ = 1;
};

} // namespace corvane::drivers::tcp
