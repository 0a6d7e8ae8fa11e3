// The cost of the monitoring poll and the latency of a drive's status word
// through the driver library and the registry, against drivesim stations on
// 127.0.0.10 ... 127.0.0.41:1502 served to the real Modbus TCP library.
//
// Poll cost: one poll pass run on the benchmark thread (the monitoring
// thread off), measured as that thread's CPU time, with the three permanent
// points per station and with 8 and 16 graph points more. The summary gives
// the cost per cycle, per station (status query and loop) and per monitor
// point (the slope across the point counts).
//
// Status latency: with the monitoring thread running, a station is given a
// new status word at a noted instant and the registry is asked every 0.2 ms
// until it shows it. Measured beside it in the same run: the bus poll period
// of the status word (drivesim's request log), the registry poll period and
// one bus transaction as the library sees it (from drivesim answering the
// read to the library's copy-out showing the value). The bound is their sum.
//
// Lookup wait: the longest time a lookup by key, as the GUI thread makes
// them, waits for the registry while the monitoring thread runs: with 32
// answering drives, and while one drive answers again after an outage with
// 0x301 and 0x302 silent (time-out 200 ms, 2 retries), so that the
// recovery's capacity and voltage reads time out. Target: 5 ms for both.
// Beside it, the longest keyed read (GetCommError), which takes the lookup
// lock that the poll holds for its pass.
//
// Figures are printed as counters; nothing is asserted.
#include "corvane/connections/CommConfig.h"
#include "corvane/connections/Dispatch.h"
#include "corvane/connections/DriverTable.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::connections;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kStations = 32;
constexpr int kChanges = 200;

class BenchServices final : public IProgramServices {
public:
    std::string GetModelName(int code) const override { return code == 11 ? "RK4" : ""; }
    int FindModelId(std::string_view name) const override { return name == "RK4" ? 11 : -1; }
    void AddEventLog(std::string_view) override {}
    void Trace(std::string_view) override {}
    std::string GetLanguageText(std::string_view, std::string_view) const override { return {}; }
    ProgramFlags& Flags() override { return flags_; }
    CParmOnlineMap* Registry() override { return nullptr; }
    void RebuildChannelNodes(int) override {}
    void OnStationListChanged(int) override {}

private:
    ProgramFlags flags_;
};

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

std::string hostOf(int i)
{
    return "127.0.0." + std::to_string(10 + i);
}

std::string keyOf(int i)
{
    return "TCP_" + hostOf(i);
}

// N drives on the bus, connected through the real library, their permanent
// points registered.
class Bus {
public:
    Bus(int stations, int timeoutMs) : stations_(stations), timeoutMs_(timeoutMs)
    {
        programFolder();
        installProgramServices(&services_);
        mt_ = linkedDriverTable(BusTcp);
        if (mt_->DLLInit() != 0)
            throw std::runtime_error("MT_DLLInit failed");
        S_CHANNEL channel{};
        text::setField(channel.channelName, "TCP_CH", text::FieldPolicy::Terminated);
        channel.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
        channel.pollPeriodMs = 50;
        channel.responseTimeoutMs = timeoutMs;
        channel.retryCount = 2;
        text::setField(channel.serverAddress, "127.0.0.1", text::FieldPolicy::Terminated);
        mt_->SaveChannelInfo("TCP_CH", channel);

        const char* source = std::getenv("CORVANE_SOURCE_DIR");
        if (!source)
            throw std::runtime_error("CORVANE_SOURCE_DIR is not set");
        const drivesim::StationImage image = drivesim::loadStationImage(
            std::filesystem::path(source) / "tools" / "models" / "RK4.json", "1.03");
        for (int i = 0; i < stations_; ++i) {
            drives_.push_back(&serve(hostOf(i), image));
            S_STATION station{};
            text::setField(station.channelName, "TCP_CH", text::FieldPolicy::Terminated);
            text::setField(station.stationName, keyOf(i), text::FieldPolicy::Terminated);
            text::setField(station.address, hostOf(i), text::FieldPolicy::Terminated);
            station.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
            station.tcpPort = drives_.back()->port();
            if (mt_->SaveStation("TCP_CH", station) != 0)
                throw std::runtime_error("MT_SaveStation failed");
            if (registry_.AddStation("TCP_CH", keyOf(i), "RK4", "1.02", "1.03") != 0)
                throw std::runtime_error("the registry did not take " + keyOf(i));
        }
        std::vector<S_POINT> points;
        {
            CParmOnlineMap::LookupLock lock(registry_);
            for (const auto& info : registry_.Stations()) {
                const std::vector<S_POINT> p = info->CopyPoints();
                points.insert(points.end(), p.begin(), p.end());
            }
        }
        dispatch::AddMonitoring(BusTcp, static_cast<int>(points.size()), points.data());
        waitAnswering();
    }

    ~Bus()
    {
        monitoring_.Stop();
        registry_.RemoveAll();
        mt_->DLLExit();
        sim_.stop();
        installProgramServices(nullptr);
    }

    // A drive on host:1502, or on a free port of the host while another
    // program holds 1502 there.
    drivesim::Station& serve(const std::string& host, const drivesim::StationImage& image)
    {
        try {
            return sim_.addTcp(host, 1502, image);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "connections_bench: %s; serving %s on a free port\n", e.what(),
                         host.c_str());
            return sim_.addTcp(host, 0, image);
        }
    }

    // Until every station answers and its status word has been polled.
    void waitAnswering()
    {
        const auto end = Clock::now() + 30s;
        for (;;) {
            CThreadUpdateMonitoring::PollStations(registry_);
            int good = 0;
            for (int i = 0; i < stations_; ++i) {
                int v = 0;
                good += registry_.GetMonitorValue(keyOf(i), 0x305, &v) == 0;
            }
            if (good == stations_)
                return;
            if (Clock::now() > end)
                throw std::runtime_error("the drives did not all answer");
            std::this_thread::sleep_for(10ms);
        }
    }

    // Graph points on addresses the drives serve, `count` (0 ... 16) per
    // station.
    void setGraphPoints(int count)
    {
        static const std::vector<int> addresses = {0x380, 0x381, 0x31A, 0x320, 0x321, 0x330,
                                                   0x331, 0x332, 0x333, 0x334, 0x335, 0x336,
                                                   0x337, 0x338, 0x339, 0x33A};
        const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(count),
                                                       addresses.size());
        for (int i = 0; i < stations_; ++i) {
            for (std::size_t a = graphPoints_; a < want; ++a)
                registry_.AddGraphPoint(keyOf(i), addresses.at(a));
            for (std::size_t a = want; a < graphPoints_; ++a)
                registry_.ReleaseGraphPoint(keyOf(i), addresses.at(a));
        }
        graphPoints_ = want;
        waitAnswering();
    }

    CParmOnlineMap& registry() { return registry_; }
    CThreadUpdateMonitoring& monitoring() { return monitoring_; }
    drivesim::Station& drive(int i) { return *drives_.at(i); }
    drivesim::Simulator& sim() { return sim_; }
    int stations() const { return stations_; }
    int timeoutMs() const { return timeoutMs_; }

private:
    // The program folder of the process (the data-file reader takes the
    // first one it sees), with the staged data files.
    static void programFolder()
    {
        static testkit::TempProgramFolder folder;
        static const bool linked = (folder.link("DataFile"), true);
        (void)linked;
    }

    const int stations_;
    const int timeoutMs_;
    BenchServices services_;
    const DriverTable* mt_ = nullptr;
    drivesim::Simulator sim_;
    std::vector<drivesim::Station*> drives_;
    CParmOnlineMap registry_;
    CThreadUpdateMonitoring monitoring_{registry_};
    std::size_t graphPoints_ = 0;
};

std::unique_ptr<Bus>& sharedBus()
{
    static std::unique_ptr<Bus> bus;
    return bus;
}

Bus& busOf(int stations, int timeoutMs = 500)
{
    std::unique_ptr<Bus>& bus = sharedBus();
    if (!bus || bus->stations() != stations || bus->timeoutMs() != timeoutMs) {
        bus.reset();
        bus = std::make_unique<Bus>(stations, timeoutMs);
    }
    return *bus;
}

std::map<int, double> cycleCpu; // extra graph points per station -> seconds per cycle

void BM_PollCost(benchmark::State& state)
{
    const int extra = static_cast<int>(state.range(0));
    Bus& bus = busOf(kStations);
    bus.setGraphPoints(extra);
    double total = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        CThreadUpdateMonitoring::PollStations(bus.registry());
        const double t = threadCpuSeconds() - t0;
        total += t;
        state.SetIterationTime(t);
    }
    const double perCycle = total / static_cast<double>(state.iterations());
    cycleCpu[extra] = perCycle;
    state.counters["points_per_station"] = 3 + extra;
    state.counters["cpu_per_cycle_us"] = perCycle * 1e6;
}
BENCHMARK(BM_PollCost)->Arg(0)->Arg(8)->Arg(16)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PollCostSummary(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(cycleCpu.count(0) ? cycleCpu[0] : 0);
    if (cycleCpu.size() < 3)
        return;
    // Least-squares slope of cycle CPU over points per cycle.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [extra, cpu] : cycleCpu) {
        const double x = static_cast<double>(kStations * (3 + extra));
        sx += x, sy += cpu, sxx += x * x, sxy += x * cpu;
    }
    const double n = static_cast<double>(cycleCpu.size());
    const double perPoint = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double perStation = (cycleCpu[0] - perPoint * kStations * 3) / kStations;
    state.counters["cpu_per_cycle_32x3_us"] = cycleCpu[0] * 1e6;
    state.counters["cpu_per_station_us"] = perStation * 1e6;
    state.counters["cpu_per_point_us"] = perPoint * 1e6;
    state.counters["target_cycle_us"] = 300;
    state.counters["target_station_us"] = 3;
    state.counters["target_point_us"] = 2;
    state.counters["share_of_core_at_10ms_pct"] = cycleCpu[0] / 0.010 * 100;
}
BENCHMARK(BM_PollCostSummary)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_StatusLatency(benchmark::State& state)
{
    const int stations = static_cast<int>(state.range(0));
    Bus& bus = busOf(stations);
    bus.setGraphPoints(0);
    bus.monitoring().Start();
    std::this_thread::sleep_for(200ms);

    std::vector<double> latency, transaction;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(1000, 60000); // microseconds
    std::uint64_t polls0 = 0;
    Clock::time_point start;
    for (auto _ : state) {
        latency.clear();
        transaction.clear();
        start = Clock::now();
        polls0 = bus.monitoring().GetPollCount();
        for (int i = 0; i < kChanges; ++i) {
            const int s = i % stations;
            const std::string key = keyOf(s);
            const int value = 0x0100 + (i & 0xFF); // never a trip or warning
            S_POINT_VAL copy{};
            text::setField(copy.channelName, "TCP_CH", text::FieldPolicy::Terminated);
            text::setField(copy.stationName, key, text::FieldPolicy::Terminated);
            copy.registerAddress = 0x305;
            copy.dataType = DRIVER_TYPE_WORD;

            const Clock::time_point t0 = Clock::now();
            bus.drive(s).set(0x305, value);
            Clock::time_point seenByLibrary{};
            for (;;) {
                if (seenByLibrary == Clock::time_point{}) {
                    dispatch::GetMonitorValue(BusTcp, 1, &copy);
                    if (copy.error == 0 && copy.value == value)
                        seenByLibrary = Clock::now();
                }
                int v = 0;
                if (bus.registry().GetMonitorValue(key, 0x305, &v) == 0 && v == value)
                    break;
                std::this_thread::sleep_for(200us);
            }
            latency.push_back(ms(Clock::now() - t0));
            if (seenByLibrary == Clock::time_point{})
                seenByLibrary = Clock::now();
            // The first read of the status word answered after the change.
            for (const drivesim::Request& r : bus.drive(s).requests()) {
                if (r.time >= t0 && r.function == 3 && r.address <= 0x305
                    && 0x305 < r.address + r.value && r.fault.empty()) {
                    transaction.push_back(ms(seenByLibrary - r.time));
                    break;
                }
            }
            // A change at a random phase of the bus poll, not in step with it.
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        }
        state.SetIterationTime(percentile(latency, 0.5) / 1000);
    }
    const double elapsed = ms(Clock::now() - start);
    const std::uint64_t polls = bus.monitoring().GetPollCount() - polls0;
    const double registryPeriod = elapsed / static_cast<double>(std::max<std::uint64_t>(1, polls));
    bus.monitoring().Stop();

    // The bus poll period of the status word: time between two reads of it
    // by the same station.
    std::vector<double> busPeriods;
    std::map<std::string, Clock::time_point> last;
    for (const drivesim::Request& r : bus.sim().requests()) {
        const bool status = r.address <= 0x305 && 0x305 < r.address + r.value;
        if (r.time < start || r.function != 3 || !status)
            continue;
        if (const auto it = last.find(r.station); it != last.end())
            busPeriods.push_back(ms(r.time - it->second));
        last[r.station] = r.time;
    }
    const double busPeriod = percentile(busPeriods, 0.5);
    const double bus1 = percentile(transaction, 0.5);
    const double bound = busPeriod + registryPeriod + bus1;
    const double p95 = percentile(latency, 0.95);
    state.counters["stations"] = stations;
    state.counters["changes"] = static_cast<double>(latency.size());
    state.counters["median_ms"] = percentile(latency, 0.5);
    state.counters["p95_ms"] = p95;
    state.counters["max_ms"] = percentile(latency, 1.0);
    state.counters["bus_poll_period_ms"] = busPeriod;
    state.counters["registry_poll_period_ms"] = registryPeriod;
    state.counters["bus_transaction_ms"] = bus1;
    state.counters["bound_ms"] = bound;
    state.counters["p95_over_bound"] = bound > 0 ? p95 / bound : 0;
}
BENCHMARK(BM_StatusLatency)->Arg(1)->Arg(32)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Waits up to 30 s for done().
template <class F>
void waitUntil(F done, const char* what)
{
    const auto end = Clock::now() + 30s;
    while (!done()) {
        if (Clock::now() > end)
            throw std::runtime_error(std::string("connections_bench: no ") + what);
        std::this_thread::sleep_for(1ms);
    }
}

// One lookup as the GUI thread makes it; its wait in milliseconds.
double timedLookup(CParmOnlineMap& registry, const std::string& key)
{
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(registry.Lookup(key));
    return ms(Clock::now() - t0);
}

// One keyed read under the lookup lock, as the views make them to ask a
// drive's state; its wait in milliseconds.
double timedKeyedRead(CParmOnlineMap& registry, const std::string& key)
{
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(registry.GetCommError(key, nullptr));
    return ms(Clock::now() - t0);
}

struct Waits {
    std::vector<double> lookups;
    std::vector<double> keyedReads;
};

// Lookups and keyed reads over every key for `duration`.
Waits lookupWaits(Bus& bus, Clock::duration duration)
{
    Waits waits;
    const Clock::time_point end = Clock::now() + duration;
    for (int i = 0; Clock::now() < end; ++i) {
        const std::string key = keyOf(i % bus.stations());
        waits.lookups.push_back(timedLookup(bus.registry(), key));
        waits.keyedReads.push_back(timedKeyedRead(bus.registry(), key));
        std::this_thread::sleep_for(100us);
    }
    return waits;
}

void BM_LookupWaitHealthy(benchmark::State& state)
{
    Bus& bus = busOf(kStations);
    bus.setGraphPoints(0);
    // The same lookups with the monitoring thread stopped: what the machine
    // alone adds to a wait (a busy machine descheduling either thread).
    const Waits idle = lookupWaits(bus, 3s);
    bus.monitoring().Start();
    Waits waits;
    std::uint64_t polls = 0;
    for (auto _ : state) {
        const std::uint64_t polls0 = bus.monitoring().GetPollCount();
        waits = lookupWaits(bus, 3s);
        polls = bus.monitoring().GetPollCount() - polls0;
        state.SetIterationTime(percentile(waits.lookups, 1.0) / 1000);
    }
    bus.monitoring().Stop();
    state.counters["stations"] = kStations;
    state.counters["lookups"] = static_cast<double>(waits.lookups.size());
    state.counters["polls"] = static_cast<double>(polls);
    state.counters["median_wait_ms"] = percentile(waits.lookups, 0.5);
    state.counters["longest_wait_ms"] = percentile(waits.lookups, 1.0);
    state.counters["longest_keyed_read_ms"] = percentile(waits.keyedReads, 1.0);
    state.counters["p999_keyed_read_ms"] = percentile(waits.keyedReads, 0.999);
    state.counters["longest_without_poll_ms"] =
        std::max(percentile(idle.lookups, 1.0), percentile(idle.keyedReads, 1.0));
    state.counters["target_ms"] = 5;
}
BENCHMARK(BM_LookupWaitHealthy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LookupWaitRecovery(benchmark::State& state)
{
    constexpr int kRecoveries = 3;
    Bus& bus = busOf(1, 200);
    bus.setGraphPoints(0);
    CParmOnlineMap& registry = bus.registry();
    drivesim::Station& drive = bus.drive(0);
    const std::string key = keyOf(0);
    const CParmOnlineMap::InfoPtr info = registry.Lookup(key);
    const auto failTexts = [&] {
        return info->GetCapacityText() == "Fail" && info->GetVoltageText() == "Fail";
    };
    const auto commError = [&] { return registry.GetCommError(key, nullptr); };
    bus.monitoring().Start();

    double longest = 0;
    double longestKeyed = 0;
    double textsAfter = 0;
    std::size_t lookups = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRecoveries; ++round) {
            // The drive goes off until the library reports the station in error.
            drive.addFault("silence");
            waitUntil([&] { return commError() == 1; }, "communication error");
            // It answers again, but not at 0x301 and 0x302: the recovery's
            // node reads time out while the GUI thread keeps looking up.
            drive.clearFaults();
            drive.addFault("silence at 0x301-0x302");
            const Clock::time_point t0 = Clock::now();
            const Clock::time_point end = t0 + 30s;
            while (!failTexts()) {
                if (Clock::now() > end)
                    throw std::runtime_error("connections_bench: the recovery showed no texts");
                longest = std::max(longest, timedLookup(registry, key));
                longestKeyed = std::max(longestKeyed, timedKeyedRead(registry, key));
                ++lookups;
                std::this_thread::sleep_for(100us);
            }
            textsAfter = std::max(textsAfter, ms(Clock::now() - t0));
            // A plain outage and recovery bring the drive's own texts back.
            drive.clearFaults();
            drive.addFault("silence");
            waitUntil([&] { return commError() == 1; }, "communication error");
            drive.clearFaults();
            waitUntil([&] { return commError() == 0 && !failTexts(); }, "recovery");
        }
        state.SetIterationTime(longest / 1000);
    }
    bus.monitoring().Stop();
    state.counters["recoveries"] = kRecoveries;
    state.counters["timeout_ms"] = bus.timeoutMs();
    state.counters["lookups"] = static_cast<double>(lookups);
    state.counters["longest_wait_ms"] = longest;
    state.counters["longest_keyed_read_ms"] = longestKeyed;
    state.counters["texts_after_ms"] = textsAfter;
    state.counters["target_ms"] = 5;
}
BENCHMARK(BM_LookupWaitRecovery)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Done(benchmark::State& state)
{
    for (auto _ : state)
        sharedBus().reset();
}
BENCHMARK(BM_Done)->Iterations(1);

} // namespace
