// Netlane against the drive simulator on 127.0.0.N: what each export writes
// into its records, the reply table through the simulator's faults, binding
// with more stations than workers, connections per configuration export and
// the channel template.
#include "NetlaneFixture.h"

#include "corvane/drivesim/Simulator.h"

#include <cstddef>
#include <set>
#include <vector>

namespace corvane::tcp::test {
namespace {

namespace ds = corvane::drivesim;

// Calls the MT_ exports against simulated drives and compares two sides: what a call left in the
// caller's record, and what the drive saw of requests and connections. The image built here gives
// the registers their start values; tests then add faults to a drive, set the channel with
// configure and save the station, in that order, because a station takes its retry count from the
// channel as it stands when saved. Byte snapshots taken before a call show which fields it wrote.
// Monitoring runs beside the test, so its results are waited for, not read at once.
ds::StationImage baseImage()
{
    ds::StationImage image;
    image.set(0x300, 0x4B34);
    image.set(0x301, 0x1234);
    image.set(0x302, 0x0042);
    image.set(0x303, 0);
    image.set(0x305, 0);
    image.set(0x1000, 0xFFFF);
    return image;
}

class NetlaneOnSimulator : public NetlaneTest {
protected:
    // The library is shut down first, while the drives still answer, so the one-second limit on
    // MT_DLLExit is measured against live peers. Only then does the simulator stop.
    void TearDown() override
    {
        NetlaneTest::TearDown();
        sim.stop();
    }
    ds::Station& drive(int n, const ds::StationImage& image = baseImage())
    {
        // Port 0 is passed here, so the port to connect to has to be read from the station
        // afterwards, as save does. Tests keep references and pointers to these stations while
        // adding more.
        return sim.addTcp(host(n), 0, image);
    }
    void save(const ds::Station& s)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the test runs on
        // with the failure recorded.
        ASSERT_EQ(MT_SaveStation("", station(s.host(), s.port())), 0);
    }

    ds::Simulator sim;
};

// Sentinel records: every byte 0xA5, the inputs set, text fields full width
// without a terminator. Afterwards only the export's outputs may differ.
template <typename Record>
Record sentinel()
{
    // Filling by bytes also sets any padding, so a later comparison of whole records starts from
    // equal contents. It suits only plain records without constructors or owned memory.
    Record r;
    std::memset(&r, 0xA5, sizeof r);
    return r;
}

// The 4-byte fields (by offset) in which the records differ.
template <typename Record>
std::set<std::size_t> changedFields(const Record& before, const Record& after)
{
    const auto* a = reinterpret_cast<const unsigned char*>(&before);
    const auto* b = reinterpret_cast<const unsigned char*>(&after);
    std::set<std::size_t> changed;
    for (std::size_t i = 0; i < sizeof(Record); ++i) {
        // Rounds down to the start of the 4-byte group: a change in byte 6 is reported as 4.
        // Offsets passed as expected outputs must therefore be multiples of 4.
        if (a[i] != b[i])
            changed.insert(i / 4 * 4);
    }
    return changed;
}

template <typename Record>
void expectOnly(const Record& before, const Record& after, const std::set<std::size_t>& outputs)
{
    // Works in one direction only. A change outside `outputs` fails, but a listed output that kept
    // its old bytes passes, so the tests check the values themselves separately.
    for (std::size_t offset : changedFields(before, after))
        EXPECT_TRUE(outputs.count(offset)) << "byte " << offset << " changed";
}

// 128 characters fill a name field completely and leave no room for a terminator, so the exports
// must stop at the field's width. Passed through c_str(), the same names do end in a null.
const std::string channelFull(128, 'C');
const std::string stationFull(128, 'S');

S_POINT_VAL sentinelItem(int address, const std::string& stationText = stationFull)
{
    auto v = sentinel<S_POINT_VAL>();
    std::memcpy(v.channelName, channelFull.data(), 128);
    // A name shorter than 128 bytes would be followed directly by 0xA5 bytes, not by a null.
    std::memcpy(v.stationName, stationText.data(), std::min<std::size_t>(128, stationText.size()));
    v.registerAddress = address;
    v.dataType = DRIVER_TYPE_WORD;
    return v;
}

S_POINT sentinelPoint(int address)
{
    auto p = sentinel<S_POINT>();
    std::memcpy(p.channelName, channelFull.data(), 128);
    std::memcpy(p.stationName, stationFull.data(), 128);
    p.registerAddress = address;
    p.dataType = DRIVER_TYPE_WORD;
    return p;
}

TEST_F(NetlaneOnSimulator, OnlyDocumentedOutputsChange)
{
    ds::Station& d = drive(7);
    d.addFault("silence at 0x305");

    // The names saved here must equal those in the sentinel items below, all 128 characters, or
    // the reads would end in status 5 as for an unknown station.
    auto ch = sentinel<S_CHANNEL>();
    std::memcpy(ch.channelName, channelFull.data(), 128);
    ch.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
    ch.responseTimeoutMs = 100;
    ch.retryCount = 2;
    ASSERT_EQ(MT_SaveChannelInfo(channelFull.c_str(), ch), 0);
    auto st = sentinel<S_STATION>();
    std::memcpy(st.channelName, channelFull.data(), 128);
    std::memcpy(st.stationName, stationFull.data(), 128);
    st.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
    const std::string ip = d.host();  // no terminator: 0xA5 follows
    std::memcpy(st.address, ip.data(), ip.size());
    st.tcpPort = d.port();
    st.slaveAddress = 0;   // one byte, as the program passes it
    ASSERT_EQ(MT_SaveStation(stationFull.c_str(), st), 0);

    // Offsets of the four fields an export may write. Each call below lists only those it is
    // allowed to touch, so leaving one out of a list is itself a check.
    constexpr std::size_t value = offsetof(S_POINT_VAL, value);
    constexpr std::size_t rawError = offsetof(S_POINT_VAL, rawError);
    constexpr std::size_t error = offsetof(S_POINT_VAL, error);
    constexpr std::size_t status = offsetof(S_POINT_VAL, status);

    S_POINT_VAL v = sentinelItem(0x301);
    S_POINT_VAL before = v;
    ASSERT_EQ(MT_GetValue(1, &v), 0);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.value, 0x1234);
    expectOnly(before, v, {value, rawError, error, status});

    v = before = sentinelItem(0x302);
    ASSERT_EQ(MT_GetValueEX(1, &v, 2000), 0);
    EXPECT_EQ(v.value, 0x42);
    expectOnly(before, v, {value, rawError, error, status});

    // No reply at all: the value stays as the caller left it.
    v = before = sentinelItem(0x305);
    ASSERT_EQ(MT_GetValue(1, &v), 0);
    EXPECT_EQ(v.status, 9);
    EXPECT_EQ(v.error, 1);
    expectOnly(before, v, {rawError, error, status});

    // An unknown station: status 5 at once, value and rawError kept.
    v = before = sentinelItem(0x301, std::string(128, 'X'));
    ASSERT_EQ(MT_GetValue(1, &v), 0);
    EXPECT_EQ(v.status, 5);
    expectOnly(before, v, {error, status});

    // The value is an input here and is missing from the list of outputs: a write must hand it
    // back unchanged.
    v = sentinelItem(0x303);
    v.value = 77;
    before = v;
    ASSERT_EQ(MT_SetValue(1, &v), 0);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(d.get(0x303), 77);
    expectOnly(before, v, {rawError, error, status});
    // The record still holds the results of the first write, so the snapshot is taken anew after
    // the value is set.
    v.value = 78;
    before = v;
    ASSERT_EQ(MT_SetValueEX(1, &v, 2000), 0);
    EXPECT_EQ(d.get(0x303), 78);
    expectOnly(before, v, {rawError, error, status});

    S_POINT p = sentinelPoint(0x301);
    S_POINT pBefore = p;
    ASSERT_EQ(MT_AddMonitoring(1, &p), 0);
    expectOnly(pBefore, p, {});
    // MT_AddMonitoring returns before a value need be there. Waiting for status 0 keeps the
    // copy-out below from meeting a point that has not been polled yet.
    ASSERT_TRUE(waitFor([&] {
        S_POINT_VAL m = sentinelItem(0x301);
        MT_GetMonitorValue(1, &m);
        return m.status == 0;
    }));
    v = before = sentinelItem(0x301);
    ASSERT_EQ(MT_GetMonitorValue(1, &v), 0);
    EXPECT_EQ(v.value, 0x1234);
    expectOnly(before, v, {value, rawError, error, status});

    // On success the call reuses input fields for its answer: the address field returns the
    // station's error flag, 0 here, and the data type is cleared from DRIVER_TYPE_WORD to 0.
    p = pBefore = sentinelPoint(0);
    ASSERT_EQ(MT_GetStaStatus(1, &p), 0);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.registerAddress, 0);
    EXPECT_EQ(p.dataType, 0);
    expectOnly(pBefore, p,
               {offsetof(S_POINT, registerAddress), offsetof(S_POINT, dataType),
                offsetof(S_POINT, result)});

    p = pBefore = sentinelPoint(0x301);
    ASSERT_EQ(MT_DelMonitoring(1, &p), 0);
    expectOnly(pBefore, p, {});
    // With the point no longer monitored, the copy-out gives status 8 and leaves value and
    // rawError as they were, although the station itself still exists.
    v = before = sentinelItem(0x301);
    ASSERT_EQ(MT_GetMonitorValue(1, &v), 0);
    EXPECT_EQ(v.status, 8);
    expectOnly(before, v, {error, status});

    ASSERT_EQ(MT_DelStation(channelFull.c_str(), stationFull.c_str()), 0);
    // The station is gone now, so only `result` may change; address and data type keep what the
    // caller put in, unlike in the successful call above.
    p = pBefore = sentinelPoint(0);
    ASSERT_EQ(MT_GetStaStatus(1, &p), 0);
    EXPECT_EQ(p.result, 1);
    expectOnly(pBefore, p, {offsetof(S_POINT, result)});
}

TEST_F(NetlaneOnSimulator, ReplyTable)
{
    ds::Station& d = drive(8);
    // The 3 is the number of attempts in all, not of repeats after the first, which is why a
    // failing case below expects 3 requests.
    configure(3, 120);
    save(d);
    struct Case {
        const char* fault; // "" none
        int status;
        int value;    // what `value` holds afterwards (the preset is -1)
        std::size_t sent; // requests that reached the station
    };
    // An error reply is retried like a silent one, but leaves 0 in the value, whereas a case
    // without any reply keeps the preset -1. Statuses 10 to 15 name particular exception codes; 5
    // and 11 fall to the general status 1, as do malformed replies.
    const Case cases[] = {
        {"", 0, 0xFFFF, 1},
        {"exception 1", 10, 0, 3},
        {"exception 2", 11, 0, 3},
        {"exception 3", 12, 0, 3},
        {"exception 4", 13, 0, 3},
        {"exception 5", 1, 0, 3},
        {"exception 6", 14, 0, 3},
        {"exception 11", 1, 0, 3},
        {"exception 20", 15, 0, 3},
        {"short", 1, 0, 3},
        {"mbap-length 6", 1, 0, 3}, // one byte short of what the header says
        {"split 30", 0, 0xFFFF, 1},
        {"silence", 9, -1, 3},
        // The peer closes: 9 at once, and the later attempts send nothing.
        {"close", 9, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.fault ? c.fault : "no fault");
        d.clearFaults();
        if (*c.fault)
            d.addFault(std::string(c.fault) + " at 0x1000");
        // The drive's log runs on through the cases, so its length before the call marks where
        // this case's own requests begin.
        const std::size_t before = d.requests().size();
        S_POINT_VAL v = item(d.host(), 0x1000);
        ASSERT_EQ(MT_GetValue(1, &v), 0);
        EXPECT_EQ(v.status, c.status);
        EXPECT_EQ(v.value, c.value);
        EXPECT_EQ(v.error, c.status == 0 ? 0 : 1);
        EXPECT_EQ(v.rawError, c.status == 0 ? 0 : 1);
        const auto log = d.requests();
        const std::vector<ds::Request> sent(log.begin() + static_cast<long>(before), log.end());
        ASSERT_EQ(sent.size(), c.sent);
        // Attempts must lie at least 20 ms apart. This matters for the error replies, which come
        // back at once; after silence the 120 ms time-out alone keeps the distance.
        for (std::size_t i = 1; i < sent.size(); ++i)
            EXPECT_GE(sent[i].time - sent[i - 1].time, 20ms);
    }
}

TEST_F(NetlaneOnSimulator, ThirtyThirdStationRefusesBindingAndTheOthersKeepPolling)
{
    ds::StationImage image;
    image.motions.push_back({0x1000, ds::MotionKind::Tagged});
    std::vector<ds::Station*> drives;
    for (int n = 1; n <= 33; ++n)
        drives.push_back(&drive(n, image));
    configure(3, 300);
    std::vector<S_POINT> points;
    for (int n = 1; n <= 32; ++n) {
        save(*drives[std::size_t(n - 1)]);
        points.push_back(point(host(n), 0x1000));
    }
    ASSERT_EQ(MT_AddMonitoring(32, points.data()), 0);
    const auto allGood = [] {
        for (int n = 1; n <= 32; ++n) {
            if (monitored(host(n), 0x1000).status != 0)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor(allGood, 20s));

    // The 33rd station is saved only after the others are polling. Saving it succeeds; it is the
    // next call that needs stations bound which returns 1.
    save(*drives[32]);
    S_POINT extra = point(host(33), 0x1000);
    EXPECT_EQ(MT_AddMonitoring(1, &extra), 1);
    // While one station too many is saved, even a read from the first, well-served station is
    // refused as a whole, and its record keeps the preset -1.
    S_POINT_VAL read = item(host(1), 0x1000);
    EXPECT_EQ(MT_GetValue(1, &read), 1);
    EXPECT_EQ(read.value, -1);

    // The 32 keep polling: their counts grow and their copy-outs change.
    std::vector<int> counts;
    std::vector<int> values;
    for (int n = 1; n <= 32; ++n) {
        counts.push_back(drives[std::size_t(n - 1)]->requestCount());
        values.push_back(monitored(host(n), 0x1000).value);
    }
    EXPECT_TRUE(waitFor([&] {
        for (int n = 1; n <= 32; ++n) {
            const std::size_t i = std::size_t(n - 1);
            // Needs at least three more requests and a copy-out that differs from the noted one.
            // The tagged registers change as they are read, so a frozen copy-out would show even
            // if requests went on.
            if (drives[i]->requestCount() <= counts[i] + 2
                || monitored(host(n), 0x1000).value == values[i])
                return false;
        }
        return true;
    }));
    EXPECT_TRUE(allGood());
    EXPECT_EQ(drives[32]->acceptCount(), 0);

    // Nobody serves the 33rd: its deletion is immediate, and binding works again.
    const auto start = Clock::now();
    ASSERT_EQ(MT_DelStation("", stationName(host(33)).c_str()), 0);
    EXPECT_LT(Clock::now() - start, 200ms);
    // The point is already monitored; adding it again is accepted and serves here to show that
    // binding works once more.
    EXPECT_EQ(MT_AddMonitoring(1, &points[0]), 0);
    EXPECT_EQ(MT_GetValue(1, &read), 0);
    EXPECT_EQ(read.status, 0);
}

TEST_F(NetlaneOnSimulator, OneConnectionPerConfigurationExport)
{
    ds::Station& d = drive(21);
    configure(3, 200);
    save(d);
    S_POINT p[2] = {point(d.host(), 0x300), point(d.host(), 0x301)};
    ASSERT_EQ(MT_AddMonitoring(1, p), 0);
    ASSERT_TRUE(waitFor([&] { return monitored(d.host(), 0x300).status == 0; }));
    EXPECT_EQ(d.acceptCount(), 1);

    // The order matters: the second point is added, then deleted, and the last entry adds both
    // again. Each entry must cost exactly one new connection, including those that repeat settings
    // already in force.
    const std::function<std::int32_t()> exports[] = {
        [&] { return MT_AddMonitoring(1, &p[1]); },
        [&] { return MT_SaveChannelInfo("TCP_CH", channelInfo(3, 200)); },
        [&] { return MT_DelMonitoring(1, &p[1]); },
        [&] { return MT_SaveStation("", station(d.host(), d.port())); },
        [&] { return MT_AddMonitoring(2, p); },
    };
    int expected = 1;
    for (const auto& configure : exports) {
        const int sent = d.requestCount();
        ASSERT_EQ(configure(), 0);
        // Two more requests than before the export are awaited, so a single one still under way on
        // the old connection is not enough.
        ++expected;
        // Polling goes on over the new connection.
        ASSERT_TRUE(waitFor([&] { return d.requestCount() > sent + 1; }));
        EXPECT_EQ(d.acceptCount(), expected);
    }
    // Reads, writes and copy-outs connect nothing anew.
    S_POINT_VAL v = item(d.host(), 0x302);
    // The write sends back the value just read, so the register keeps its content.
    ASSERT_EQ(MT_GetValue(1, &v), 0);
    ASSERT_EQ(MT_SetValue(1, &v), 0);
    S_POINT s = point(d.host(), 0);
    ASSERT_EQ(MT_GetStaStatus(1, &s), 0);
    // Leaves time for an unwanted reconnect to show up in the count before it is compared.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(d.acceptCount(), expected);
    // The count of open connections may lag behind, so it is waited for; ending at 1 shows that
    // the replaced connections were closed.
    EXPECT_TRUE(waitFor([&] { return d.openConnections() == 1; }));
}

TEST_F(NetlaneOnSimulator, ChannelInfoAppliesToStationsSavedLater)
{
    ds::Station& a = drive(22);
    ds::Station& b = drive(23);
    // Without an address the fault covers the whole drive, so each attempt ends in a time-out and
    // the number of requests equals the retry count.
    a.addFault("silence");
    b.addFault("silence");
    configure(2, 80);
    save(a);
    configure(4, 80);
    save(b);
    const auto attempts = [](ds::Station& s) {
        const std::size_t before = s.requests().size();
        S_POINT_VAL v = item(s.host(), 0x300);
        EXPECT_EQ(MT_GetValue(1, &v), 0);
        EXPECT_EQ(v.status, 9);
        return s.requests().size() - before;
    };
    EXPECT_EQ(attempts(a), 2u);
    EXPECT_EQ(attempts(b), 4u);
    // Asked again after the station with 4 attempts was used, the first still makes 2: the later
    // channel settings have not reached it.
    EXPECT_EQ(attempts(a), 2u);
}

} // namespace
} // namespace corvane::tcp::test
