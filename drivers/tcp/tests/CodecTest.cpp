// Modbus TCP frames, reply checks and address texts as pure functions.
#include "TcpLink.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::drivers::tcp {
namespace {

// Feeds fixed byte sequences to the frame builder, the reply checker, the reply scanner and the
// address parser, and compares the results with tables worked out by hand. No connection is made:
// the one TcpLink built here only numbers frames. Two helpers turn a frame into a comparable
// vector, cut to its used size, and a byte list into a Reply. Replies are checked against frames
// from buildFrame, so a change to the request layout shows up in the reply tests as well.
std::vector<int> bytes(const Frame& f)
{
    return std::vector<int>(f.bytes.begin(), f.bytes.begin() + f.size);
}

Reply reply(std::vector<std::uint8_t> b)
{
    Reply r;
    // The list must fit the byte storage Reply already has, since std::copy checks no bounds.
    std::copy(b.begin(), b.end(), r.bytes.begin());
    r.size = int(b.size());
    return r;
}

TEST(NetlaneCodec, Frames)
{
    // The 7 leaves no trace in the frame, as the unit byte is 0xFF. Address 0x0301 becomes 03 01,
    // and a read ends in the count 00 01. In the write below, 1234 is 0x04D2 and takes the place
    // of that count.
    EXPECT_EQ(bytes(buildFrame({Function::ReadRegister, 7, 0x0301, 0})),
              (std::vector<int>{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x03, 0x03, 0x01, 0x00, 0x01}));
    EXPECT_EQ(bytes(buildFrame({Function::WriteRegister, 7, 5, 1234})),
              (std::vector<int>{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x06, 0x00, 0x05, 0x04, 0xD2}));
    // The value's low 16 bits, big-endian.
    const std::pair<int, int> words[] = {{-1, 0xFFFF}, {-32768, 0x8000}, {65535, 0xFFFF}, {70000, 0x1170}};
    for (auto [value, word] : words) {
        const Frame f = buildFrame({Function::WriteRegister, 0, 5, value});
        EXPECT_EQ((f.bytes[10] << 8) | f.bytes[11], word) << value;
    }
}

TEST(NetlaneCodec, TransactionsCountUpAndWrap)
{
    EXPECT_EQ(bytes(buildFrame({Function::ReadRegister, 7, 0x0301, 0}, 0xABCD)),
              (std::vector<int>{0xAB, 0xCD, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x03, 0x03, 0x01, 0x00, 0x01}));
    Channel channel;
    TcpLink link(channel);
    std::vector<int> ids;
    // Identifiers start at 1, so step i carries (i + 1) modulo 65536. The 65537 builds thus reach
    // past the wrap: i = 0xFFFE gives 0xFFFF, i = 0xFFFF gives 0 and i = 0x10000 gives 1 again.
    // Only the first three and last three are kept.
    for (int i = 0; i < 0x10001; ++i) {
        const Frame f = link.build({Function::ReadRegister, 1, 0x300, 0});
        if (i < 3 || i >= 0xFFFE)
            ids.push_back((f.bytes[0] << 8) | f.bytes[1]);
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 0xFFFF, 0, 1}));
}

TEST(NetlaneCodec, ReplyChecks)
{
    const Frame read = buildFrame({Function::ReadRegister, 0, 0x0301, 0}, 1);
    const Frame write = buildFrame({Function::WriteRegister, 0, 5, 1234}, 1);
    struct Case {
        std::vector<std::uint8_t> bytes;
        // Has to stay a reference to `read` or `write`: the loop below picks the function by
        // comparing this address with that of `write`, and a copy would make each case a read.
        const Frame& request;
        int status;
        int value;
    };
    // The length field counts the bytes behind it. A good read reply has 5 of them (unit,
    // function, byte count 2, two data bytes), 11 bytes in all, and 00 2A gives 42. An exception
    // reply carries the request's function plus 0x80, so 0x83 answers a read and 0x84 does not.
    // Codes 1 to 4 become status 10 to 13, 6 becomes 14 and 20 becomes 15; the other codes tried,
    // 5 and 11, give the general status 1.
    const Case cases[] = {
        {{0, 1, 0, 0, 0, 5, 0xFF, 3, 2, 0x00, 0x2A}, read, 0, 42},
        {{0, 1, 0, 0, 0, 5, 0xFF, 3, 2, 0xFF, 0xFF}, read, 0, 65535},
        {{0, 1, 0, 0, 0, 6, 0xFF, 6, 0x00, 0x05, 0x04, 0xD2}, write, 0, 0},
        {{0, 1, 0, 0, 0, 6, 0xFF, 3, 2, 0x00, 0x2A}, read, 1, 0},        // length field wrong
        {{0, 1, 0, 0, 1, 5, 0xFF, 3, 2, 0x00, 0x2A}, read, 1, 0},        // its high byte too
        {{0, 1, 0, 0, 0, 5, 0xFF, 3, 2, 0x00, 0x2A, 0x00}, read, 1, 0},  // more than the frame
        {{0, 1, 0, 0, 0}, read, 1, 0},
        // Too short to hold what a value would be taken from.
        {{0, 1, 0, 0, 0, 2, 0xFF, 3}, read, 1, 0},
        {{0, 1, 0, 0, 0, 4, 0xFF, 3, 2, 0x12}, read, 1, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 3, 0}, read, 1, 0},
        {{0, 1, 0, 0, 0, 5, 0xFF, 3, 1, 0x12, 0x34}, read, 1, 0},        // byte count 1
        {{0, 1, 0, 0, 0, 5, 0xFF, 3, 4, 0x12, 0x34}, read, 1, 0},        // count beyond the reply
        // A write is confirmed only by its echo.
        {{0, 1, 0, 0, 0, 2, 0xFF, 6}, write, 1, 0},
        {{0, 1, 0, 0, 0, 6, 0xFF, 6, 0x00, 0x06, 0x04, 0xD2}, write, 1, 0},
        {{0, 1, 0, 0, 0, 6, 0xFF, 6, 0x00, 0x05, 0x04, 0xD3}, write, 1, 0},
        {{0, 1, 0, 0, 0, 5, 0xFF, 6, 2, 0x04, 0xD2}, write, 1, 0},
        // Another transaction, protocol or function.
        {{0, 2, 0, 0, 0, 5, 0xFF, 3, 2, 0x00, 0x2A}, read, 1, 0},
        {{0, 1, 0, 1, 0, 5, 0xFF, 3, 2, 0x00, 0x2A}, read, 1, 0},
        {{0, 1, 0, 0, 0, 6, 0xFF, 6, 0x03, 0x01, 0x00, 0x01}, read, 1, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x84, 2}, read, 1, 0},
        {{0, 1, 0, 0, 0, 2, 0xFF, 0x83}, read, 1, 0},                     // no exception code
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 1}, read, 10, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 2}, read, 11, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 3}, read, 12, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x86, 4}, write, 13, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 5}, read, 1, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 6}, read, 14, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 11}, read, 1, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 20}, read, 15, 0},
    };
    for (const auto& c : cases) {
        const Function f = &c.request == &write ? Function::WriteRegister : Function::ReadRegister;
        const Checked k = checkReply(f, c.request, reply(c.bytes));
        EXPECT_EQ(k.status, c.status) << testing::PrintToString(c.bytes);
        // The value is compared for good replies only; what a failed check leaves in it is not
        // fixed by this test.
        if (c.status == 0) {
            EXPECT_EQ(k.value, c.value);
        }
    }
}

TEST(NetlaneCodec, ReplyScanSkipsOtherTransactions)
{
    using B = std::vector<std::uint8_t>;
    // Each of the three frames is 11 bytes long, 6 up to the length field and 5 counted by it,
    // which is where the skips of 11 and 22 below come from. The scan looks for transaction 7, so
    // `late` fails by its number and `otherProtocol` by its protocol field alone.
    const B late{0, 6, 0, 0, 0, 5, 0xFF, 3, 2, 0x11, 0x11};
    const B ours{0, 7, 0, 0, 0, 5, 0xFF, 3, 2, 0x22, 0x22};
    const B otherProtocol{0, 7, 0, 9, 0, 5, 0xFF, 3, 2, 0x33, 0x33};
    auto cat = [](std::initializer_list<B> parts) {
        B out;
        for (const B& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* what;
        B received;
        int skip;
        bool found, complete, lost;
    };
    // Only whole foreign frames count as skipped: 7 of 11 bytes of a late reply give skip 0. A
    // length of 0x1000 is treated in two ways. In our own frame it counts as complete with 7 bytes
    // in, so that nobody waits for 4096 more; in a foreign frame the start of the next one can't
    // be trusted, and framing is lost even though our reply follows.
    const Case cases[] = {
        {"ours alone", ours, 0, true, true, false},
        {"ours begun", B(ours.begin(), ours.begin() + 8), 0, true, false, false},
        {"header begun", B(ours.begin(), ours.begin() + 4), 0, false, false, false},
        {"a late reply first", cat({late, ours}), 11, true, true, false},
        {"late replies only", cat({late, late}), 22, false, false, false},
        {"late reply begun", B(late.begin(), late.begin() + 7), 0, false, false, false},
        {"another protocol first", cat({otherProtocol, ours}), 11, true, true, false},
        {"ours with a length no reply has", {0, 7, 0, 0, 0x10, 0, 0xFF}, 0, true, true, false},
        {"another's with a length no reply has", cat({{0, 6, 0, 0, 0x10, 0, 0xFF}, ours}), 0, false,
         false, true},
    };
    for (const Case& c : cases) {
        const ReplyScan s = scanReply(c.received, 7);
        EXPECT_EQ(s.skip, c.skip) << c.what;
        EXPECT_EQ(s.found, c.found) << c.what;
        EXPECT_EQ(s.complete, c.complete) << c.what;
        EXPECT_EQ(s.lost, c.lost) << c.what;
    }
}

TEST(NetlaneCodec, AddressTexts)
{
    // Takes the lowest byte first, which on a little-endian host is the order in memory, so the
    // first dotted number comes out first. 300 is 0x12C and keeps 0x2C.
    auto ip = [](std::string_view text) {
        const std::uint32_t v = stringToIp(text);
        std::vector<int> b(4);
        for (int i = 0; i < 4; ++i)
            b[std::size_t(i)] = (v >> (8 * i)) & 0xFF;
        return b;
    };
    EXPECT_EQ(ip("192.168.0.10"), (std::vector<int>{0xC0, 0xA8, 0x00, 0x0A}));
    EXPECT_EQ(ip("300.1.1.1"), (std::vector<int>{0x2C, 1, 1, 1}));
    EXPECT_EQ(ip(" 10.0.0.1"), (std::vector<int>{0x0A, 0, 0, 1}));
    EXPECT_EQ(ip("1.2.3.4.5"), (std::vector<int>{1, 2, 3, 4}));
    // Capturing has to start before the call, or the diagnostic would go to the real stderr and
    // the search below would find nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(stringToIp("192.168.0"), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("StringToIP() conversion error"),
              std::string::npos);
}

} // namespace
} // namespace corvane::drivers::tcp
