// Tree changes under running workers through the real socket layer: one
// worker waits on a silent drive, one in a connect that never completes, one
// polls a healthy drive, while every kind of configuration export runs, round
// after round. Run under AddressSanitizer and ThreadSanitizer.
#include "NetlaneFixture.h"
#include "StressChecks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::tcp::test {
namespace {

namespace ds = corvane::drivesim;

// A listener whose accept queue is full (backlog 0, one connection never
// accepted): further SYNs are dropped, so a connect to it hangs.
class HangingListener {
public:
    explicit HangingListener(const std::string& ip)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(ip.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_, 0), 0);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~HangingListener()
    {
        ::close(filler_);
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

using drivers::test::prompt;

TEST_F(NetlaneTest, ConfigurationUnderRunningWorkers)
{
    ds::Simulator sim;
    const ds::StationImage image = drivers::test::stressImage();
    ds::Station& silent = sim.addTcp(host(41), 0, image);
    silent.addFault("silence");
    ds::Station& healthy = sim.addTcp(host(42), 0, image);
    HangingListener hanging(host(9));

    const S_STATION stations[] = {station(silent.host(), silent.port()),
                                  station(healthy.host(), healthy.port()),
                                  station(host(9), hanging.port())};
    S_POINT points[] = {point(silent.host(), 0x300), point(healthy.host(), 0x300),
                        point(healthy.host(), 0x301), point(host(9), 0x300)};
    configure(3, 400);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        for (const S_STATION& s : stations)
            prompt("save station", [&] { return MT_SaveStation("", s); });
        prompt("add monitoring", [&] { return MT_AddMonitoring(4, points); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 7 * 5));
        S_POINT_VAL v = item(healthy.host(), 0x301);
        prompt("read", [&] { return MT_GetValueEX(1, &v, 400); });
        prompt("channel template", [&] { return MT_SaveChannelInfo("", channelInfo(3, 400)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5 * 7));
        prompt("delete monitoring", [&] { return MT_DelMonitoring(1, &points[round % 4]); });
        prompt("delete all monitoring",
               [&] { return MT_DelStationAllMonitoring("", stationName(host(9)).c_str()); });
        const std::string gone = stationName(round % 2 ? silent.host() : host(9));
        prompt("delete station", [&] { return MT_DelStation("", gone.c_str()); });
        S_POINT_VAL deleted = item(round % 2 ? silent.host() : host(9), 0x300);
        prompt("read of a deleted station", [&] { return MT_GetValueEX(1, &deleted, 2000); });
        EXPECT_EQ(deleted.status, 5);
    }
    for (const S_STATION& s : stations)
        ASSERT_EQ(MT_SaveStation("", s), 0);
    ASSERT_EQ(MT_AddMonitoring(4, points), 0);
    std::this_thread::sleep_for(100ms);
    prompt("exit", [] { return MT_DLLExit(); }, 1000ms);
    ASSERT_EQ(MT_DLLInit(), 0);
}

} // namespace
} // namespace corvane::tcp::test
