// The pure parts of the RTU layer: CRC, request frames, reply checks and the
// termios form of the line settings.
#include "corvane/rtu/RtuFrame.h"
#include "corvane/rtu/SerialPort.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace corvane::rtu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns the fixed-size frame into a vector, since std::array and std::vector have no common
// equality operator. The comparison with withCrc's result then covers the length as well as each
// byte.
Bytes bytesOf(const Frame& f)
{
    return Bytes(f.begin(), f.end());
}

// A frame with its CRC appended, low byte first.
Bytes withCrc(Bytes b)
{
    // The CRC is taken before anything is appended, so it covers the payload alone. For 01 03 00
    // 00 00 01 it is 0x0A84, which appends 84 and then 0A.
    const std::uint16_t crc = crc16(b);
    b.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    return b;
}

// The other tests build their expected frames with withCrc, which calls the same crc16 as the code
// under test, so an error in crc16 could cancel out there. The literal values here are what pin
// the algorithm itself.
TEST(RtuCodec, CrcOfKnownInputs)
{
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(crc16({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x4B37);
    const Bytes request{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(withCrc(request), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    // With no input the initial value comes back unchanged, which also shows that no final XOR is
    // applied.
    EXPECT_EQ(crc16({}), 0xFFFF);
}

TEST(RtuCodec, RequestFrames)
{
    // Address 1 is register field 0, and address 0 wraps from -1 to FF FF. Address 0x0301 becomes
    // 03 00, which shows that the subtraction is done on the whole word before it is split into
    // bytes.
    EXPECT_EQ(bytesOf(readRequest(1, 1)), withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(bytesOf(readRequest(1, 0)), withCrc({0x01, 0x03, 0xFF, 0xFF, 0x00, 0x01}));
    EXPECT_EQ(bytesOf(readRequest(1, 0x0301)), withCrc({0x01, 0x03, 0x03, 0x00, 0x00, 0x01}));
    // The slave address goes out as its low 8 bits.
    EXPECT_EQ(bytesOf(readRequest(0x10A, 0x0E0B)), withCrc({0x0A, 0x03, 0x0E, 0x0A, 0x00, 0x01}));

    struct Case {
        int value;
        std::uint8_t high, low;
    };
    // Signed and unsigned values share one data word: 65535 and -1 both go out as FF FF. 70000 is
    // 0x11170, so the mask leaves 0x1170. Address 5 gives the register field 00 04 in each row.
    const Case cases[] = {
        {0, 0x00, 0x00}, {1234, 0x04, 0xD2}, {65535, 0xFF, 0xFF},
        {-1, 0xFF, 0xFF}, {-32768, 0x80, 0x00}, {70000, 0x11, 0x70},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesOf(writeRequest(2, 5, c.value)),
                  withCrc({0x02, 0x06, 0x00, 0x04, c.high, c.low}))
            << "value " << c.value;
    }
}

TEST(RtuCodec, ReplyChecks)
{
    // Case holds its request by reference, so both frames must be declared before the table and
    // outlive it.
    const Frame read = readRequest(1, 0x0301);    // 01 03 03 00 00 01
    const Frame write = writeRequest(1, 5, 1234); // 01 06 00 04 04 D2
    struct Case {
        const char* what;
        Bytes reply;
        const Frame& request;
        int status;
    };
    // Most bad rows carry a correct CRC, so that the rule named in the row is what rejects them
    // and not the checksum. The five-byte row has the length of an exception reply but lacks the
    // 0x80 bit, so it must not pass as one. Exception codes 1 to 4 map to 10 to 13, 6 to 14 and 20
    // (0x14) to 15; unlisted codes such as 5 and 11 fall back to 1.
    const Case cases[] = {
        {"good read", withCrc({0x01, 0x03, 0x02, 0xFF, 0xFF}), read, 0},
        {"good write echo", withCrc({0x01, 0x06, 0x00, 0x04, 0x04, 0xD2}), write, 0},
        {"wrong CRC", {0x01, 0x03, 0x02, 0x12, 0x34, 0x00, 0x00}, read, 1},
        {"too short", {0x01, 0x03, 0x02, 0x12}, read, 1},
        {"five bytes of a normal reply", {0x01, 0x03, 0x02, 0x12, 0x34}, read, 1},
        // A reply that does not answer this request.
        {"other slave", withCrc({0x07, 0x03, 0x02, 0x12, 0x34}), read, 1},
        {"other slave's exception", withCrc({0x07, 0x83, 0x02}), read, 1},
        {"write reply to a read", withCrc({0x01, 0x06, 0x00, 0x04, 0x04, 0xD2}), read, 1},
        {"read reply to a write", withCrc({0x01, 0x03, 0x02, 0x04, 0xD2}), write, 1},
        {"exception of another function", withCrc({0x01, 0x84, 0x02}), read, 1},
        {"byte count 1", withCrc({0x01, 0x03, 0x01, 0x12, 0x34}), read, 1},
        {"byte count beyond the reply", withCrc({0x01, 0x03, 0x09, 0x12, 0x34}), read, 1},
        {"echo of another register", withCrc({0x01, 0x06, 0x00, 0x05, 0x04, 0xD2}), write, 1},
        {"echo of another value", withCrc({0x01, 0x06, 0x00, 0x04, 0x04, 0xD3}), write, 1},
        {"exception 1", withCrc({0x01, 0x83, 0x01}), read, 10},
        {"exception 2", withCrc({0x01, 0x83, 0x02}), read, 11},
        {"exception 3", withCrc({0x01, 0x83, 0x03}), read, 12},
        {"exception 4", withCrc({0x01, 0x86, 0x04}), write, 13},
        {"exception 5", withCrc({0x01, 0x83, 0x05}), read, 1},
        {"exception 6", withCrc({0x01, 0x83, 0x06}), read, 14},
        {"exception 11", withCrc({0x01, 0x83, 0x0B}), read, 1},
        {"exception 20", withCrc({0x01, 0x83, 0x14}), read, 15},
        {"exception, CRC wrong", {0x01, 0x83, 0x02, 0x00, 0x00}, read, 1},
    };
    // The reply converts to a span over the row's vector, and the row's text is printed on
    // failure, because the line number alone would not tell the rows apart.
    for (const Case& c : cases)
        EXPECT_EQ(checkReply(c.reply, c.request), c.status) << c.what;
}

TEST(RtuCodec, ReplyValueAndData)
{
    const Bytes reply = withCrc({0x01, 0x03, 0x02, 0x0A, 0x0D});
    EXPECT_EQ(replyValue(reply), 0x0A0D);
    // The word is unsigned: FF FF reads as 65535, not -1, although writeRequest accepts -1 for the
    // same bytes.
    EXPECT_EQ(replyValue(withCrc({0x01, 0x03, 0x02, 0xFF, 0xFF})), 65535);
    // replyData returns a view, not a copy, so the iterators of the two calls point into the same
    // vector and form a valid range. The reply must outlive any span taken from it.
    EXPECT_EQ(Bytes(replyData(reply).begin(), replyData(reply).end()), (Bytes{0x0A, 0x0D}));
    // A byte count beyond the reply is cut to what arrived.
    const Bytes overlong{0x01, 0x03, 0xC8, 0x01, 0x02};
    // The byte count 0xC8 claims 200 data bytes, but only 5 - 3 = 2 follow the header.
    EXPECT_EQ(replyData(overlong).size(), 2u);
}

TEST(LineSettingsForm, CodesToTermios)
{
    struct Case {
        LineSettings in;
        speed_t speed;
        bool custom;
        tcflag_t cflag;
        bool oneAndHalf;
    };
    // These two flags are expected in every row, whatever the settings are.
    const tcflag_t base = CLOCAL | CREAD;
    // Mark and space parity both use CMSPAR, and PARODD tells them apart: set for mark, clear for
    // space. Codes out of range fall back to defaults: parity 5 or -1 to none, data bits 9 to
    // eight, stop code 7 to one. Stop code 1 sets CSTOPB like code 2, and only the extra flag
    // records the difference. 250000 and 31250 have no B constant, so they are marked as custom
    // rates.
    const Case cases[] = {
        {{9600, 0, 8, 0}, B9600, false, base | CS8, false},
        {{19200, 1, 8, 0}, B19200, false, base | CS8 | PARENB | PARODD, false},
        {{38400, 2, 7, 0}, B38400, false, base | CS7 | PARENB, false},
        {{115200, 3, 8, 2}, B115200, false, base | CS8 | PARENB | PARODD | CMSPAR | CSTOPB, false},
        {{4800, 4, 8, 0}, B4800, false, base | CS8 | PARENB | CMSPAR, false},
        {{9600, 5, 8, 0}, B9600, false, base | CS8, false},
        {{9600, -1, 9, 7}, B9600, false, base | CS8, false},
        {{9600, 0, 8, 1}, B9600, false, base | CS8 | CSTOPB, true},
        {{250000, 0, 8, 0}, B0, true, base | CS8, false},
        {{31250, 2, 8, 2}, B0, true, base | CS8 | PARENB | CSTOPB, false},
    };
    for (const Case& c : cases) {
        const LineForm f = lineForm(c.in);
        SCOPED_TRACE(testing::Message() << c.in.baudRate << " parity " << c.in.parity << " data "
                                        << c.in.dataBits << " stop " << c.in.stopBits);
        EXPECT_EQ(f.customRate, c.custom);
        // For a custom rate the speed field is not compared; the number in rate, checked next for
        // each row, is what identifies it.
        if (!c.custom) {
            EXPECT_EQ(f.speed, c.speed);
        }
        EXPECT_EQ(f.rate, static_cast<unsigned>(c.in.baudRate));
        EXPECT_EQ(f.cflag, c.cflag);
        EXPECT_EQ(f.oneAndHalfStop, c.oneAndHalf);
    }
}

TEST(LineSettingsForm, AppliedTermiosIsRawWithoutFlowControl)
{
    // The starting values are set to the opposite of what is wanted, because a zeroed termios
    // would pass most of the checks below even if applyLineForm cleared nothing.
    termios t{};
    // Start from a cooked line with software flow control and odd settings.
    t.c_iflag = ICRNL | IXON | IXOFF | IXANY | ISTRIP;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    t.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    applyLineForm(t, lineForm({19200, 0, 8, 0}));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // The mask also holds the parity, stop-bit and flow-control flags, so the equality proves that
    // the old ones were cleared as well as that the new ones were set. CSIZE is a multi-bit field,
    // so CS7 has to be cleared before CS8 is put in.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
              CS8 | CLOCAL | CREAD);
    // With both at 0 a raw read returns at once with whatever is queued, possibly nothing, so
    // waiting has to be done outside the read call.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // Input and output speeds are separate settings in termios, so each is checked.
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(cfgetispeed(&t), B19200);
}

} // namespace
} // namespace corvane::rtu
