// The graph monitor's engine against two RK4 drives served by drivesim, in
// this process: one on Modbus TCP at 127.0.0.222, one an RTU slave (5) on a
// pseudo-terminal named COM8 through CORVANE_COM8. The real driver
// libraries poll them (50 ms, 200 ms time-out, one try), the monitoring
// thread copies the values into the registry, and the engine samples the
// registry every 100 ms of wall clock into a recording fake plot. The four
// graph registers are tagged motions: each value read names its station,
// its address and how many reads it has served.
#include "GraphFakes.h"

#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/graph/GraphTables.h"
#include "corvane/graph/ScopeFile.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace corvane::graph {
namespace {

namespace ds = corvane::drivesim;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char *const kTcpHost = "127.0.0.222";
const std::string kTcpKey = std::string("TCP_") + kTcpHost;
constexpr int kRtuSlave = 5;
const std::string kRtuKey = "RTU_5";

// The channels: drive key, parameter name (as the drive's monitor items
// list it) and register.
struct ChannelChoice {
    std::string key;
    std::string parameter;
    std::uint16_t address;
};
const ChannelChoice kChannels[kChannelCount] = {
    {kTcpKey, "Output Freq", 0x310},
    {kTcpKey, "DC Link Voltage (Main Circuit)", 0x313},
    {kRtuKey, "Output Current", 0x311},
    {kRtuKey, "Output Voltage", 0x312},
};

template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    text::setField(field, value, text::FieldPolicy::Terminated);
}

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 15s)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The station registry as the window hands it to the engine.
class RegistrySource final : public IMonitorSource {
public:
    explicit RegistrySource(connections::CParmOnlineMap &map) : map_(map) {}
    int AddGraphPoint(std::string_view key, int address) override { return map_.AddGraphPoint(key, address); }
    int ReleaseGraphPoint(std::string_view key, int address) override
    {
        return map_.ReleaseGraphPoint(key, address);
    }
    int GetMonitorValue(std::string_view key, int address, int *value) override
    {
        return map_.GetMonitorValue(key, address, value);
    }
    std::vector<std::string> Keys() override { return map_.Keys(); }
    bool Lookup(std::string_view key, std::string *model, std::vector<GraphItem> *items) override
    {
        const auto info = map_.Lookup(key);
        if (!info)
            return false;
        *model = info->GetModelName();
        items->clear();
        for (const auto &item : info->GetItems())
            items->push_back({item.address, std::string(item.name, strnlen(item.name, sizeof item.name)),
                              item.displayType, item.decimals});
        return true;
    }

private:
    connections::CParmOnlineMap &map_;
};

// The window's side, with the program's communication pause: pausing sets
// the flag and unregisters every station's batch of points, resuming
// registers them again and clears the flag.
struct DriveHost : testing::FakeHost {
    DriveHost(connections::ProgramFlags &f, connections::CParmOnlineMap &r) : flags(f), registry(r) {}
    bool communicationPaused() override { return flags.communicationPaused.load(); }
    void togglePauseCommunication() override
    {
        if (!flags.communicationPaused.load()) {
            flags.communicationPaused.store(true);
            registry.UnregisterAllMonitoring();
        } else {
            registry.RegisterAllMonitoring();
            flags.communicationPaused.store(false);
        }
    }
    connections::ProgramFlags &flags;
    connections::CParmOnlineMap &registry;
};

class GraphDrives : public ::testing::Test {
protected:
    GraphDrives()
    {
        home.link("DataFile");
        services.SetModelName(11, "RK4");
        services.SetRegistry(&registry);
        registry.SetQuiet(true);
        config.Modify([](connections::CCommConfig::Data &d) {
            d.commMode = connections::CommModeTcp | connections::CommModeRtu;
            d.tcpPollPeriodMs = 50;
            d.tcpResponseTimeoutMs = 200;
            d.tcpRetryCount = 1;
            setText(d.tcpServerIp, "127.0.0.1");
            d.rtuSettings.pollPeriodMs = 50;
            d.rtuSettings.responseTimeoutMs = 200;
            d.rtuSettings.retryCount = 1;
            d.rtuSettings.baudRate = 19200;
            d.rtuSettings.dataBits = 8;
            setText(d.rtuSettings.comPort, "COM8");
        });
        const char *source = std::getenv("CORVANE_SOURCE_DIR");
        ds::StationImage image = ds::loadStationImage(std::filesystem::path(source ? source : ".")
                                                      / "tools/models/RK4.json");
        for (const ChannelChoice &c : kChannels)
            image.motions.push_back({c.address, ds::MotionKind::Tagged});
        // No thread runs yet: the serial port can be named now.
        ::setenv("CORVANE_COM8", (home.path() / "COM8").c_str(), 1);
        tcp = &sim.addTcp(kTcpHost, 0, image);
        rtu = &sim.addRtuSlave(sim.addRtuLink(home.path() / "COM8"), kRtuSlave, image);
        config.InitDrivers();

        setup.scanTimeIndex = 0; // 100 ms
        setup.timeSpanIndex = 5;
    }

    ~GraphDrives() override
    {
        monitor.Stop();
        config.ExitDrivers();
        services.SetRegistry(nullptr);
    }

    // Adds both drives as the user does and waits until the registry polled them.
    void connectDrives()
    {
        auto t = std::make_unique<connections::_S_TCP_STN>();
        setText(t->stationName, "Drive");
        setText(t->stationIp, kTcpHost);
        t->sockPort = tcp->port();
        ASSERT_EQ(config.AddStation(0, t), 0);
        auto r = std::make_unique<connections::_S_SRL_STN>();
        r->busType = 1;
        setText(r->stationName, "Drive");
        r->stationNo = kRtuSlave;
        ASSERT_EQ(config.AddStation(1, r), 0);
        monitor.Start();
        for (const std::string &key : {kTcpKey, kRtuKey})
            ASSERT_TRUE(eventually([&] { return registry.GetCommError(key, nullptr) == 0; })) << key;
    }

    // Chooses the channels on the pages as a user does: switch on, drive,
    // parameter by name.
    void chooseChannels(std::initializer_list<int> channels)
    {
        for (int n : channels) {
            engine.SwitchChannel(n, true);
            const ChannelRuntime &r = engine.runtime(n);
            const auto drive = std::find(r.driveList.begin(), r.driveList.end(), kChannels[n].key);
            ASSERT_NE(drive, r.driveList.end()) << kChannels[n].key;
            engine.SelectChannelStation(n, static_cast<int>(drive - r.driveList.begin()));
            const auto item = std::find(r.dataList.begin(), r.dataList.end(), kChannels[n].parameter);
            ASSERT_NE(item, r.dataList.end()) << kChannels[n].parameter;
            engine.SelectChannelParameter(n, static_cast<int>(item - r.dataList.begin()));
            ASSERT_EQ(r.pointAddress, kChannels[n].address);
            ASSERT_TRUE(engine.isChosen(n));
        }
    }

    // Runs the ticks the timers post and then `count` sample ticks, one every
    // 100 ms of wall clock (the clock tick every tenth); stops early when
    // the sample timer was stopped. `each` runs before every tick.
    template <class Each>
    int runTicks(int count, Each each)
    {
        drain();
        int done = 0;
        Clock::time_point next = Clock::now() + 100ms;
        for (; done < count && ticks.isActive(Timer::Sample); ++done) {
            std::this_thread::sleep_until(next);
            next += 100ms;
            each(done);
            engine.OnSampleTick();
            if (done % 10 == 9)
                engine.OnClockTick();
            drain();
        }
        return done;
    }
    int runTicks(int count)
    {
        return runTicks(count, [](int) {});
    }
    void drain()
    {
        while (!ticks.posted.empty()) {
            const Timer t = ticks.posted.front();
            ticks.posted.erase(ticks.posted.begin());
            if (t == Timer::Sample)
                engine.OnSampleTick();
        }
    }

    // The register value behind a point of channel n: y is the value text
    // read as a number (division 1, offset 0), so the text's decimals give
    // the word back.
    std::uint16_t word(int n, double y) const
    {
        const long scaled = std::lround(y * std::pow(10.0, engine.runtime(n).decimals));
        return static_cast<std::uint16_t>(scaled & 0xFFFF);
    }

    // The requests of each station since the last clear, as a set of
    // (station, address) reads, and whether anything else was asked.
    std::set<std::pair<const ds::Station *, int>> readsSinceClear(bool *other)
    {
        std::set<std::pair<const ds::Station *, int>> reads;
        *other = false;
        for (const ds::Station *s : {static_cast<const ds::Station *>(tcp), static_cast<const ds::Station *>(rtu)}) {
            for (const ds::Request &q : s->requests()) {
                if (!q.isRead()) {
                    *other = true;
                    continue;
                }
                for (int a = q.address; a < q.address + q.value; ++a)
                    reads.insert({s, a});
            }
        }
        return reads;
    }

    testkit::TempProgramFolder home;
    connections::testing::FakeServices services;
    connections::CParmOnlineMap registry;
    connections::CCommConfig config;
    ds::Simulator sim;
    ds::Station *tcp = nullptr;
    ds::Station *rtu = nullptr;
    connections::CThreadUpdateMonitoring monitor{registry};

    GraphSetup setup;
    RegistrySource source{registry};
    testing::FakePlot plot;
    testing::FakeTicks ticks;
    testing::FakeRecord record;
    DriveHost host{services.Flags(), registry};
    CGraphEngine engine{setup, source, plot, ticks, record, host};
};

TEST_F(GraphDrives, FourChannelsOnTwoDrivesNameTheirStationAndAddress)
{
    connectDrives();
    chooseChannels({0, 1, 2, 3});
    engine.monitorOn();
    ASSERT_TRUE(engine.isMonitorRun());
    EXPECT_EQ(ticks.active[Timer::Sample], 100'000'000);
    const int ran = runTicks(30);
    ASSERT_EQ(ran, 30);

    const int tags[kChannelCount] = {tcp->tag() & 0x1F, tcp->tag() & 0x1F, rtu->tag() & 0x1F, rtu->tag() & 0x1F};
    for (int n = 0; n < kChannelCount; ++n) {
        SCOPED_TRACE(n);
        const auto &trace = plot.traces[n];
        // The first sample at once, then one per tick, one period apart.
        ASSERT_EQ(trace.size(), 31u);
        for (std::size_t k = 0; k < trace.size(); ++k)
            EXPECT_DOUBLE_EQ(trace[k].x, k * 0.1 / 86400);
        // A point just registered has no value until its first poll.
        std::size_t first = 0;
        while (first < trace.size() && trace[first].gap)
            ++first;
        EXPECT_LE(first, 10u);
        int last = -1;
        int advanced = 0;
        for (std::size_t k = first; k < trace.size(); ++k) {
            ASSERT_FALSE(trace[k].gap) << "sample " << k;
            const ds::TaggedParts v = ds::splitTagged(word(n, trace[k].y));
            EXPECT_EQ(v.stationTag, tags[n]) << "sample " << k;
            EXPECT_EQ(v.addressBits, kChannels[n].address & 7) << "sample " << k;
            if (last >= 0) {
                // Counters never go back (modulo 256).
                EXPECT_LT((v.counter - last) & 0xFF, 128) << "sample " << k;
                advanced += v.counter != last;
            }
            last = v.counter;
        }
        EXPECT_GT(advanced, 5) << "the values follow the drive";
        EXPECT_EQ(host.labels[n], engine.runtime(n).valueText);
    }

    // Stopped, the graph registers are released: no more reads of them.
    engine.monitorOff();
    std::this_thread::sleep_for(300ms);
    sim.clearRequests();
    std::this_thread::sleep_for(500ms);
    bool other = false;
    const auto reads = readsSinceClear(&other);
    for (int n = 0; n < kChannelCount; ++n) {
        const ds::Station *s = n < 2 ? tcp : rtu;
        EXPECT_EQ(reads.count({s, kChannels[n].address}), 0u) << n;
    }
}

TEST_F(GraphDrives, RisingTriggerOnARampFiresAndStopsTenSamplesLater)
{
    connectDrives();
    chooseChannels({0, 3});
    rtu->set(0x312, 0);
    setup.triggerChannel = 3;
    setup.triggerEdge = 0;
    setup.snapShot = 1;
    setup.snapShotFilterIndex = 2; // JPEG
    host.level = "50";
    engine.monitorOn();
    ASSERT_EQ(runTicks(5), 5);
    engine.SetTriggerRun(true);
    ASSERT_TRUE(engine.isTriggerRun());
    const std::size_t armedAt = plot.traces[3].size();
    // The ramp: 10 more every sample period.
    const int ran = runTicks(60, [&](int k) { rtu->set(0x312, 10 * (k + 1)); });
    EXPECT_LT(ran, 60);
    EXPECT_FALSE(engine.isMonitorRun());
    EXPECT_TRUE(engine.isTriggered());
    EXPECT_TRUE(ticks.active.empty());

    // The firing sample: the first of the capture at 50 or more after one
    // below; ten more follow it, and nothing after them.
    const auto &trace = plot.traces[3];
    std::size_t fired = armedAt;
    while (fired < trace.size() && (trace[fired].gap || trace[fired].y < 50))
        ++fired;
    ASSERT_LT(fired, trace.size());
    ASSERT_GT(fired, armedAt);
    EXPECT_LT(trace[fired - 1].y, 50);
    EXPECT_EQ(trace.size(), fired + 11);
    EXPECT_EQ(plot.traces[0].size(), trace.size());
    EXPECT_EQ(host.snapshots, std::vector<int>{2});
    EXPECT_EQ(host.messages, std::vector<std::string>{"Trigger Occurred"});
    // The capture stays on screen.
    EXPECT_FALSE(plot.frozen);
}

TEST_F(GraphDrives, SilenceGivesGapsAndCommErrorWithoutFiringAFallingTrigger)
{
    connectDrives();
    chooseChannels({1, 2});
    tcp->set(0x313, 60);
    setup.triggerChannel = 1;
    setup.triggerEdge = 1; // falling
    host.level = "50";
    engine.monitorOn();
    ASSERT_EQ(runTicks(5), 5);
    engine.SetTriggerRun(true);
    ASSERT_EQ(runTicks(5), 5);
    ASSERT_FALSE(plot.traces[1].back().gap);

    tcp->addFault("silence");
    const std::size_t silentFrom = plot.traces[1].size();
    ASSERT_EQ(runTicks(15), 15);
    EXPECT_EQ(host.labels[1], "Comm. Error");
    const std::size_t gapsBefore = std::count_if(plot.traces[1].begin() + silentFrom, plot.traces[1].end(),
                                                 [](const auto &s) { return s.gap; });
    EXPECT_GE(gapsBefore, 8u) << "the silent drive's samples are gaps";
    tcp->clearFaults();
    ASSERT_TRUE(eventually([&] { return registry.GetCommError(kTcpKey, nullptr) == 0; }));
    ASSERT_EQ(runTicks(10), 10);

    EXPECT_TRUE(engine.isMonitorRun()) << "no falling trigger fired";
    EXPECT_FALSE(engine.isTriggered());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(plot.traces[1].back().gap);
    EXPECT_DOUBLE_EQ(plot.traces[1].back().y, 60);
    EXPECT_EQ(host.labels[1], "60");
    // The other drive answered all along.
    const auto &rtuTrace = plot.traces[2];
    EXPECT_TRUE(std::none_of(rtuTrace.begin() + silentFrom, rtuTrace.end(), [](const auto &s) { return s.gap; }));
}

TEST_F(GraphDrives, PausedTheDrivesAreAskedOnlyForTheGraphRegisters)
{
    connectDrives();
    chooseChannels({0, 1, 2, 3});
    engine.monitorOn();
    ASSERT_EQ(runTicks(5), 5);

    engine.TogglePauseMode();
    ASSERT_EQ(host.questions, 1);
    ASSERT_TRUE(host.communicationPaused());
    // Requests already on their way are let through first.
    std::this_thread::sleep_for(400ms);
    sim.clearRequests();
    ASSERT_EQ(runTicks(10), 10);
    bool other = false;
    const auto paused = readsSinceClear(&other);
    EXPECT_FALSE(other);
    std::set<std::pair<const ds::Station *, int>> graph;
    for (int n = 0; n < kChannelCount; ++n)
        graph.insert({n < 2 ? tcp : rtu, kChannels[n].address});
    EXPECT_EQ(paused, graph) << "only the graph registers, each of them";
    for (int n = 0; n < kChannelCount; ++n)
        EXPECT_FALSE(plot.traces[n].back().gap) << n;

    // Resumed at once (no question): the other points are read again.
    engine.TogglePauseMode();
    EXPECT_EQ(host.questions, 1);
    EXPECT_FALSE(host.communicationPaused());
    sim.clearRequests();
    ASSERT_EQ(runTicks(10), 10);
    const auto resumed = readsSinceClear(&other);
    EXPECT_TRUE(std::includes(resumed.begin(), resumed.end(), graph.begin(), graph.end()));
    for (const ds::Station *s : {tcp, rtu})
        EXPECT_EQ(resumed.count({s, ds::statusWordAddress}), 1u) << s->name();
    engine.monitorOff();
}

TEST_F(GraphDrives, ASavedCaptureReloadsPointForPoint)
{
    connectDrives();
    chooseChannels({0, 2, 3});
    engine.monitorOn();
    ASSERT_EQ(runTicks(8), 8);
    rtu->addFault("silence");
    ASSERT_EQ(runTicks(6), 6);
    rtu->clearFaults();
    ASSERT_EQ(runTicks(8), 8);
    engine.monitorOff();

    // Saved as the window saves it: the set-up and the traces of the
    // switched-on channels.
    ScopeData saved;
    saved.elapsedSeconds = static_cast<std::int32_t>(engine.elapsedSeconds());
    saved.timeSpanIndex = setup.timeSpanIndex;
    for (int n = 0; n < kChannelCount; ++n) {
        const ChannelSetup &c = setup.channels[n];
        ScopeChannel &s = saved.channels[n];
        s.on = c.on;
        s.id = c.id;
        s.addr = static_cast<std::int16_t>(static_cast<std::uint16_t>(c.addr));
        s.addrIndex = c.addrIndex;
        s.idName = c.idName;
        s.addrName = c.addrName;
        s.colour = c.colour;
        for (const auto &p : plot.traces[n])
            saved.points[n].push_back({p.x, p.gap ? std::nullopt : std::optional<double>(p.y)});
    }
    const auto file = home.path() / "capture.sco";
    std::string error;
    ASSERT_TRUE(CScopeFile::Save(file, saved, &error)) << error;
    ScopeData loaded;
    ASSERT_TRUE(CScopeFile::Load(file, &loaded, &error)) << error;

    for (int n : {0, 2, 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(loaded.channels[n].idName, kChannels[n].key);
        EXPECT_EQ(static_cast<std::uint16_t>(loaded.channels[n].addr), kChannels[n].address);
        ASSERT_EQ(loaded.points[n].size(), plot.traces[n].size());
        EXPECT_EQ(loaded.points[n], saved.points[n]);
    }
    EXPECT_TRUE(loaded.points[1].empty());
    // The silent spell is in the file as gaps at the same x.
    EXPECT_TRUE(std::any_of(loaded.points[3].begin(), loaded.points[3].end(), [](const ScopePoint &p) { return !p.y; }));
    EXPECT_TRUE(std::none_of(loaded.points[0].begin() + 5, loaded.points[0].end(), [](const ScopePoint &p) { return !p.y; }));
}

} // namespace
} // namespace corvane::graph
