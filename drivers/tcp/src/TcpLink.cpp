/*
 * Carries Modbus requests over a non-blocking IPv4 socket. Saving a station stores its address,
 * makeReady opens or tests the connection, transact sends a frame from buildFrame and gathers
 * bytes until absorbReply finds the reply with the same transaction number, and checkReply turns
 * that reply into a status and a value. state_, socket_ and peerClosed_ carry the connection from
 * one step to the next; a connection once lost is reopened only after resetAfterFailures or
 * stationSaved has reset state_. Waits are cut into slices of at most 50 ms, so that a stop is
 * noticed soon.
 */
#include "TcpLink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace corvane::drivers::tcp {

namespace {

using Clock = std::chrono::steady_clock;

// Exception codes without a status of their own, 5 for instance, count as a bad reply.
std::int32_t exceptionStatus(int code)
{
    switch (code) {
    case 1: return DRIVER_STATUS_EXCEPTION_1;
    case 2: return DRIVER_STATUS_EXCEPTION_2;
    case 3: return DRIVER_STATUS_EXCEPTION_3;
    case 4: return DRIVER_STATUS_EXCEPTION_4;
    case 6: return DRIVER_STATUS_EXCEPTION_6;
    case 20: return DRIVER_STATUS_EXCEPTION_20;
    default: return DRIVER_STATUS_BAD_REPLY;
    }
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::uint32_t stringToIp(std::string_view text)
{
    // Reads like "%hd.%hd.%hd.%hd": blanks before a number, an optional sign,
    // the digits taken as a 16-bit number, dots matched exactly.
    std::uint8_t bytes[4] = {};
    std::size_t i = 0;
    int read = 0;
    for (; read < 4; ++read) {
        if (read > 0) {
            if (i >= text.size() || text[i] != '.')
                break;
            ++i;
        }
        while (i < text.size() && isSpace(text[i]))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        std::size_t digits = 0;
        std::uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // The mask wraps the number at 16 bits, so no run of digits can overflow: "65537"
            // becomes 1.
            value = (value * 10 + std::uint32_t(text[i] - '0')) & 0xFFFF;
            ++i;
            ++digits;
        }
        if (digits == 0)
            break;
        if (negative)
            value = (0x10000 - value) & 0xFFFF;
        // Only the low byte counts and no range is enforced: "300" gives 44, and "-1" becomes
        // 65535 and then 255.
        bytes[read] = std::uint8_t(value & 0xFF);
    }
    // "10.0.0" leaves the loop with read at 3 and ends here. Text after a fourth number is not
    // looked at.
    if (read < 4) {
        reportLine("MT", "StringToIP() conversion error");
        return 0;
    }
    std::uint32_t ip = 0;
    // The bytes are copied in the order written, which is already network order, so connect() uses
    // the result without htonl.
    std::memcpy(&ip, bytes, 4);
    return ip;
}

Frame buildFrame(const Request& request, std::uint16_t transaction)
{
    Frame f;
    const auto address = std::uint16_t(request.registerAddress & 0xFFFF);
    // For a write this is the value, cut to 16 bits so that -1 goes out as 0xFFFF; for any other
    // function it is the register count, 1.
    const auto word = request.function == Function::WriteRegister
                          ? std::uint16_t(request.value & 0xFFFF)
                          : std::uint16_t(1);
    // Numbers go high byte first. Transaction 0x0102 for register 0x301 starts 01 02, then 00 00
    // for the protocol and 00 06 for the six bytes that follow; the unit is FF, and after the
    // function code the address goes out as 03 01.
    f.bytes = {std::uint8_t(transaction >> 8), std::uint8_t(transaction & 0xFF), 0x00, 0x00, 0x00,
               0x06, 0xFF, std::uint8_t(request.function), std::uint8_t(address >> 8),
               std::uint8_t(address & 0xFF), std::uint8_t(word >> 8), std::uint8_t(word & 0xFF)};
    f.size = 12;
    return f;
}

namespace {

// The MBAP length of a Modbus TCP reply: the unit byte and a PDU of 1 to
// 253 bytes.
constexpr int shortestLength = 2;
constexpr int longestLength = 254;

// The caller must have made sure that at + 1 lies within the span.
int word(std::span<const std::uint8_t> b, std::size_t at)
{
    return (b[at] << 8) | b[at + 1];
}

} // namespace

ReplyScan scanReply(std::span<const std::uint8_t> received, std::uint16_t transaction)
{
    ReplyScan scan;
    std::size_t at = 0;
    // at moves only past frames that are wholly there, so it never exceeds the size and the
    // subtraction cannot wrap. Six bytes are enough to read the transaction, the protocol and the
    // length.
    while (received.size() - at >= 6) {
        const auto frame = received.subspan(at);
        const int length = word(frame, 4);
        // If a whole 11-byte frame of transaction 4 precedes the reply to 5, the second pass
        // matches with at = 11, and skip tells the caller to drop those 11 bytes. A frame with the
        // right number but a non-zero protocol is passed over like a foreign one.
        if (word(frame, 0) == transaction && word(frame, 2) == 0) {
            scan.skip = int(at);
            scan.found = true;
            // A length no reply has cannot be waited for: the check refuses it.
            scan.complete = length < shortestLength || length > longestLength
                            || frame.size() >= std::size_t(length) + 6;
            return scan;
        }
        // Without a believable length there is no telling where the next frame starts, so the
        // stream has lost its framing.
        if (length < shortestLength || length > longestLength) {
            scan.lost = true;
            return scan;
        }
        if (frame.size() < std::size_t(length) + 6)
            break;   // the rest of another transaction's frame is still to come
        at += std::size_t(length) + 6;
    }
    scan.skip = int(at);
    return scan;
}

// Moves the wanted reply to the start of the buffer and returns true when the wait can end. On
// false, the caller goes on reading behind the bytes kept here.
bool absorbReply(Reply& received, std::uint16_t transaction, ReplyScan& scan)
{
    scan = scanReply(std::span(received.bytes.data(), std::size_t(received.size)), transaction);
    if (scan.lost) {
        received.size = 0;
        return false;
    }
    if (scan.skip > 0) {
        std::memmove(received.bytes.data(), received.bytes.data() + scan.skip,
                     std::size_t(received.size - scan.skip));
        received.size -= scan.skip;
    }
    // A full buffer has to end the wait too: the next recv would ask for 0 bytes and return 0,
    // which transact takes for a closed connection.
    return (scan.found && scan.complete) || received.size >= Reply::capacity;
}

Checked checkReply(Function function, const Frame& request, const Reply& reply)
{
    Checked c;
    c.status = DRIVER_STATUS_BAD_REPLY;
    const int n = reply.size;
    const std::span<const std::uint8_t> b(reply.bytes.data(), std::size_t(std::max(n, 0)));
    const std::span<const std::uint8_t> q(request.bytes.data(), std::size_t(request.size));
    // Header, unit and function; the length counts every byte after itself.
    if (n < 8 || n != word(b, 4) + 6 || q.size() < 12)
        return c;
    if (word(b, 0) != word(q, 0) || word(b, 2) != 0)
        return c;
    const std::uint8_t code = std::uint8_t(function);
    if (b[7] == code) {
        if (function == Function::WriteRegister) {
            // The echo of the register and the value written.
            if (n == 12 && std::equal(b.begin() + 8, b.end(), q.begin() + 8))
                c.status = 0;
            return c;
        }
        // The byte count, then as many data bytes, at least one register.
        if (n < 11 || b[8] < 2 || 9 + b[8] != n)
            return c;
        c.status = 0;
        // value is the first register only; dataOffset and dataCount let the caller reach all the
        // data bytes in the reply.
        c.value = word(b, 9);
        c.dataOffset = 9;
        c.dataCount = b[8];
        return c;
    }
    // An exception reply carries the function code with its top bit set, and the exception code in
    // byte 8, hence at least 9 bytes.
    if (b[7] == (code | 0x80) && n >= 9)
        c.status = exceptionStatus(b[8]);
    return c;
}

TcpLink::~TcpLink()
{
    closeSocket();
}

// May be called with no socket open. peerClosed_ belongs to the socket and is cleared with it, but
// state_ is left to the caller.
void TcpLink::closeSocket()
{
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    peerClosed_ = false;
}

// Drops the connection even if the address is unchanged; the next makeReady connects with the new
// settings.
void TcpLink::stationSaved(Station& station)
{
    closeSocket();
    state_ = NotConnected;
    ip_ = stringToIp(station.addressText);
    port_ = std::uint16_t(station.tcpPort);
}

void TcpLink::resetAfterFailures(Station&)
{
    state_ = NotConnected;
}

// Returns 0 when connected, 1 when stopped and -1 on failure; unless it returns 0, no socket is
// left open.
int TcpLink::connect(const RunControl& run)
{
    if (ip_ == 0)
        return -1;
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        return -1;
    const int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = ip_;
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return 0;
    if (errno != EINPROGRESS) {
        closeSocket();
        return -1;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        if (!run.running()) {
            closeSocket();
            return 1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            closeSocket();
            return -1;
        }
        pollfd p{socket_, POLLOUT, 0};
        const int r = ::poll(&p, 1, int(std::min<long long>(left, 50)));
        if (r > 0)
            break;
        if (r < 0 && errno != EINTR) {
            closeSocket();
            return -1;
        }
    }
    int error = 0;
    socklen_t len = sizeof error;
    // poll wakes for a refused connection as well as for an accepted one; SO_ERROR tells which it
    // was.
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        closeSocket();
        return -1;
    }
    return 0;
}

Readiness TcpLink::makeReady(Station&, const RunControl& run)
{
    if (state_ == NotConnected || state_ == ConnectFailed) {
        // connect() overwrites socket_, so a descriptor still open from before would leak without
        // this.
        closeSocket();
        const int r = connect(run);
        if (r == 1) {
            state_ = NotConnected;
            return Readiness::Stopped;
        }
        if (r != 0) {
            state_ = ConnectFailed;
            return Readiness::Failed;
        }
        state_ = Connected;
        // The new connection is used from the next step on.
        return Readiness::Connected;
    }
    bool writable = false;
    if (socket_ >= 0 && !peerClosed_) {
        // A timeout of 0 makes this a look at the socket, not a wait.
        pollfd p{socket_, POLLOUT, 0};
        writable = ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)
                   && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
    }
    if (writable)
        return Readiness::Ready;
    // Reconnected only once the failures have reset the state.
    closeSocket();
    return Readiness::Failed;
}

Outcome TcpLink::transact(Station&, Function, const Frame& request, int timeoutMs,
                          const RunControl& run, Reply& reply)
{
    if (socket_ < 0)
        return {Outcome::Kind::Failed, DRIVER_STATUS_SEND_FAILURE};
    if (peerClosed_)
        return {Outcome::Kind::Failed, DRIVER_STATUS_TIMEOUT};
    // Whatever a late reply left in the socket is dropped before the send.
    std::uint8_t junk[512];
    for (;;) {
        const ssize_t n = ::recv(socket_, junk, sizeof junk, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            peerClosed_ = true;
            return {Outcome::Kind::Failed, DRIVER_STATUS_TIMEOUT};
        }
        break;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could
    // end the process. A partly sent frame counts as a failure.
    const ssize_t sent = ::send(socket_, request.bytes.data(), std::size_t(request.size), MSG_NOSIGNAL);
    if (sent != request.size) {
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
            peerClosed_ = true;
        return {Outcome::Kind::Failed, DRIVER_STATUS_SEND_FAILURE};
    }
    // Replies of earlier transactions (late ones) are dropped as they come;
    // only the reply numbered like this request ends the wait.
    const std::uint16_t transaction = std::uint16_t(word(request.bytes, 0));
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    reply.size = 0;
    // Kept outside the loop because its last result decides, after the deadline, between a partial
    // reply and a timeout.
    ReplyScan scan;
    while (run.running()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{socket_, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::min<long long>(left, 50)));
        // Covers both a slice that ran out and an interrupted poll; the loop head then checks for
        // a stop and the deadline again.
        if (r <= 0)
            continue;
        const ssize_t n = ::recv(socket_, reply.bytes.data() + reply.size,
                                 std::size_t(Reply::capacity - reply.size), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            peerClosed_ = true;
            return {Outcome::Kind::Failed, DRIVER_STATUS_TIMEOUT};
        }
        if (n < 0)
            continue;
        reply.size += int(n);
        if (absorbReply(reply, transaction, scan))
            return {Outcome::Kind::Replied, 0};
    }
    if (!run.running())
        return {Outcome::Kind::Stopped, 0};
    if (scan.found)
        return {Outcome::Kind::Replied, 0};   // a partial frame: the check gives 1
    reply.size = 0;
    return {Outcome::Kind::Failed, DRIVER_STATUS_TIMEOUT};
}

} // namespace corvane::drivers::tcp
