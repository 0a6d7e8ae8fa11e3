// Modbus TCP frames, reply checks and address texts as pure functions.
#include "TcpLink.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::drivers::tcp {
namespace {

std::vector<int> bytes(const Frame& f)
{
    return std::vector<int>(f.bytes.begin(), f.bytes.begin() + f.size);
}

Reply reply(std::vector<std::uint8_t> b)
{
    Reply r;
    std::copy(b.begin(), b.end(), r.bytes.begin());
    r.size = int(b.size());
    return r;
}

TEST(NetlaneCodec, Frames)
{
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

TEST(NetlaneCodec, ReplyChecks)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        int status;
        int value;
    };
    const Case cases[] = {
        {{0, 1, 0, 0, 0, 5, 0xFF, 3, 2, 0x00, 0x2A}, 0, 42},
        {{0, 1, 0, 0, 0, 5, 0xFF, 3, 2, 0xFF, 0xFF}, 0, 65535},
        {{0, 1, 0, 0, 0, 6, 0xFF, 3, 2, 0x00, 0x2A}, 1, 0},        // length field wrong
        {{0, 1, 0, 0, 0, 5, 0xFF, 3, 2, 0x00, 0x2A, 0x00}, 1, 0},  // more than the frame
        {{0, 1, 0, 0, 0}, 1, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 1}, 10, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 2}, 11, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 3}, 12, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 4}, 13, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 5}, 1, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 6}, 14, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 11}, 1, 0},
        {{0, 1, 0, 0, 0, 3, 0xFF, 0x83, 20}, 15, 0},
    };
    for (const auto& c : cases) {
        const Checked k = checkReply(Function::ReadRegister, reply(c.bytes));
        EXPECT_EQ(k.status, c.status) << testing::PrintToString(c.bytes);
        if (c.status == 0) {
            EXPECT_EQ(k.value, c.value);
        }
    }
}

TEST(NetlaneCodec, AddressTexts)
{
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
    testing::internal::CaptureStderr();
    EXPECT_EQ(stringToIp("192.168.0"), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("StringToIP() conversion error"),
              std::string::npos);
}

} // namespace
} // namespace corvane::drivers::tcp
