// The MR_ exports against real peers on pseudo-terminals: the drive simulator
// (several slaves on one link, faults, a request log) and a plain libmodbus
// RTU server.
#include "SerlaneFixture.h"

#include "corvane/drivesim/Simulator.h"
#include "corvane/rtu/SerialPort.h"
#include "corvane/testkit/ModbusServer.h"
#include "corvane/testkit/PtyPair.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace corvane::rtu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Reads one register. A negative `timeoutMs` leaves the time-out to the channel, any other value
// is passed on with the call. The return code only says that the call was accepted; how the read
// went is in the item's status and error, which the caller must check.
S_POINT_VAL readOne(int slave, int address, int timeoutMs = -1)
{
    S_POINT_VAL v = makeItem(slave, address);
    const int rc = timeoutMs < 0 ? MR_GetValue(1, &v) : MR_GetValueEX(1, &v, timeoutMs);
    EXPECT_EQ(rc, 0);
    return v;
}

// Writes one register; as in readOne(), the item returned tells whether the slave took the value.
S_POINT_VAL writeOne(int slave, int address, int value)
{
    S_POINT_VAL v = makeItem(slave, address, value);
    EXPECT_EQ(MR_SetValue(1, &v), 0);
    return v;
}

fs::path tempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp ? fs::path(tmp) : fs::path("/tmp");
}

// Without CORVANE_SOURCE_DIR the path is relative, so the test must then be run from the top of
// the source tree.
drivesim::StationImage modelImage()
{
    const char* src = std::getenv("CORVANE_SOURCE_DIR");
    return drivesim::loadStationImage(fs::path(src ? src : ".") / "tools/models/RK4.json");
}

class SerlaneOnSimulator : public SerlaneTest {
protected:
    // The link has to exist and COM1 has to point at it before the library starts: its path is
    // known only once the link is made, and the environment should change before other threads
    // run.
    void SetUp() override
    {
        link = &sim.addRtuLink(tempDir() / "cv-rtu");
        image = modelImage();
        exportCom("COM1", link->path().string());
        SerlaneTest::SetUp();
    }
    // The library ends first, so it is not left polling a link that is already gone.
    void TearDown() override
    {
        SerlaneTest::TearDown();
        sim.stop();
    }

    // Each slave starts from the same model image, and the returned station belongs to the
    // simulator. Needs `link`, so it works only after SetUp().
    drivesim::Station& slave(int n) { return sim.addRtuSlave(*link, n, image); }

    std::vector<drivesim::Request> requestsOf(const drivesim::Station& s) { return s.requests(); }

    drivesim::Simulator sim;
    drivesim::RtuLink* link = nullptr;
    drivesim::StationImage image;
};

// Reads, writes and monitoring against any peer that keeps a register image.
struct Peer {
    // Sets and reads the peer's registers directly, past the bus, so the library's results are
    // compared with an independent view. `get` may be left empty where the check does not read
    // back.
    std::function<void(int address, int value)> set;
    std::function<int(int address)> get;
};

// Expects the slave's channel and station to be saved already. It changes 0x1001 to 0x1005 on the
// peer and leaves two points monitored, so a caller that counts requests afterwards sees the polls
// too.
void checkReadsWritesAndMonitoring(const Peer& peer, int slave)
{
    // CR/LF, XON/XOFF, and all ones come back exactly: a cooked or
    // flow-controlled line would eat or turn them.
    const int addresses[] = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005};
    const int values[] = {0x0A0D, 0x1113, 0x0300, 0x1A7F, 0xFFFF};
    for (int i = 0; i < 5; ++i) {
        peer.set(addresses[i], values[i]);
        const S_POINT_VAL v = readOne(slave, addresses[i]);
        EXPECT_EQ(v.status, 0) << std::hex << addresses[i];
        EXPECT_EQ(v.error, 0);
        EXPECT_EQ(v.value, values[i]) << std::hex << addresses[i];
    }

    // `stored` is the low 16 bits of `value`: 70000 is 0x11170 and arrives as 0x1170, -32768 as
    // 0x8000. Values out of range are cut, not refused.
    struct Write {
        int value;
        int stored;
    };
    for (const Write& w : {Write{1234, 1234}, Write{-1, 0xFFFF}, Write{-32768, 0x8000},
                           Write{70000, 0x1170}, Write{65535, 0xFFFF}}) {
        const S_POINT_VAL v = writeOne(slave, 0x1001, w.value);
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(v.error, 0);
        EXPECT_EQ(peer.get(0x1001), w.stored) << w.value;
    }

    S_POINT points[] = {makePoint(slave, 0x1002), makePoint(slave, 0x1003)};
    ASSERT_EQ(MR_AddMonitoring(2, points), 0);
    // Waits for status 0 on both points, since a monitored value means nothing until the first
    // poll has been answered.
    EXPECT_TRUE(waitFor([&] {
        return monitored(slave, 0x1002).status == 0 && monitored(slave, 0x1003).status == 0;
    }));
    // 0x1002 still holds the value the read loop gave it; the writes above went only to 0x1001.
    EXPECT_EQ(monitored(slave, 0x1002).value, 0x1113);
    // Changed behind the library's back and not read directly, so the new value can arrive only
    // through polling.
    peer.set(0x1003, 4321);
    EXPECT_TRUE(waitFor([&] { return monitored(slave, 0x1003).value == 4321; }));
    EXPECT_EQ(monitored(slave, 0x1003).error, 0);
}

TEST_F(SerlaneOnSimulator, IdentityDefaultsWritesAndMonitoring)
{
    drivesim::Station& s2 = slave(2);
    sim.setFrozen(true); // moving registers hold still while they are compared
    saveBus("COM1", {2});
    // Identity and every default as the model gives them to the simulator.
    int checked = 0;
    // Takes at most 41 registers to keep the test short, and leaves out address 0.
    for (const auto& [address, value] : image.registers) {
        if (address == 0 || checked > 40)
            continue;
        const S_POINT_VAL v = readOne(2, address);
        EXPECT_EQ(v.status, 0) << std::hex << address;
        EXPECT_EQ(v.value, s2.get(address)) << std::hex << address;
        ++checked;
    }
    // Keeps the test from passing on a model that lists next to no registers.
    EXPECT_GT(checked, 5);
    EXPECT_EQ(readOne(2, 0x300).value, image.registers.at(0x300));
    EXPECT_EQ(readOne(2, 0xE0B).value, image.registers.at(0xE0B));

    // A known start, so that what the checks find in these registers is what they put there.
    for (int a = 0x1001; a <= 0x1005; ++a)
        s2.set(a, 0);
    checkReadsWritesAndMonitoring({[&](int a, int v) { s2.set(static_cast<std::uint16_t>(a), v); },
                                   [&](int a) { return static_cast<int>(s2.get(static_cast<std::uint16_t>(a))); }},
                                  2);
    // Program address A travels as wire address A - 1.
    const auto log = s2.requests();
    // all_of is true for an empty log, so the log must be shown to hold something first.
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](const drivesim::Request& r) {
        return r.wireAddress == static_cast<std::uint16_t>(r.address - 1);
    }));
}

TEST_F(SerlaneOnSimulator, MonitorPointTypes)
{
    drivesim::Station& s2 = slave(2);
    // Registers go over the line high byte first, so the tested bit is bit 15 of the register:
    // 0x8000 sends 0x80 first and gives 1, 0x7FFF sends 0x7F first and gives 0.
    s2.set(0x1010, 0x8000);
    s2.set(0x1011, 0x7FFF);
    s2.set(0x1012, 0x1234);
    saveBus("COM1", {2});
    // Type 2 is bit 7 of the register's first data byte; type 3 is polled
    // but takes no value.
    S_POINT points[] = {makePoint(2, 0x1010, DRIVER_TYPE_BIT), makePoint(2, 0x1011, DRIVER_TYPE_BIT),
                        makePoint(2, 0x1012, DRIVER_TYPE_UNDEFINED)};
    ASSERT_EQ(MR_AddMonitoring(3, points), 0);
    // Leaves out the third point, which would never reach status 0 and would make the wait run
    // out.
    ASSERT_TRUE(waitFor([] {
        return monitored(2, 0x1010).status == 0 && monitored(2, 0x1011).status == 0;
    }));
    EXPECT_EQ(monitored(2, 0x1010).value, 1);
    EXPECT_EQ(monitored(2, 0x1011).value, 0);
    // The request log is the one place where polling of the third point shows, as the point itself
    // keeps status 2.
    const auto polled = [&] {
        const auto log = s2.requests();
        return std::any_of(log.begin(), log.end(),
                           [](const drivesim::Request& r) { return r.address == 0x1012; });
    };
    EXPECT_TRUE(waitFor(polled));
    EXPECT_EQ(monitored(2, 0x1012).status, 2);
}

class SerlaneOnModbusServer : public SerlaneTest {
protected:
    // The server answers as unit 7, so the station saved by the tests must have that number. COM2
    // is exported before the library starts.
    void SetUp() override
    {
        pty.exportAs("COM2");
        server = testkit::ModbusServer::rtu(pty.masterFd(), 7);
        SerlaneTest::SetUp();
    }
    // Same order as on the simulator: the library stops polling before its peer goes away.
    void TearDown() override
    {
        SerlaneTest::TearDown();
        server->stop();
    }

    testkit::PtyPair pty;
    // Declared after the pty, so it is destroyed first, while the master descriptor it works on is
    // still open.
    std::unique_ptr<testkit::ModbusServer> server;
};

TEST_F(SerlaneOnModbusServer, ReadsWritesAndMonitoring)
{
    saveBus("COM2", {7});
    checkReadsWritesAndMonitoring(
        {[&](int a, int v) { server->set(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(v)); },
         [&](int a) { return static_cast<int>(server->get(static_cast<std::uint16_t>(a))); }},
        7);
    // Program address 0 is wire address 0xFFFF.
    EXPECT_EQ(readOne(7, 0).status, 0);
    const auto log = server->requests();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const testkit::ModbusRequest& r) {
        return r.wireAddress == 0xFFFF && r.address == 0;
    }));
}

// Puts one fault at a time on one register and checks how it shows in the item and how many
// requests it cost.
TEST_F(SerlaneOnSimulator, ReplyTable)
{
    drivesim::Station& s2 = slave(2);
    s2.set(0x1000, 0xFFFF);
    // A short time-out of 120 ms keeps the silent case quick, as it has to run out three times.
    saveBus("COM1", {2}, 120, 3);
    struct Case {
        const char* fault; // "" none
        int status;
        int value;  // what `value` holds afterwards
        int error;
        bool retried; // every attempt of the retry count went out
    };
    // Some exception codes have a status of their own, while 5 and 11 share status 1 with damaged
    // frames. Exceptions are retried like line errors, although the slave did answer. Each reply
    // that arrives but fails sets the value to 0; only silence leaves it at -1.
    const Case cases[] = {
        {"", 0, 0xFFFF, 0, false},
        {"exception 1", 10, 0, 1, true},
        {"exception 2", 11, 0, 1, true},
        {"exception 3", 12, 0, 1, true},
        {"exception 4", 13, 0, 1, true},
        {"exception 5", 1, 0, 1, true},
        {"exception 6", 14, 0, 1, true},
        {"exception 11", 1, 0, 1, true},
        {"exception 20", 15, 0, 1, true},
        {"bad-crc", 1, 0, 1, true},
        {"short", 1, 0, 1, true},
        {"split 30", 0, 0xFFFF, 0, false},
        // No reply at all: the caller's preset value stays.
        {"silence", 9, -1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.fault ? c.fault : "no fault");
        // Faults stay on the station until cleared, so without this the previous case would act on
        // the next one.
        s2.clearFaults();
        if (*c.fault)
            s2.addFault(std::string(c.fault) + " at 0x1000");
        // The log runs through all cases, so only the entries after this count belong to the read
        // below.
        const std::size_t before = s2.requests().size();
        const S_POINT_VAL v = readOne(2, 0x1000);
        EXPECT_EQ(v.status, c.status);
        EXPECT_EQ(v.value, c.value);
        EXPECT_EQ(v.error, c.error);
        EXPECT_EQ(v.rawError, c.error);
        const auto log = s2.requests();
        const std::vector<drivesim::Request> sent(log.begin() + static_cast<long>(before), log.end());
        // The retry count is the total number of attempts, not the number of extra ones: a count
        // of 3 gives three requests.
        ASSERT_EQ(sent.size(), c.retried ? 3u : 1u);
        // Between the starts of two attempts at least 20 ms must pass, even when the failed reply
        // came at once.
        for (std::size_t i = 1; i < sent.size(); ++i)
            EXPECT_GE(sent[i].time - sent[i - 1].time, 20ms);
    }
}

// Late replies: a slave that answers just after the time-out. The line is
// drained after each time-out, so that answer never passes for the reply to
// the next request; reads of other registers give their own values.
constexpr int lateTimeoutMs = 150;
// 50 ms past the time-out, so a late answer falls where the next request may already be waiting
// for its own.
constexpr int lateMs = 200;

// `late` makes the peer slow on 0x300 and `prompt` ends that. Runs with a single attempt and with
// three, because a late answer can meet either the next register's request or a retry of the same
// one. `peer.get` is not used, so callers may leave it empty.
void expectLateRepliesDropped(const std::string& com, const Peer& peer, int slave, const std::function<void()>& late,
                              const std::function<void()>& prompt)
{
    // Each register gets a value that names it, such as 0x5302 for 0x302, so an answer taken for
    // the wrong request shows up at once.
    const auto valueOf = [](int address) { return 0x5000 + address; };
    for (const int retries : {1, 3}) {
        SCOPED_TRACE("retry count " + std::to_string(retries));
        ASSERT_EQ(MR_SaveChannel(channelName, makeChannel(com, lateTimeoutMs, retries)), 0);
        ASSERT_EQ(MR_SaveStation("", makeStation(slave)), 0);
        for (int a = 0x300; a <= 0x304; ++a)
            peer.set(a, valueOf(a));
        late();
        int answered = 0;
        for (int round = 0; round < 2; ++round) {
            for (int a = 0x300; a <= 0x304; ++a) {
                const S_POINT_VAL v = readOne(slave, a);
                // A failed read is allowed while the peer is slow; what must not happen is a read
                // that succeeds with another register's value.
                if (v.status != 0)
                    continue;
                ++answered;
                EXPECT_EQ(v.value, valueOf(a)) << std::hex << "read of 0x" << a;
            }
        }
        // Two rounds of five reads make ten; if nearly all of them failed, the comparison above
        // would have proved nothing.
        EXPECT_GE(answered, 4);
        prompt();
        // 400 ms, twice the delay, lets the last late answers arrive before the closing reads,
        // which must then all succeed.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * lateMs));
        for (int a = 0x300; a <= 0x304; ++a) {
            const S_POINT_VAL v = readOne(slave, a);
            EXPECT_EQ(v.status, 0) << std::hex << a;
            EXPECT_EQ(v.value, valueOf(a)) << std::hex << a;
        }
    }
}

TEST_F(SerlaneOnSimulator, LateRepliesNeverAnswerTheNextRequest)
{
    drivesim::Station& s2 = slave(2);
    expectLateRepliesDropped(
        "COM1", {[&](int a, int v) { s2.set(static_cast<std::uint16_t>(a), v); }, {}}, 2,
        [&] { s2.addFault("delay " + std::to_string(lateMs) + " at 0x300"); },
        [&] { s2.clearFaults(); });

    // Monitored tagged registers, one of them late, with single reads between.
    drivesim::StationImage tagged;
    // Makes 0x1001 to 0x1004 tagged, so each value carries its station and the low bits of its
    // address.
    for (int k = 1; k <= 4; ++k)
        tagged.motions.push_back({static_cast<std::uint16_t>(0x1000 + k), drivesim::MotionKind::Tagged});
    drivesim::Station& s3 = sim.addRtuSlave(*link, 3, tagged);
    s3.addFault("delay " + std::to_string(lateMs) + " at 0x1002");
    // Joins the channel as the helper last saved it: 150 ms time-out, three attempts. The 200 ms
    // delay on 0x1002 is therefore past the time-out here as well.
    ASSERT_EQ(MR_SaveStation("", makeStation(3)), 0);
    S_POINT points[] = {makePoint(3, 0x1001), makePoint(3, 0x1002), makePoint(3, 0x1003),
                        makePoint(3, 0x1004)};
    ASSERT_EQ(MR_AddMonitoring(4, points), 0);
    int good = 0;
    // Judges only good items. The low three address bits are 1 to 4 for the four points, so a
    // value from any of the other three is told apart: 0x1003 must carry 3, and 0x1002's late
    // answer would carry 2.
    const auto check = [&](const S_POINT_VAL& v) {
        if (v.status != 0 || v.error != 0)
            return;
        ++good;
        const drivesim::TaggedParts t = drivesim::splitTagged(static_cast<std::uint16_t>(v.value));
        EXPECT_EQ(t.stationTag, 3) << std::hex << v.registerAddress << ": " << v.value;
        EXPECT_EQ(t.addressBits, v.registerAddress & 7) << std::hex << v.registerAddress << ": " << v.value;
    };
    const auto end = Clock::now() + 3s;
    while (Clock::now() < end) {
        for (int k = 1; k <= 4; ++k)
            check(monitored(3, 0x1000 + k));
        S_POINT_VAL r = makeItem(3, 0x1003);
        // A fresh item has status 0 and error 0, which check() would take for a good read; with
        // error 1 preset it counts only if the call has filled it in.
        r.error = 1;
        ASSERT_EQ(MR_GetValueEX(1, &r, 1000), 0);
        check(r);
        std::this_thread::sleep_for(10ms);
    }
    // Without one good value the checks above would never have compared anything.
    EXPECT_GT(good, 0);
}

// The same check against a libmodbus peer, with the delay limited to 0x300 so that the other
// registers answer in time.
TEST_F(SerlaneOnModbusServer, LateRepliesNeverAnswerTheNextRequest)
{
    expectLateRepliesDropped(
        "COM2",
        {[&](int a, int v) { server->set(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(v)); },
         {}},
        7,
        [&] {
            server->addFault(testkit::ModbusFault::delay(std::chrono::milliseconds(lateMs))
                                 .addresses(0x300, 0x300));
        },
        [&] { server->clearFaults(); });
}

TEST_F(SerlaneOnSimulator, RequestsServedInKeyOrderUnknownStationsAtOnce)
{
    drivesim::Station& s2 = slave(2);
    drivesim::Station& s10 = slave(10);
    saveBus("COM1", {2, 10});
    // Deliberately out of key order, with one unknown station and one duplicate, to show that
    // results land in the caller's places whatever order the requests are sent in.
    S_POINT_VAL items[] = {makeItem(2, 0x305), makeItem(10, 0x301), makeItem(2, 0x301),
                           makeItem(4, 0x301), makeItem(2, 0x305)};
    // RTU_4 is not in the channel; the second RTU_2/0x305 shares the first's request.
    ASSERT_EQ(MR_GetValue(5, items), 0);
    // Index 3 is the unknown station. The duplicate at index 4 must be filled in as well, although
    // no request of its own was sent.
    for (int i : {0, 1, 2, 4}) {
        EXPECT_EQ(items[i].status, 0) << i;
        EXPECT_EQ(items[i].error, 0) << i;
    }
    EXPECT_EQ(items[1].value, s10.get(0x301));
    EXPECT_EQ(items[2].value, s2.get(0x301));
    // The unknown station fails by itself with status 5, keeps its preset value and does not make
    // the call or the other items fail.
    EXPECT_EQ(items[3].status, 5);
    EXPECT_EQ(items[3].error, 1);
    EXPECT_EQ(items[3].value, -1);

    // Byte-wise key order: "RTU_10:..." before "RTU_2:...".
    const auto log = sim.requests();
    // Five items give three requests: one is refused before sending and two share one. Nothing is
    // monitored in this test, so no polls get into the log.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].unit, 10);
    EXPECT_EQ(log[0].address, 0x301);
    EXPECT_EQ(log[1].unit, 2);
    EXPECT_EQ(log[1].address, 0x301);
    EXPECT_EQ(log[2].unit, 2);
    EXPECT_EQ(log[2].address, 0x305);
}

TEST_F(SerlaneOnSimulator, Search)
{
    drivesim::Station& s2 = slave(2);
    drivesim::Station& s3 = slave(3);
    s3.addFault("silence");
    // Saves the channel but no station, since a search addresses a slave by number through the
    // channel alone.
    saveBus("COM1", {}, 100, 3);

    S_SEARCH found[] = {makeProbe(0x300), makeProbe(0xE0B)};
    // Preset to a value the search does not give in these checks, so the comparison shows that it
    // was written.
    std::int32_t anyError = -1;
    ASSERT_EQ(MR_SearchINV(2, 2, found, &anyError), 0);
    EXPECT_EQ(anyError, 0);
    EXPECT_EQ(found[0].status, 0);
    EXPECT_EQ(found[0].error, 0);
    EXPECT_EQ(found[0].value, s2.get(0x300));
    EXPECT_EQ(found[1].value, s2.get(0xE0B));

    // A silent slave ends the whole search after the first probe's attempts.
    S_SEARCH silent[] = {makeProbe(0x300), makeProbe(0x301), makeProbe(0xE0B)};
    anyError = -1;
    ASSERT_EQ(MR_SearchINV(3, 3, silent, &anyError), 0);
    EXPECT_EQ(anyError, 1);
    // All three probes report the time-out, though only the first was ever sent.
    for (const S_SEARCH& p : silent) {
        EXPECT_EQ(p.status, 9);
        EXPECT_EQ(p.error, 1);
    }
    const auto tried = s3.requests();
    // Three requests are the retry count for one probe; going on with the other two probes would
    // have made nine.
    ASSERT_EQ(tried.size(), 3u);
    for (const auto& r : tried)
        EXPECT_EQ(r.address, 0x300);

    // With no attempt allowed nothing is answered: the search still reports
    // an error.
    ASSERT_EQ(MR_SaveChannel(channelName, makeChannel("COM1", 100, 0)), 0);
    S_SEARCH none[] = {makeProbe(0x300)};
    anyError = -1;
    const auto t = Clock::now();
    // The slave number is that of the station that answered above, so the error comes from the
    // missing attempts and not from a silent slave. The time bound shows that the call does not
    // hang.
    ASSERT_EQ(MR_SearchINVEX(2, 1, none, &anyError, 300), 0);
    EXPECT_LT(Clock::now() - t, 2s);
    EXPECT_EQ(anyError, 1);
    EXPECT_EQ(none[0].error, 1);
}

TEST_F(SerlaneTest, MissingOrBusyDeviceIsAPortFailure)
{
    testkit::PtyPair pty;
    SerialPort holder;
    // Keeps the pty open for the whole test, so COM3 exists but is busy, while COM4 leads to a
    // path that does not exist. Both must look the same to the caller.
    ASSERT_TRUE(holder.open(pty.slavePath(), {}));
    exportCom("COM3", pty.slavePath());
    exportCom("COM4", (tempDir() / "no-such-device").string());
    for (const char* com : {"COM3", "COM4"}) {
        SCOPED_TRACE(com);
        ASSERT_EQ(MR_SaveChannel(channelName, makeChannel(com, 100, 3)), 0);
        ASSERT_EQ(MR_SaveStation("", makeStation(1)), 0);
        auto t = Clock::now();
        const S_POINT_VAL v = readOne(1, 0x300);
        EXPECT_EQ(v.status, 3);
        EXPECT_EQ(v.error, 1);
        // A port failure sets the value to 0, unlike silence, which leaves the preset -1.
        EXPECT_EQ(v.value, 0);
        EXPECT_LT(Clock::now() - t, 2s);

        // A search fails at once with the port.
        S_SEARCH probes[] = {makeProbe(0x300), makeProbe(0x301)};
        std::int32_t anyError = -1;
        t = Clock::now();
        ASSERT_EQ(MR_SearchINV(1, 2, probes, &anyError), 0);
        EXPECT_LT(Clock::now() - t, 1s);
        EXPECT_EQ(anyError, 1);
        // Both probes get status 3, though a port that does not open ends the search before
        // anything is sent.
        EXPECT_EQ(probes[0].status, 3);
        EXPECT_EQ(probes[1].status, 3);
        // Lets the next round start with a new channel of the same name, and leaves none behind
        // when the pty goes away.
        ASSERT_EQ(MR_DelChannel(channelName), 0);
    }
}

TEST_F(SerlaneOnSimulator, ComNameIsResolvedWhenTheChannelIsSaved)
{
    slave(2);
    saveBus("COM1", {2});
    ASSERT_EQ(readOne(2, 0x300).status, 0);
    // A changed variable does not move a saved channel, not even when the
    // port is closed and opened again ...
    exportCom("COM1", (tempDir() / "elsewhere").string());
    std::int32_t result = -1;
    // The pause closes the port and the resume opens it again, which would pick up the changed
    // variable if the name were looked up on opening.
    ASSERT_EQ(MR_PauseChannel(makeChannel("COM1"), &result), 0);
    ASSERT_EQ(MR_ResumeChannel(makeChannel("COM1"), &result), 0);
    EXPECT_EQ(readOne(2, 0x300).status, 0);
    // ... the next save does.
    ASSERT_EQ(MR_SaveChannel(channelName, makeChannel("COM1")), 0);
    // The new path does not exist, so status 3, a port failure, proves that the save looked the
    // name up again.
    EXPECT_EQ(readOne(2, 0x300).status, 3);
}

TEST_F(SerlaneOnSimulator, RefusalsLeavePollingRunning)
{
    drivesim::Station& s2 = slave(2);
    saveBus("COM1", {2});
    S_POINT p = makePoint(2, 0x300);
    ASSERT_EQ(MR_AddMonitoring(1, &p), 0);
    ASSERT_TRUE(waitFor([&] { return monitored(2, 0x300).status == 0; }));
    // Asks for three more requests within 3 s, counted from the moment of the call, so that one
    // already on its way is not enough.
    const auto stillPolling = [&] {
        const int sent = s2.requestCount();
        return waitFor([&] { return s2.requestCount() > sent + 2; }, 3s);
    };

    S_STATION stray = makeStation(3);
    // The station names a channel that was never saved; the save is refused with 1 and must not
    // disturb the channel in use.
    put(stray.channelName, "RTU_NONE");
    EXPECT_EQ(MR_SaveStation("", stray), 1);
    EXPECT_TRUE(stillPolling());

    // Four more channels than one can serve: the fifth makes every binding
    // export refuse, and the first keeps polling.
    for (const char* name : {"X1", "X2", "X3", "X4"}) {
        S_CHANNEL extra = makeChannel("COM90");
        put(extra.channelName, name);
        ASSERT_EQ(MR_SaveChannel(name, extra), 0);
    }
    S_POINT q = makePoint(2, 0x301);
    // The channel of this point is fine; the call is refused because of the number of channels,
    // until one is deleted below.
    EXPECT_EQ(MR_AddMonitoring(1, &q), 1);
    S_POINT_VAL v = makeItem(2, 0x301);
    EXPECT_EQ(MR_GetValue(1, &v), 1);
    EXPECT_TRUE(stillPolling());
    EXPECT_EQ(monitored(2, 0x300).status, 0);

    ASSERT_EQ(MR_DelChannel("X4"), 0);
    // The same point is accepted once four channels are left, so the refusal above kept nothing
    // that stands in the way.
    EXPECT_EQ(MR_AddMonitoring(1, &q), 0);
    EXPECT_TRUE(waitFor([&] { return monitored(2, 0x301).status == 0; }));
}

TEST_F(SerlaneOnSimulator, PauseAndResume)
{
    drivesim::Station& s2 = slave(2);
    saveBus("COM1", {2});
    S_POINT p = makePoint(2, 0x300);
    ASSERT_EQ(MR_AddMonitoring(1, &p), 0);
    ASSERT_TRUE(waitFor([&] { return monitored(2, 0x300).status == 0; }));

    const S_CHANNEL ch = makeChannel("COM1");
    std::int32_t result = -1;
    // The export returns 0 in each case here and gives the outcome in `result`: 0 done, 2 already
    // in that state, 1 unknown channel.
    ASSERT_EQ(MR_PauseChannel(ch, &result), 0);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(MR_PauseChannel(ch, &result), 0);
    EXPECT_EQ(result, 2);
    // Paused: the port is free for somebody else, and nothing is sent.
    SerialPort other;
    // Opening would fail if the library still held the port, as a serial port is taken
    // exclusively.
    EXPECT_TRUE(other.open(link->path().string(), {}));
    // Must be closed before the resume, or the library would find its own port busy.
    other.close();
    const int sent = s2.requestCount();
    // Three poll periods of 100 ms, long enough for a poller that was still running to show in the
    // count.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(s2.requestCount(), sent);

    ASSERT_EQ(MR_ResumeChannel(ch, &result), 0);
    EXPECT_EQ(result, 0);
    // Monitoring goes on by itself after the resume; the point is not added again.
    EXPECT_TRUE(waitFor([&] { return s2.requestCount() > sent + 3; }));
    ASSERT_EQ(MR_ResumeChannel(ch, &result), 0);
    EXPECT_EQ(result, 2);

    S_CHANNEL unknown = makeChannel("COM1");
    put(unknown.channelName, "RTU_XX");
    ASSERT_EQ(MR_PauseChannel(unknown, &result), 0);
    EXPECT_EQ(result, 1);
}

TEST_F(SerlaneOnSimulator, HangUpAndComeBack)
{
    drivesim::Station& s2 = slave(2);
    drivesim::Station& s3 = slave(3);
    saveBus("COM1", {2, 3}, 100, 3);
    S_POINT points[] = {makePoint(2, 0x300), makePoint(3, 0x301)};
    ASSERT_EQ(MR_AddMonitoring(2, points), 0);
    const auto allGood = [] {
        return monitored(2, 0x300).status == 0 && monitored(3, 0x301).status == 0;
    };
    ASSERT_TRUE(waitFor(allGood));

    link->hangUp();
    // MR_GetStaStatus() gives the station's state back in `registerAddress`, where 1 means in
    // error. The point starts with 0 there, so a call that changes nothing does not count as an
    // error.
    const auto inError = [](int slave) {
        S_POINT st = makePoint(slave, 0);
        MR_GetStaStatus(1, &st);
        return st.registerAddress == 1;
    };
    ASSERT_TRUE(waitFor([&] { return inError(2) && inError(3); }));
    // Which status shows depends on where the hang-up caught the poll: opening the port (3),
    // sending (4) or waiting for the reply (9); 100 is accepted too.
    for (const S_POINT_VAL& v : {monitored(2, 0x300), monitored(3, 0x301)}) {
        EXPECT_EQ(v.error, 1);
        EXPECT_TRUE(v.status == 3 || v.status == 4 || v.status == 9 || v.status == 100) << v.status;
    }
    // The port is reopened and fails while the device is gone.
    EXPECT_TRUE(waitFor([] { return monitored(2, 0x300).status == 3; }));

    // Counted while the link is down, so any growth comes from requests sent after the restore.
    // Nothing is saved or added again: the library has to reopen the port and go on polling by
    // itself.
    const int before = s2.requestCount() + s3.requestCount();
    link->restore();
    EXPECT_TRUE(waitFor(allGood));
    EXPECT_GT(s2.requestCount() + s3.requestCount(), before);
}

} // namespace
} // namespace corvane::rtu::test
