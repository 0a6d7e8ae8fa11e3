// The reply side of both Modbus buses on arbitrary bytes: the request comes
// from the input's first bytes, the bytes received from the rest.
//
//     byte 0      bit 0: 0 Modbus TCP, 1 Modbus RTU; bit 1: a write, else a read;
//                 bits 2-7: TCP, the size of each receive (1 + the number)
//     bytes 1-2   register address      bytes 3-4  value written
//     byte 5      RTU slave             bytes 6-7  TCP transaction identifier
//     bytes 8-    what the drive sent
//
// TCP takes the received bytes in pieces through the reply framing the
// transaction uses, RTU as its transaction collects them; then the bus's
// reply check runs. A reply is good (status 0) only when it holds every byte
// its value was taken from and answers the request that was sent.
#include "TcpLink.h"
#include "corvane/rtu/RtuFrame.h"
#include "corvane/rtu/RtuTransport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace corvane::drivers;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void onTcp(Function function, const Request& request, std::uint16_t transaction, std::size_t piece,
         std::span<const std::uint8_t> received)
{
    const Frame sent = tcp::buildFrame(request, transaction);
    Reply reply;
    tcp::ReplyScan scan;
    bool done = false;
    for (std::size_t at = 0; at < received.size() && !done;) {
        const std::size_t room = std::size_t(Reply::capacity - reply.size);
        const std::size_t n = std::min({piece, received.size() - at, room});
        std::copy_n(received.begin() + long(at), n, reply.bytes.begin() + reply.size);
        reply.size += int(n);
        at += n;
        done = tcp::absorbReply(reply, transaction, scan);
        require(reply.size >= 0 && reply.size <= Reply::capacity);
        require(!scan.found || scan.skip >= 0);
    }
    if (!done && !scan.found)
        return;   // nothing of ours came: a time-out
    const Checked c = tcp::checkReply(function, sent, reply);
    if (c.status != 0)
        return;
    const auto& b = reply.bytes;
    const int n = reply.size;
    require(n >= 8 && ((b[0] << 8) | b[1]) == transaction && b[2] == 0 && b[3] == 0);
    require(((b[4] << 8) | b[5]) + 6 == n);
    require(b[7] == std::uint8_t(function));
    if (function == Function::WriteRegister) {
        require(n == 12 && std::equal(b.begin() + 8, b.begin() + 12, sent.bytes.begin() + 8));
        return;
    }
    require(c.dataOffset == 9 && c.dataCount >= 2 && c.dataOffset + c.dataCount <= n);
    require(c.value == ((b[9] << 8) | b[10]));
}

void onRtu(Function function, const Request& request, std::span<const std::uint8_t> received)
{
    namespace r = corvane::rtu;
    const r::Frame f = function == Function::WriteRegister
        ? r::writeRequest(request.slaveAddress, request.registerAddress, request.value)
        : r::readRequest(request.slaveAddress, request.registerAddress);
    Frame sent;
    std::copy(f.begin(), f.end(), sent.bytes.begin());
    sent.size = int(f.size());
    // The transaction ends at the expected length, or early at an exception.
    const std::size_t expected =
        function == Function::WriteRegister ? r::writeReplyLength : r::readReplyLength;
    Reply reply;
    for (const std::uint8_t byte : received) {
        reply.bytes[std::size_t(reply.size++)] = byte;
        if (std::size_t(reply.size) >= expected)
            break;
        if (reply.size >= 5 && (reply.bytes[1] == 0x83 || reply.bytes[1] == 0x86))
            break;
    }
    const Checked c = r::checkRtuReply(function, sent, reply);
    if (c.status != 0)
        return;
    const auto& b = reply.bytes;
    const int n = reply.size;
    require(n == int(expected) && b[0] == sent.bytes[0] && b[1] == sent.bytes[1]);
    const std::uint16_t crc = r::crc16(std::span(b.data(), std::size_t(n - 2)));
    require(b[std::size_t(n - 2)] == (crc & 0xFF) && b[std::size_t(n - 1)] == (crc >> 8));
    if (function == Function::WriteRegister) {
        require(std::equal(b.begin() + 2, b.begin() + 6, sent.bytes.begin() + 2));
        return;
    }
    require(c.dataOffset == 3 && c.dataCount >= 2 && c.dataOffset + c.dataCount <= n - 2);
    require(c.value == ((b[3] << 8) | b[4]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    const bool rtuBus = data[0] & 1;
    const Function function = (data[0] & 2) ? Function::WriteRegister : Function::ReadRegister;
    Request request;
    request.function = function;
    request.registerAddress = (data[1] << 8) | data[2];
    request.value = (data[3] << 8) | data[4];
    request.slaveAddress = data[5];
    const std::span<const std::uint8_t> received(data + 8, size - 8);
    if (rtuBus)
        onRtu(function, request, received);
    else
        onTcp(function, request, std::uint16_t((data[6] << 8) | data[7]), std::size_t(1 + (data[0] >> 2)),
            received);
    return 0;
}
