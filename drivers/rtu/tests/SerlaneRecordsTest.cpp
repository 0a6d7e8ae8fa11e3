// Every export writes only its documented outputs: records start as 0xA5
// everywhere (text fields full width, without a terminator) with their
// inputs set, and every other byte must come back unchanged.
#include "SerlaneFixture.h"

#include "corvane/testkit/ModbusServer.h"
#include "corvane/testkit/PtyPair.h"

#include <cstddef>
#include <set>
#include <vector>

namespace corvane::rtu::test {
namespace {

// Copies the whole object representation, padding included, so that a stray write into a gap
// between two fields shows up as well.
template <typename Record>
std::vector<unsigned char> bytesOf(const Record& r)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    return {p, p + sizeof r};
}

// The offsets of the bytes that differ, as the starts of their 4-byte fields.
template <typename Record>
std::set<std::size_t> changedFields(const Record& before, const Record& after)
{
    const auto a = bytesOf(before);
    const auto b = bytesOf(after);
    std::set<std::size_t> changed;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A change at byte 134 is filed under 134 / 4 * 4 = 132. A 4-byte field is so reported
        // once, under the offset that offsetof gives, provided that it starts on a multiple of 4.
        if (a[i] != b[i])
            changed.insert(i / 4 * 4);
    }
    return changed;
}

// Within `outputs` is all that may change.
template <typename Record>
void expectOnly(const Record& before, const Record& after, std::set<std::size_t> outputs)
{
    // The check goes one way: an output that kept its bytes passes here, so the values an export
    // must deliver need an EXPECT_EQ of their own.
    for (std::size_t offset : changedFields(before, after))
        EXPECT_TRUE(outputs.count(offset)) << "byte " << offset << " changed";
}

// Must not exceed the name fields of the records, since the memcpy calls below copy this many
// bytes whatever the field's width. The strings keep a terminator of their own, which memcpy
// leaves behind and c_str() still offers.
constexpr std::size_t nameWidth = 128;
const std::string channelFull(nameWidth, 'C');
const std::string stationFull(nameWidth, 'S');

// Four bytes of 0xA5 read as a signed 32-bit number give -1515870811, so an output the export
// forgot cannot pass for 0 or for a register value. Record has to be trivially copyable for the
// memset.
template <typename Record>
Record sentinel()
{
    Record r;
    std::memset(&r, 0xA5, sizeof r);
    return r;
}

// The value, error and status fields keep the pattern; only what identifies the register is filled
// in.
S_POINT_VAL item(int address)
{
    auto v = sentinel<S_POINT_VAL>();
    std::memcpy(v.channelName, channelFull.data(), nameWidth);
    std::memcpy(v.stationName, stationFull.data(), nameWidth);
    v.registerAddress = address;
    v.dataType = DRIVER_TYPE_WORD;
    return v;
}

S_POINT point(int address)
{
    auto p = sentinel<S_POINT>();
    std::memcpy(p.channelName, channelFull.data(), nameWidth);
    std::memcpy(p.stationName, stationFull.data(), nameWidth);
    p.registerAddress = address;
    p.dataType = DRIVER_TYPE_WORD;
    return p;
}

class SerlaneRecords : public SerlaneTest {
protected:
    // COM6 has to lead to the pty and the slave has to answer before the base set-up runs.
    // TearDown goes the other way round, so the server still answers while the base class
    // finishes.
    void SetUp() override
    {
        pty.exportAs("COM6");
        server = testkit::ModbusServer::rtu(pty.masterFd(), 1);
        server->set(0x301, 0x1234);
        server->set(0x302, 0x0042);
        SerlaneTest::SetUp();
    }
    void TearDown() override
    {
        SerlaneTest::TearDown();
        server->stop();
    }

    // Declared before the server and so destroyed after it: the server works on the descriptor
    // taken from this pair.
    testkit::PtyPair pty;
    std::unique_ptr<testkit::ModbusServer> server;
};

TEST_F(SerlaneRecords, OnlyDocumentedOutputsChange)
{
    // Fields not set here stay at 0xA5, and both saves must succeed whatever those fields hold.
    // The protocol has to be right in both records, as the next test shows that another one is
    // refused.
    auto ch = sentinel<S_CHANNEL>();
    std::memcpy(ch.channelName, channelFull.data(), nameWidth);
    ch.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
    ch.responseTimeoutMs = 200;
    ch.retryCount = 3;
    put(ch.comPort, "COM6");
    ch.baudRate = 19200;
    ch.parity = 0;
    ch.dataBits = 8;
    ch.stopBits = 0;
    ch.rtsControl = 0;
    ASSERT_EQ(MR_SaveChannel(channelFull.c_str(), ch), 0);
    auto st = sentinel<S_STATION>();
    std::memcpy(st.channelName, channelFull.data(), nameWidth);
    std::memcpy(st.stationName, stationFull.data(), nameWidth);
    st.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
    st.slaveAddress = 1;
    ASSERT_EQ(MR_SaveStation("", st), 0);

    const std::set<std::size_t> valueOutputs{offsetof(S_POINT_VAL, value),
                                             offsetof(S_POINT_VAL, rawError),
                                             offsetof(S_POINT_VAL, error),
                                             offsetof(S_POINT_VAL, status)};
    // A write reports its outcome but must leave value, its input, as it was; a read may change
    // it. That is the one difference between the two sets.
    const std::set<std::size_t> writeOutputs{offsetof(S_POINT_VAL, rawError),
                                             offsetof(S_POINT_VAL, error),
                                             offsetof(S_POINT_VAL, status)};

    S_POINT_VAL read = item(0x301);
    S_POINT_VAL before = read;
    ASSERT_EQ(MR_GetValue(1, &read), 0);
    EXPECT_EQ(read.value, 0x1234);
    EXPECT_EQ(read.status, 0);
    expectOnly(before, read, valueOutputs);

    // The assignment runs from right to left, so both records start from the same bytes.
    read = before = item(0x302);
    ASSERT_EQ(MR_GetValueEX(1, &read, 2000), 0);
    EXPECT_EQ(read.value, 0x42);
    expectOnly(before, read, valueOutputs);

    // The copy is taken after value is set, so an export that altered its input would be caught,
    // while the server's register shows that 77 reached the slave.
    S_POINT_VAL write = item(0x303);
    write.value = 77;
    before = write;
    ASSERT_EQ(MR_SetValue(1, &write), 0);
    EXPECT_EQ(write.status, 0);
    EXPECT_EQ(server->get(0x303), 77);
    expectOnly(before, write, writeOutputs);
    write.value = 78;
    before = write;
    ASSERT_EQ(MR_SetValueEX(1, &write, 2000), 0);
    expectOnly(before, write, writeOutputs);

    S_POINT p = point(0x301);
    S_POINT pBefore = p;
    ASSERT_EQ(MR_AddMonitoring(1, &p), 0);
    // With an empty set of outputs the point must come back identical in every byte.
    expectOnly(pBefore, p, {});
    // The first monitored value arrives some time after MR_AddMonitoring returns, so the test
    // polls. Each try starts from a new item, whose status is the pattern and not 0, so an old
    // result cannot end the wait.
    ASSERT_TRUE(waitFor([&] {
        S_POINT_VAL m = item(0x301);
        MR_GetMonitorValue(1, &m);
        return m.status == 0;
    }));
    S_POINT_VAL m = before = item(0x301);
    ASSERT_EQ(MR_GetMonitorValue(1, &m), 0);
    EXPECT_EQ(m.value, 0x1234);
    expectOnly(before, m, valueOutputs);

    // The answer is in result, where 0 stands for a saved station. The address and data type must
    // come back as 0, although point() had put DRIVER_TYPE_WORD in the latter.
    S_POINT status = pBefore = point(0);
    ASSERT_EQ(MR_GetStaStatus(1, &status), 0);
    EXPECT_EQ(status.result, 0);
    EXPECT_EQ(status.registerAddress, 0);
    EXPECT_EQ(status.dataType, 0);
    expectOnly(pBefore, status,
               {offsetof(S_POINT, registerAddress), offsetof(S_POINT, dataType),
                offsetof(S_POINT, result)});

    auto probe = sentinel<S_SEARCH>();
    std::memcpy(probe.channelName, channelFull.data(), nameWidth);
    probe.registerAddress = 0x301;
    probe.dataType = DRIVER_TYPE_WORD;
    const S_SEARCH probeBefore = probe;
    // Starts at -1, so the 0 expected afterwards must have been written by the export.
    std::int32_t anyError = -1;
    ASSERT_EQ(MR_SearchINV(1, 1, &probe, &anyError), 0);
    EXPECT_EQ(anyError, 0);
    EXPECT_EQ(probe.value, 0x1234);
    expectOnly(probeBefore, probe,
               {offsetof(S_SEARCH, value), offsetof(S_SEARCH, rawError), offsetof(S_SEARCH, error),
                offsetof(S_SEARCH, status)});

    p = pBefore = point(0x301);
    ASSERT_EQ(MR_DelMonitoring(1, &p), 0);
    expectOnly(pBefore, p, {});
    // Once the point is removed, the item gets status 8 and error 1, while value and rawError must
    // keep their input bytes; hence the shorter set of outputs.
    m = before = item(0x301);
    ASSERT_EQ(MR_GetMonitorValue(1, &m), 0);
    EXPECT_EQ(m.status, 8);
    EXPECT_EQ(m.error, 1);
    expectOnly(before, m, {offsetof(S_POINT_VAL, error), offsetof(S_POINT_VAL, status)});
}

TEST_F(SerlaneTest, RefusalsAndWrongProtocol)
{
    S_CHANNEL tcp = makeChannel("COM1");
    tcp.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
    EXPECT_EQ(MR_SaveChannel(channelName, tcp), 1);
    // No channel saved: the station has nowhere to go.
    EXPECT_EQ(MR_SaveStation("", makeStation(1)), 1);
    ASSERT_EQ(MR_SaveChannel(channelName, makeChannel("COM1")), 0);
    S_STATION wrong = makeStation(1);
    wrong.protocol = DRIVER_PROTOCOL_ZP485;
    EXPECT_EQ(MR_SaveStation("", wrong), 1);
    // The slave address is one byte of every frame: 1 to 255, or refused
    // (and not filed).
    for (auto [slave, saved] : {std::pair{0, 1}, {256, 1}, {259, 1}, {-1, 1}, {1, 0}, {255, 0}}) {
        // Cut to a byte, 256 would become 0, 259 would become 3 and -1 would become 255, so each
        // must be refused and not wrapped to another slave. The same number is expected twice: as
        // the result of the save and as the station's status, which shows that a refused station
        // was not filed.
        EXPECT_EQ(MR_SaveStation("", makeStation(slave)), saved) << slave;
        S_POINT st = makePoint(slave, 0x300);
        ASSERT_EQ(MR_GetStaStatus(1, &st), 0);
        EXPECT_EQ(st.result, saved) << slave;
    }
    // A null array is refused when items are announced, but a count of 0 is done at once, as there
    // is nothing to reach through the pointer.
    EXPECT_EQ(MR_GetValue(1, nullptr), 1);
    EXPECT_EQ(MR_GetValue(0, nullptr), 0);
    ASSERT_EQ(MR_DLLExit(), 0);
    // After exit every export but init and exit refuses.
    S_POINT_VAL v = makeItem(1, 0x300);
    EXPECT_EQ(MR_GetValue(1, &v), 1);
    EXPECT_EQ(MR_SaveChannel(channelName, makeChannel("COM1")), 1);
    EXPECT_EQ(MR_GetMonitorValue(1, &v), 1);
    // Shows that init works again after an exit, and hands the library back initialised, as the
    // test found it.
    ASSERT_EQ(MR_DLLInit(), 0);
}

} // namespace
} // namespace corvane::rtu::test
