// Netlane under load: 32 simulated drives on 127.0.0.1-32, each monitored on
// eight tagged registers, with copy-outs every 10 ms for 10 s. A tagged value
// names its station and address and counts its reads, so a misfiled or stale
// value shows. Nothing here is timed; the benchmark measures the rates.
#include "NetlaneFixture.h"

#include "corvane/drivesim/Simulator.h"

#include <sstream>
#include <vector>

namespace corvane::tcp::test {
namespace {

namespace ds = corvane::drivesim;

constexpr int stations = 32;
constexpr int pointsPerStation = 8;
constexpr int firstAddress = 0x1000; // the eight addresses differ in their low 3 bits

TEST_F(NetlaneTest, EveryPointKeepsItsOwnFreshValue)
{
    ds::Simulator sim;
    sim.setKeepRequests(false);
    ds::StationImage image;
    for (int k = 0; k < pointsPerStation; ++k)
        image.motions.push_back({std::uint16_t(firstAddress + k), ds::MotionKind::Tagged});
    std::vector<ds::Station*> drives;
    configure(3, 500);
    std::vector<S_POINT> points;
    std::vector<S_POINT_VAL> items;
    for (int n = 1; n <= stations; ++n) {
        drives.push_back(&sim.addTcp(host(n), 0, image));
        ASSERT_EQ(MT_SaveStation("", station(host(n), drives.back()->port())), 0);
        for (int k = 0; k < pointsPerStation; ++k) {
            points.push_back(point(host(n), firstAddress + k));
            items.push_back(item(host(n), firstAddress + k));
        }
    }
    ASSERT_EQ(MT_AddMonitoring(int(points.size()), points.data()), 0);

    struct Seen {
        bool good = false; // status 0 reached
        int counter = -1;
    };
    std::vector<Seen> seen(items.size());
    int faults = 0;
    std::ostringstream first; // the first few faults, for the message
    const auto fault = [&](std::size_t i, const std::string& what) {
        if (faults++ < 10)
            first << items[i].stationName << " " << std::hex << items[i].registerAddress
                  << std::dec << ": " << what << "\n";
    };
    // Checks one copy-out of every point: once good, a point stays good, and
    // its value is its own, never older than the one before.
    const auto check = [&] {
        ASSERT_EQ(MT_GetMonitorValue(int(items.size()), items.data()), 0);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const S_POINT_VAL& v = items[i];
            Seen& s = seen[i];
            if (v.status != 0) {
                if (s.good)
                    fault(i, "status " + std::to_string(v.status) + " after a good read");
                continue;
            }
            s.good = true;
            const int n = int(i) / pointsPerStation + 1;
            const auto parts = ds::splitTagged(std::uint16_t(v.value));
            if (v.value < 0 || v.value > 0xFFFF || parts.stationTag != (n & 0x1F)
                || parts.addressBits != (v.registerAddress & 0x7)) {
                fault(i, "value " + std::to_string(v.value) + " is another register's");
                continue;
            }
            // The counter wraps at 256; between two copy-outs it moves by
            // far less than half of that.
            if (s.counter >= 0 && ((parts.counter - s.counter) & 0xFF) >= 128)
                fault(i, "counter went back from " + std::to_string(s.counter) + " to "
                             + std::to_string(parts.counter));
            s.counter = parts.counter;
        }
    };

    const auto end = Clock::now() + 10s;
    while (Clock::now() < end) {
        check();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(faults, 0) << first.str();
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_TRUE(seen[i].good) << items[i].stationName << " " << items[i].registerAddress;

    // Frozen, the drives keep their values: every copy-out comes to equal
    // its register.
    sim.setFrozen(true);
    const auto equal = [&] {
        EXPECT_EQ(MT_GetMonitorValue(int(items.size()), items.data()), 0);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const ds::Station& d = *drives[i / pointsPerStation];
            if (items[i].status != 0
                || items[i].value != d.get(std::uint16_t(items[i].registerAddress)))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitFor(equal, 10s));
}

} // namespace
} // namespace corvane::tcp::test
