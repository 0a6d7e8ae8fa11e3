// bench_trip_scan: one ScanTrips pass over 32 answering Modbus TCP drives
// served by drivesim, with the monitoring poll running and no condition:
// the GUI thread's CPU time per pass (it holds both registry locks the poll
// needs; target: median at most 50 us). And the pass that records one trip:
// its drive reads (1 code, 2 words, 4 data values) against a plain libmodbus
// client reading the same registers one by one, as the program does
// (target: ratio at most 1.5).
//
//   bench_trip_scan --benchmark_repetitions=5
#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/lang/LangIni.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/EvtObject.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace connections = corvane::connections;
namespace drivesim = corvane::drivesim;
namespace shell = corvane::shell;
using connections::CCommConfig;

// The host also hands out a trip list, so the records AddTripRecord makes can be emptied after a
// run.
class Host : public shell::IFrameHost
{
public:
    connections::ProgramFlags flags;
    shell::CEventList events;
    corvane::lang::CLangIni texts;
    CCommConfig config;
    shell::TripList trips;
    connections::ProgramFlags &Flags() override { return flags; }
    int StopMonitoringThread() override { return 1; }
    int ExitDrivers() override { return 0; }
    shell::CEventList &Events() override { return events; }
    const corvane::lang::CLangIni &Texts() const override { return texts; }
    CCommConfig *StationConfig() override { return &config; }
    shell::TripList *TripRecords() override { return &trips; }
};

// These three are set by main before the benchmarks start, as the benchmark functions take no
// arguments of their own. Each points to an object main's block owns.
shell::CMainFrame *frame = nullptr;
drivesim::Station *tripDrive = nullptr;
Host *host = nullptr;

void IdleScan(benchmark::State &state)
{
    for (auto _ : state)
        frame->ScanTrips();
}
BENCHMARK(IdleScan)->Unit(benchmark::kMicrosecond);

// Both locks are taken again in each iteration, the lookup lock before the structure lock, so any
// wait for the running poll counts in the result. Wall time is used because a pass spends much of
// its time waiting for replies, which CPU time would leave out.
void RecordOneTrip(benchmark::State &state)
{
    // The result is dereferenced without a test: main starts the benchmarks only once the registry
    // holds all 32 drives. For the first drive the key is TCP_127.0.0.101.
    const auto info = frame->Registry().Lookup("TCP_" + tripDrive->host());
    for (auto _ : state) {
        connections::CParmOnlineMap::LookupLock lookup(frame->Registry());
        connections::CParmOnlineMap::StructureLock structure(frame->Registry());
        frame->AddTripRecord(1, *info);
    }
    // Each iteration adds to the list, and the function runs several times while the library
    // settles on an iteration count. Clearing after the loop stays out of the measured time.
    host->trips.clear();
}
BENCHMARK(RecordOneTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The registers the pass reads, in its order: the trip code, the detail
// words, the data values; each in a request of its own, as the program reads
// them (one register per bus transaction).
std::vector<int> tripReadAddresses()
{
    // An unknown drive, or one without a trip description, gives an empty list, which PlainClient
    // takes as a reason to skip.
    const auto info = frame->Registry().Lookup("TCP_" + tripDrive->host());
    const S_TRIP_SPEC *spec = info ? info->GetTripSpec() : nullptr;
    std::vector<int> addresses;
    if (!spec)
        return addresses;
    addresses.push_back(spec->nTripCodeAddr);
    // A null table counts as empty whatever its count says. With 1 code, 2 words and 4 data values
    // the list ends up with 7 addresses.
    for (int i = 0; spec->pTripAddr && i < spec->nTripAddr; ++i)
        addresses.push_back(spec->pTripAddr[i]);
    for (int i = 0; spec->pTripData && i < spec->nTripData; ++i)
        addresses.push_back(spec->pTripData[i].nAddr);
    return addresses;
}

void PlainClient(benchmark::State &state)
{
    // Worked out before the loop, so the registry lookup is not charged to the plain client.
    const std::vector<int> addresses = tripReadAddresses();
    if (addresses.empty()) {
        state.SkipWithError("the drive has no trip description");
        return;
    }
    // The connection is opened once and reused by all iterations, so only the requests are timed,
    // not the connecting.
    modbus_t *ctx = modbus_new_tcp(tripDrive->host().c_str(), tripDrive->port());
    if (!ctx || modbus_connect(ctx) != 0) {
        state.SkipWithError("libmodbus does not connect");
        // The context may be null here when its creation failed, or valid but unconnected; only
        // the second has something to free.
        if (ctx)
            modbus_free(ctx);
        return;
    }
    uint16_t value = 0;
    for (auto _ : state) {
        // One request per register, so 7 addresses cost 7 round trips, the same number the
        // recorded pass is compared on. The station translates each address to the one used on the
        // wire.
        for (const int address : addresses)
            modbus_read_registers(ctx, tripDrive->wireAddress(std::uint16_t(address)), 1, &value);
    }
    modbus_close(ctx);
    modbus_free(ctx);
    state.counters["registers"] = static_cast<double>(addresses.size());
}
BENCHMARK(PlainClient)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Set before the QApplication exists, as Qt reads it during construction.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    {
        // The simulator is declared before the host, the services and the frame, so it is
        // destroyed after them and the drives keep answering until the clients are gone.
        corvane::testkit::TempProgramFolder home;
        home.link("DataFile");
        corvane::respak::ResourceLoader resources;
        resources.load(QStringLiteral(RESPAK_FILE));
        drivesim::Simulator sim;
        const auto image = drivesim::loadStationImage(
            std::filesystem::path(std::getenv("CORVANE_SOURCE_DIR")) / "tools/models/RK4.json");
        auto hostObject = std::make_unique<Host>();
        host = hostObject.get();
        connections::testing::FakeServices services;
        services.SetModelName(11, "RK4");
        host->config.Modify([](CCommConfig::Data &d) {
            d.commMode = connections::CommModeTcp;
            d.tcpPollPeriodMs = 50;
            d.tcpResponseTimeoutMs = 300;
            d.tcpRetryCount = 1;
            corvane::text::setField(d.tcpServerIp, "127.0.0.1", corvane::text::FieldPolicy::Terminated);
        });
        auto frameObject = std::make_unique<shell::CMainFrame>(resources, *host);
        frameObject->Create();
        services.SetRegistry(&frameObject->Registry());
        frameObject->Registry().SetQuiet(true);
        for (int n = 1; n <= 32; ++n) {
            const std::string ip = "127.0.0." + std::to_string(100 + n);
            drivesim::Station &drive = sim.addTcp(ip, 0, image);
            if (n == 1)
                tripDrive = &drive;
            // The station entry is added after the drive exists, because its port is read back
            // from the drive rather than fixed here.
            host->config.Modify([&](CCommConfig::Data &d) {
                auto tcp = std::make_unique<connections::_S_TCP_STN>();
                corvane::text::setField(tcp->stationIp, ip, corvane::text::FieldPolicy::Terminated);
                tcp->sockPort = drive.port();
                d.tcpStations.push_back(std::move(tcp));
            });
        }
        // The station list has to be complete by now, and the drivers have to be up before the
        // monitor starts polling.
        host->config.InitDrivers();
        {
            // The monitor has a block of its own so that it is stopped and destroyed before the
            // drivers are shut down.
            connections::CThreadUpdateMonitoring monitor(frameObject->Registry());
            monitor.HandleMessage(connections::CThreadUpdateMonitoring::StartMonitoringMessage);
            QElapsedTimer wait;
            wait.start();
            // Ready means that each registered drive has a value for this register and that there
            // are 32 of them. The count is needed because an empty registry would pass the loop
            // without a single answer.
            auto allAnswer = [&] {
                for (const std::string &key : frameObject->Registry().Keys()) {
                    int value = 0;
                    if (frameObject->Registry().GetMonitorValue(key, 0x305, &value) != 0)
                        return false;
                }
                return frameObject->Registry().GetCount() == 32;
            };
            // Checks every 20 ms and gives up after 20 seconds. The poll fills the registry in the
            // meantime.
            while (!allAnswer() && wait.elapsed() < 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Asked again because the loop also ends on the time limit.
            if (allAnswer()) {
                frame = frameObject.get();
                benchmark::RunSpecifiedBenchmarks();
            } else {
                std::fprintf(stderr, "bench_trip_scan: the 32 drives do not answer\n");
                status = 1;
            }
            frame = nullptr;
            monitor.HandleMessage(connections::CThreadUpdateMonitoring::StopMonitoringMessage);
        }
        // Teardown runs against the setup order: poll, drivers, frame, and last the host when its
        // pointer leaves the block.
        host->config.ExitDrivers();
        frameObject.reset();
        host = nullptr;
    }
    benchmark::Shutdown();
    return status;
}
