// Late replies over Modbus TCP: a drive that answers just after the time-out
// must never have that answer taken for the next request. Against the drive
// simulator and a plain libmodbus server on 127.0.0.N, with single reads of
// other registers and with monitored tagged registers (a tagged value names
// its station and address, so a misfiled one shows).
#include "NetlaneFixture.h"

#include "corvane/drivesim/Simulator.h"
#include "corvane/testkit/ModbusServer.h"

#include <memory>
#include <sstream>
#include <vector>

namespace corvane::tcp::test {
namespace {

namespace ds = corvane::drivesim;
using testkit::ModbusFault;
using testkit::ModbusServer;

constexpr int timeoutMs = 200;
constexpr int lateMs = 250;       // just above the time-out
constexpr int slowAddress = 0x300;
constexpr int firstOther = 0x301;
constexpr int others = 4;

int valueOf(int address)
{
    return 0x5000 + address;
}

// A peer that keeps a register image and can answer one address late.
struct Peer {
    std::string host;
    std::uint16_t port = 0;
    std::function<void(int address, int value)> set;
    std::function<void(int address)> lateAt;
    std::function<void()> clear;
};

using LateReplies = NetlaneTest;

TEST_F(LateReplies, NeverAnswerTheNextRequest)
{
    ds::Simulator sim;
    ds::Station& drive = sim.addTcp(host(21), 0, ds::StationImage{});
    auto server = ModbusServer::tcp(host(22));
    const Peer peers[] = {
        {drive.host(), drive.port(), [&](int a, int v) { drive.set(std::uint16_t(a), v); },
         [&](int a) { drive.addFault("delay " + std::to_string(lateMs) + " at " + std::to_string(a)); },
         [&] { drive.clearFaults(); }},
        {server->host(), server->port(),
         [&](int a, int v) { server->set(std::uint16_t(a), std::uint16_t(v)); },
         [&](int a) {
             server->addFault(ModbusFault::delay(std::chrono::milliseconds(lateMs))
                                  .addresses(std::uint16_t(a), std::uint16_t(a)));
         },
         [&] { server->clearFaults(); }},
    };
    for (const Peer& peer : peers) {
        for (const int retries : {1, 3}) {
            SCOPED_TRACE(peer.host + ", retry count " + std::to_string(retries));
            configure(retries, timeoutMs);
            ASSERT_EQ(MT_SaveStation("", station(peer.host, peer.port)), 0);
            for (int a = slowAddress; a < firstOther + others; ++a)
                peer.set(a, valueOf(a));
            peer.lateAt(slowAddress);
            int misfiled = 0;
            int answered = 0;
            for (int round = 0; round < 3; ++round) {
                for (int a = slowAddress; a < firstOther + others; ++a) {
                    S_POINT_VAL v = item(peer.host, a);
                    ASSERT_EQ(MT_GetValue(1, &v), 0);
                    if (v.status != 0)
                        continue;
                    ++answered;
                    if (v.value != valueOf(a)) {
                        ++misfiled;
                        ADD_FAILURE() << std::hex << "read of 0x" << a << " gave 0x" << v.value;
                    }
                }
            }
            EXPECT_EQ(misfiled, 0);
            // The others answered between the late replies: the reads above
            // did reach the drive.
            EXPECT_GE(answered, others);
            // Once the drive is prompt again, every register reads its own.
            peer.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * lateMs));
            for (int a = slowAddress; a < firstOther + others; ++a) {
                S_POINT_VAL v = item(peer.host, a);
                ASSERT_EQ(MT_GetValue(1, &v), 0);
                EXPECT_EQ(v.status, 0) << std::hex << a;
                EXPECT_EQ(v.value, valueOf(a)) << std::hex << a;
            }
            ASSERT_EQ(MT_DelStation("", stationName(peer.host).c_str()), 0);
        }
    }
}

TEST_F(LateReplies, MonitoredValuesStayTheirOwn)
{
    ds::Simulator sim;
    ds::StationImage image;
    for (int k = 1; k <= 4; ++k)
        image.motions.push_back({std::uint16_t(0x1000 + k), ds::MotionKind::Tagged});
    ds::Station& drive = sim.addTcp(host(23), 0, image);
    drive.addFault("delay " + std::to_string(lateMs) + " at 0x1002");
    configure(3, timeoutMs);
    ASSERT_EQ(MT_SaveStation("", station(drive.host(), drive.port())), 0);
    std::vector<S_POINT> points;
    std::vector<S_POINT_VAL> items;
    for (int k = 1; k <= 4; ++k) {
        points.push_back(point(drive.host(), 0x1000 + k));
        items.push_back(item(drive.host(), 0x1000 + k));
    }
    ASSERT_EQ(MT_AddMonitoring(int(points.size()), points.data()), 0);

    int misfiled = 0;
    int good = 0;
    std::ostringstream first;
    const auto check = [&](const S_POINT_VAL& v) {
        if (v.status != 0 || v.error != 0)
            return;
        ++good;
        const ds::TaggedParts t = ds::splitTagged(std::uint16_t(v.value));
        if (t.stationTag != drive.tag() || t.addressBits != (v.registerAddress & 7)) {
            if (misfiled++ < 5)
                first << std::hex << "0x" << v.registerAddress << " showed 0x" << v.value << "\n";
        }
    };
    const auto end = Clock::now() + 3s;
    while (Clock::now() < end) {
        ASSERT_EQ(MT_GetMonitorValue(int(items.size()), items.data()), 0);
        for (const S_POINT_VAL& v : items)
            check(v);
        // Single reads go between the monitoring steps.
        S_POINT_VAL r = item(drive.host(), 0x1003);
        r.error = 1;   // stays so when the call ends before the worker came to it
        ASSERT_EQ(MT_GetValueEX(1, &r, 3 * timeoutMs), 0);
        check(r);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(misfiled, 0) << first.str();
    EXPECT_GT(good, 0);
}

} // namespace
} // namespace corvane::tcp::test
