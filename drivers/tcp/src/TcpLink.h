// The Modbus TCP transport: request frames with their MBAP header, reply
// checks, the socket layer (deadline connect, writable test, reply
// collection) and the dotted address texts.
#pragma once

#include "corvane/drivers/DriverCore.h"

#include <cstdint>
#include <string_view>

namespace corvane::drivers::tcp {

// Four dotted numbers, each taken to its low 8 bits, in network byte order
// (first number in the first byte); 0 with a diagnostic on stderr when fewer
// than four numbers are read.
std::uint32_t stringToIp(std::string_view text);

Frame buildFrame(const Request& request);
Checked checkReply(Function function, const Reply& reply);

class TcpLink final : public Transport {
public:
    explicit TcpLink(Channel& channel) : channel_(channel) {}
    ~TcpLink() override;

    Readiness makeReady(Station& station, const RunControl& run) override;
    Frame build(const Request& request) const override { return buildFrame(request); }
    Outcome transact(Station& station, Function function, const Frame& request, int timeoutMs,
                     const RunControl& run, Reply& reply) override;
    Checked check(Function function, const Reply& reply) const override
    {
        return checkReply(function, reply);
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
};

} // namespace corvane::drivers::tcp
