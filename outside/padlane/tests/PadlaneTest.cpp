// The MRK_ exports against a simulated keypad: the wire, the reply and open
// tables, the bound of a wait, recovery after a hang-up, and Padlane beside
// Serlane in one process.
#include "PadlaneFixture.h"

#include "SerlaneFixture.h"
#include "corvane/testkit/PtyPair.h"

#include <termios.h>

namespace corvane::padlane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bound of one request's wait: max(1, retries) * (time-out + 50 ms) + 1 s.
std::chrono::milliseconds boundOf(int timeoutMs, int retries)
{
    return std::chrono::milliseconds(std::max(1, retries) * (timeoutMs + 50) + 1000);
}

TEST_F(KeypadOnSimulator, ReadsTheVersionAndParametersAndWrites)
{
    ASSERT_EQ(openLink(keypadChannel("COM2")), 0);

    S_POINT_VAL version = request(0xE0B);
    ASSERT_EQ(MRK_GetValue(1, &version), 0);
    EXPECT_EQ(version.error, 0);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.value, 0x0102);
    auto log = keypad->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].unit, PADLANE_KEYPAD_SLAVE);
    EXPECT_EQ(log[0].function, 3);
    EXPECT_EQ(log[0].wireAddress, 0x0E0A);
    // The names stay as the caller left them.
    EXPECT_EQ(version.channelName[0], 0);
    EXPECT_EQ(version.stationName[0], 0);

    // DRV (group 1) at +4096 answers the version's defaults, several in one call.
    const int codes[] = {0, 3, 4};
    const int defaults[] = {1, 200, 300};
    S_POINT_VAL drv[3];
    for (int i = 0; i < 3; ++i)
        drv[i] = request(keypadAddress(1, codes[i]));
    ASSERT_EQ(MRK_GetValue(3, drv), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drv[i].error, 0) << codes[i];
        EXPECT_EQ(drv[i].value, defaults[i]) << codes[i];
    }

    S_POINT_VAL write = request(keypadAddress(1, 4), 345);
    ASSERT_EQ(MRK_SetValue(1, &write), 0);
    EXPECT_EQ(write.error, 0);
    EXPECT_EQ(write.status, 0);
    EXPECT_EQ(write.value, 345);
    EXPECT_EQ(keypad->get(static_cast<std::uint16_t>(keypadAddress(1, 4))), 345);
    log = since(4);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].function, 6);
    EXPECT_EQ(log[0].wireAddress, keypadAddress(1, 4) - 1);
    EXPECT_EQ(log[0].value, 345);
}

TEST_F(KeypadOnSimulator, ReplyTable)
{
    const int timeoutMs = 200;
    const int retries = 2;
    ASSERT_EQ(openLink(keypadChannel("COM2", timeoutMs, retries)), 0);
    const int address = keypadAddress(1, 3);
    struct Case {
        const char* fault;
        int status;
    };
    const Case cases[] = {{"exception 1", 10}, {"exception 2", 11}, {"exception 3", 12},
                          {"exception 4", 13}, {"exception 6", 14}, {"exception 20", 15},
                          {"exception 5", 1},  {"bad-crc", 1},      {"short", 1},
                          {"silence", 9}};
    for (const Case& c : cases) {
        keypad->addFault(c.fault);
        const std::size_t before = keypad->requests().size();
        S_POINT_VAL read = request(address);
        const auto start = Clock::now();
        ASSERT_EQ(MRK_GetValue(1, &read), 0) << c.fault;
        EXPECT_LT(Clock::now() - start, boundOf(timeoutMs, retries)) << c.fault;
        EXPECT_EQ(read.error, 1) << c.fault;
        EXPECT_EQ(read.status, c.status) << c.fault;
        EXPECT_EQ(since(before).size(), std::size_t(retries)) << c.fault;
        keypad->clearFaults();
        // The keypad reads again: the port comes back after the third
        // failure in a row closed it.
        S_POINT_VAL good = request(address);
        ASSERT_EQ(MRK_GetValue(1, &good), 0);
        EXPECT_EQ(good.error, 0) << c.fault;
        EXPECT_EQ(good.value, 200) << c.fault;
    }
    // Silence twice in a row: the third failure closes the port, and the
    // request still ends as unanswered; the next request opens it again.
    keypad->addFault("silence");
    for (int i = 0; i < 2; ++i) {
        S_POINT_VAL read = request(address);
        ASSERT_EQ(MRK_GetValue(1, &read), 0);
        EXPECT_EQ(read.status, DRIVER_STATUS_TIMEOUT) << i;
    }
    keypad->clearFaults();
    S_POINT_VAL back = request(address);
    ASSERT_EQ(MRK_GetValue(1, &back), 0);
    EXPECT_EQ(back.error, 0);

    // A write is judged by the same table.
    keypad->addFault("exception 3 on write");
    S_POINT_VAL write = request(address, 99);
    ASSERT_EQ(MRK_SetValue(1, &write), 0);
    EXPECT_EQ(write.error, 1);
    EXPECT_EQ(write.status, DRIVER_STATUS_EXCEPTION_3);
    EXPECT_EQ(keypad->get(static_cast<std::uint16_t>(address)), 200);
}

TEST_F(KeypadOnSimulator, ReopensWithTheNewRecord)
{
    ASSERT_EQ(openLink(keypadChannel("COM2", 200, 2)), 0);
    keypad->addFault("silence");
    // A second open replaces the settings: one attempt now, a shorter wait.
    ASSERT_EQ(openLink(keypadChannel("COM2", 100, 1)), 0);
    S_POINT_VAL read = request(0xE0B);
    const auto start = Clock::now();
    ASSERT_EQ(MRK_GetValue(1, &read), 0);
    EXPECT_LT(Clock::now() - start, boundOf(100, 1));
    EXPECT_EQ(read.status, DRIVER_STATUS_TIMEOUT);
    EXPECT_EQ(keypad->requests().size(), 1u);

    // Retry count 0 sends nothing and still ends within its bound.
    ASSERT_EQ(openLink(keypadChannel("COM2", 100, 0)), 0);
    keypad->clearFaults();
    keypad->clearRequests();
    read = request(0xE0B);
    const auto again = Clock::now();
    ASSERT_EQ(MRK_GetValue(1, &read), 0);
    EXPECT_LT(Clock::now() - again, boundOf(100, 0) + 200ms);
    EXPECT_EQ(read.error, 1);
    EXPECT_TRUE(keypad->requests().empty());
}

TEST_F(KeypadOnSimulator, OpenTable)
{
    exportCom("COM41", tempDir() + "/no-such-device");
    struct Case {
        const char* what;
        S_CHANNEL channel;
        int rc;
        int result;
    };
    S_CHANNEL tcp = keypadChannel("COM2");
    tcp.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
    S_CHANNEL zp = keypadChannel("COM2");
    zp.protocol = DRIVER_PROTOCOL_ZP485;
    const Case cases[] = {{"protocol 0", tcp, 1, 1},
                          {"protocol 2", zp, 1, 1},
                          {"no port", keypadChannel(""), 1, 1},
                          {"not a COM name", keypadChannel("COMx"), 1, 1},
                          {"missing device", keypadChannel("COM41"), 0, 3}};
    for (const Case& c : cases) {
        std::int32_t result = -1;
        EXPECT_EQ(MRK_OpenChannel(c.channel, &result), c.rc) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        S_POINT_VAL read = request(0xE0B);
        EXPECT_EQ(MRK_GetValue(1, &read), 1) << c.what;
    }
    EXPECT_EQ(MRK_OpenChannel(keypadChannel("COM2"), nullptr), 1);
    EXPECT_EQ(MRK_CloseChannel(nullptr), 1);
    EXPECT_TRUE(keypad->requests().empty());

    // A port that Serlane holds cannot be had.
    ASSERT_EQ(MR_DLLInit(), 0);
    ASSERT_EQ(MR_SaveChannel("RTU_CH", rtu::test::makeChannel("COM2", 200, 2)), 0);
    ASSERT_EQ(MR_SaveStation("", rtu::test::makeStation(PADLANE_KEYPAD_SLAVE)), 0);
    S_POINT_VAL serlaneRead = rtu::test::makeItem(PADLANE_KEYPAD_SLAVE, 0xE0B);
    ASSERT_EQ(MR_GetValue(1, &serlaneRead), 0);
    ASSERT_EQ(serlaneRead.error, 0);
    EXPECT_EQ(openLink(keypadChannel("COM2")), 3);
    ASSERT_EQ(MR_DLLExit(), 0);
    EXPECT_EQ(openLink(keypadChannel("COM2")), 0);

    // Closing twice is harmless; a closed link refuses and leaves the record.
    closeLink();
    closeLink();
    S_POINT_VAL untouched = request(0xE0B);
    std::memset(untouched.reserved, 0x5A, sizeof untouched.reserved);
    const S_POINT_VAL copy = untouched;
    EXPECT_EQ(MRK_GetValue(1, &untouched), 1);
    EXPECT_EQ(MRK_SetValue(1, &untouched), 1);
    EXPECT_EQ(std::memcmp(&untouched, &copy, sizeof copy), 0);
}

TEST_F(KeypadOnSimulator, RecoversAfterAHangUpWithoutANewOpen)
{
    ASSERT_EQ(openLink(keypadChannel("COM2", 200, 2)), 0);
    S_POINT_VAL read = request(0xE0B);
    ASSERT_EQ(MRK_GetValue(1, &read), 0);
    ASSERT_EQ(read.error, 0);

    keypadLink->hangUp();
    read = request(0xE0B);
    ASSERT_EQ(MRK_GetValue(1, &read), 0);
    EXPECT_EQ(read.error, 1);
    EXPECT_TRUE(read.status == DRIVER_STATUS_SEND_FAILURE || read.status == DRIVER_STATUS_TIMEOUT)
        << read.status;
    // Once the port is closed, it cannot be opened again while the device is gone.
    EXPECT_TRUE(waitFor([] {
        S_POINT_VAL r = request(0xE0B);
        return MRK_GetValue(1, &r) == 0 && r.status == DRIVER_STATUS_PORT_FAILURE;
    }, 20s));

    keypadLink->restore();
    EXPECT_TRUE(waitFor([] {
        S_POINT_VAL r = request(0xE0B);
        return MRK_GetValue(1, &r) == 0 && r.error == 0 && r.value == 0x0102;
    }, 20s));
}

TEST(KeypadOnPty, KeepsTheLineSettings)
{
    testkit::PtyPair pty;
    pty.exportAs("COM3");
    S_CHANNEL channel = keypadChannel("COM3");
    channel.baudRate = 19200;
    ASSERT_EQ(openLink(channel), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.masterFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    closeLink();
}

// Padlane holds its own core: Serlane polling on COM1 and the keypad on COM2
// go on whichever of the two stops.
TEST_F(KeypadOnSimulator, BesideSerlane)
{
    drivesim::Station& drive = sim.addRtuSlave(*otherLink, 5, keypadImage());
    drive.set(0x305, 555);
    ASSERT_EQ(MR_DLLInit(), 0);
    ASSERT_EQ(MR_SaveChannel("RTU_CH", rtu::test::makeChannel("COM1", 150, 2)), 0);
    ASSERT_EQ(MR_SaveStation("", rtu::test::makeStation(5)), 0);
    S_POINT point = rtu::test::makePoint(5, 0x305);
    ASSERT_EQ(MR_AddMonitoring(1, &point), 0);
    ASSERT_TRUE(waitFor([] { return rtu::test::monitored(5, 0x305).value == 555; }));

    ASSERT_EQ(openLink(keypadChannel("COM2")), 0);
    for (int i = 0; i < 5; ++i) {
        S_POINT_VAL r = request(0xE0B);
        ASSERT_EQ(MRK_GetValue(1, &r), 0);
        EXPECT_EQ(r.value, 0x0102);
    }
    closeLink();
    drive.set(0x305, 556);
    EXPECT_TRUE(waitFor([] {
        const S_POINT_VAL v = rtu::test::monitored(5, 0x305);
        return v.status == 0 && v.value == 556;
    }));

    ASSERT_EQ(openLink(keypadChannel("COM2")), 0);
    ASSERT_EQ(MR_DLLExit(), 0);
    const int polled = drive.requestCount();
    S_POINT_VAL r = request(keypadAddress(1, 3));
    ASSERT_EQ(MRK_GetValue(1, &r), 0);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.value, 200);
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(drive.requestCount(), polled + 1); // one in flight at the exit at most
}

} // namespace
} // namespace corvane::padlane::test
