/*
 * Builds the eight-byte Modbus RTU requests and judges replies against them. checkReply returns 0
 * for a good reply, a status from exceptionStatus when the drive refused, and 1 for the rest.
 * replyValue and replyData look at the length alone, so they belong after a check that returned 0.
 */
#include "corvane/rtu/RtuFrame.h"

#include <algorithm>

namespace corvane::rtu {

namespace {

Frame request(int slave, int function, int address, int word)
{
    const std::uint16_t field = registerField(address);
    Frame f{};
    f[0] = static_cast<std::uint8_t>(slave & 0xFF);
    f[1] = static_cast<std::uint8_t>(function);
    f[2] = static_cast<std::uint8_t>(field >> 8);
    f[3] = static_cast<std::uint8_t>(field & 0xFF);
    f[4] = static_cast<std::uint8_t>((word >> 8) & 0xFF);
    f[5] = static_cast<std::uint8_t>(word & 0xFF);
    // The CRC covers the first six bytes and goes out low byte first, unlike the address and word.
    const std::uint16_t crc = crc16(std::span<const std::uint8_t>(f.data(), 6));
    f[6] = static_cast<std::uint8_t>(crc & 0xFF);
    f[7] = static_cast<std::uint8_t>(crc >> 8);
    return f;
}

} // namespace

// Modbus CRC, one bit at a time from the low end, hence the reflected polynomial 0xA001.
std::uint16_t crc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// Registers count from 1 but travel from 0: 0x300 is sent as 0x02FF, and address 0 wraps to
// 0xFFFF.
std::uint16_t registerField(int address)
{
    return static_cast<std::uint16_t>(static_cast<unsigned>(address - 1) & 0xFFFFu);
}

Frame readRequest(int slave, int address)
{
    return request(slave, 0x03, address, 1);
}

Frame writeRequest(int slave, int address, int value)
{
    return request(slave, 0x06, address, static_cast<int>(static_cast<unsigned>(value) & 0xFFFFu));
}

int exceptionStatus(int code)
{
    switch (code) {
    case 1: return 10;
    case 2: return 11;
    case 3: return 12;
    case 4: return 13;
    case 6: return 14;
    case 20: return 15;
    default: return 1;
    }
}

int checkReply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request)
{
    const std::size_t n = reply.size();
    // Five bytes is an exception reply: slave, function, code and CRC. The write comparison below
    // reads request bytes 2 to 5, hence the six.
    if (n < 5 || request.size() < 6 || reply[0] != request[0])
        return 1;
    const auto crcGood = [&](std::size_t length) {
        const std::uint16_t crc = crc16(reply.first(length - 2));
        return reply[length - 2] == (crc & 0xFF) && reply[length - 1] == (crc >> 8);
    };
    const std::uint8_t function = request[1];
    if (reply[1] == function) {
        if (n < 6 || !crcGood(n))
            return 1;
        if (function == 0x06)
            return n == writeReplyLength && std::equal(reply.begin() + 2, reply.begin() + 6,
                                                       request.begin() + 2)
                ? 0
                : 1;
        // The byte count must account for the whole reply: one register gives 2 + 5 = 7 bytes.
        return reply[2] >= 2 && reply[2] + 5u == n ? 0 : 1;
    }
    // The CRC is taken over the first five bytes, so bytes trailing an exception do not spoil it.
    if (reply[1] == (function | 0x80))
        return crcGood(5) ? exceptionStatus(reply[2]) : 1;
    return 1;
}

int replyValue(std::span<const std::uint8_t> reply)
{
    if (reply.size() < 5)
        return 0;
    return reply[3] * 256 + reply[4];
}

std::span<const std::uint8_t> replyData(std::span<const std::uint8_t> reply)
{
    if (reply.size() < 3)
        return {};
    std::size_t count = reply[2];
    // Clamped so that subspan stays inside a reply cut short.
    if (count > reply.size() - 3)
        count = reply.size() - 3;
    return reply.subspan(3, count);
}

} // namespace corvane::rtu
