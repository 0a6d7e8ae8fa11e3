// bench_userseq: the user-sequence view's refresh and its kind-6 read.
//
//   Refresh: RefreshDiagram of 18 blocks whose every input is linked to the
//     output of a block in another row (the most work for the links), each
//     into an emptied diagram, including one processed paint of the view.
//   PlainClient: a plain libmodbus client reads the 109 registers of groups
//     12 and 13 one by one (count 1), in list order.
//   ReadJob: the view's kind-6 read through the wait dialog, from exec()
//     until the dialog has closed and the diagram is drawn.
//
// All run in one program against one simulated SEQ drive on 127.0.0.2 (a
// free port), connected and monitored as the program does for a user. After
// the runs the medians are printed with ReadJob / PlainClient (target: 1.5
// or less; the refresh's target is a median under 30 ms):
//
//   bench_userseq --benchmark_repetitions=5
#include "SeqDrives.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/userseq/UserSeqItems.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::userseq;
using namespace corvane::userseq::testing;
using Clock = std::chrono::steady_clock;

SeqDrives *drives = nullptr;
CUserSeqView *view = nullptr;
std::vector<double> refreshMs;
std::vector<double> plainMs;
std::vector<double> jobMs;
std::vector<double> dispatchMs;
std::vector<double> dialogMs;
bool failedRun = false;

void fail(benchmark::State &state, const std::string &why)
{
    failedRun = true;
    state.SkipWithError(why.c_str());
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The addresses of groups 12 and 13 in list order.
std::vector<int> groupAddresses()
{
    std::vector<int> out;
    const parm::StationContext station = view->BoundContext();
    for (int group : {UserOutGroup, BlockGroup}) {
        const S_GROUP_INFO &g = station.paraSpec->pGroup[group];
        for (int i = 0; i < g.nParam; ++i)
            out.push_back(address(group, g.pParam[i].nCode));
    }
    return out;
}

// Every block an ADD whose three inputs take outputs of blocks in other rows.
void crossLinkEveryInput()
{
    parm::StationContext station = view->BoundContext();
    for (int k = 1; k <= BlockCount; ++k) {
        parm::StoreParmValue(station, BlockGroup, 5 * k - 4, 1, true);
        for (int i = 0; i < 3; ++i) {
            const int source = (k - 1 + 3 * (i + 1)) % BlockCount + 1; // another row
            parm::StoreParmValue(station, BlockGroup, 5 * k - 3 + i, address(BlockGroup, 5 * source), true);
        }
        parm::StoreParmValue(station, BlockGroup, 5 * k, 0, true);
        parm::StoreParmValue(station, UserOutGroup, k, address(1, 2), true);
    }
}

void Refresh(benchmark::State &state)
{
    crossLinkEveryInput();
    const QString key = view->BoundKey();
    for (auto _ : state) {
        // The diagram is emptied first (no station bound): a refresh that
        // draws the same picture again keeps the items, and is not what is
        // timed here.
        drives->host.currentKey.clear();
        view->BindCurrentStation();
        view->RefreshDiagram();
        drives->host.currentKey = key;
        view->BindCurrentStation();
        const Clock::time_point start = Clock::now();
        view->RefreshDiagram();
        view->viewport()->repaint();
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        refreshMs.push_back(ms);
        if (view->Model().Blocks().size() != BlockCount) {
            fail(state, "the diagram does not show 18 blocks");
            break;
        }
    }
}

void PlainClient(benchmark::State &state)
{
    drivesim::Station &drive = drives->station();
    modbus_t *ctx = modbus_new_tcp(drive.host().c_str(), drive.port());
    if (ctx)
        modbus_set_response_timeout(ctx, 0, 500000);
    if (!ctx || modbus_connect(ctx) != 0) {
        fail(state, "the client did not connect: " + std::string(modbus_strerror(errno)));
        if (ctx)
            modbus_free(ctx);
        return;
    }
    const std::vector<int> addresses = groupAddresses();
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (const int a : addresses) {
            std::uint16_t value = 0;
            failed += modbus_read_registers(ctx, a, 1, &value) != 1;
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        plainMs.push_back(ms);
        if (failed) {
            fail(state, std::to_string(failed) + " reads failed");
            break;
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

void ReadJob(benchmark::State &state)
{
    const std::size_t expected = groupAddresses().size();
    for (auto _ : state) {
        drives->station().clearRequests();
        const Clock::time_point start = Clock::now();
        SeqDrives::readGroups();
        // The refresh was posted before the dialog's close; it runs now, and
        // what it changed is painted at once (a window's update request may
        // otherwise wait for a timer and fall into the next round).
        QCoreApplication::processEvents();
        QEvent paintNow(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(view->window(), &paintNow);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        jobMs.push_back(ms);
        if (drives->blockReads().size() != expected) {
            fail(state, "the job did not read every parameter once");
            break;
        }
        if (view->Model().Blocks().empty()) {
            fail(state, "no diagram after the read");
            break;
        }
    }
}

// Beside them: the same reads through the program's dispatcher from this
// thread, without the view and the wait dialog, and the wait dialog with a
// job that reads nothing. They split b / a into the driver's share, the
// dialog's and the job's.
void Dispatcher(benchmark::State &state)
{
    const parm::StationContext station = view->BoundContext();
    const std::vector<int> addresses = groupAddresses();
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (const int a : addresses) {
            S_POINT_VAL r{};
            text::setField(r.channelName, station.channelName, text::FieldPolicy::Terminated);
            text::setField(r.stationName, station.key, text::FieldPolicy::Terminated);
            r.registerAddress = a;
            r.dataType = 1;
            r.error = 1;
            failed += connections::dispatch::GetValue(station.busType, 1, &r) != 0 || r.error != 0;
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        dispatchMs.push_back(ms);
        if (failed) {
            fail(state, std::to_string(failed) + " reads failed");
            break;
        }
    }
}

void EmptyDialog(benchmark::State &state)
{
    UserSeqTestHost host;
    CUserSeqView unbound(host);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        SeqDrives::readGroups();
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        dialogMs.push_back(ms);
    }
}

BENCHMARK(Refresh)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadJob)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Dispatcher)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EmptyDialog)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    int status = 0;
    {
        SeqDrives seq({"127.0.0.2"}, 500);
        if (!seq.connect()) {
            std::fprintf(stderr, "bench_userseq: the simulated drive did not connect\n");
            return 1;
        }
        auto v = seq.openView();
        drives = &seq;
        view = v.get();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        drives = nullptr;
        view = nullptr;
    }
    if (failedRun)
        status = 1;
    if (status == 0 && !refreshMs.empty())
        std::printf("\nRefreshDiagram of 18 cross-linked blocks with one paint, median of %zu: %.2f ms "
                    "(target under 30 ms)\n",
                    refreshMs.size(), median(refreshMs));
    if (status == 0 && !plainMs.empty() && !jobMs.empty()) {
        const double a = median(plainMs);
        const double b = median(jobMs);
        std::printf("read groups 12 and 13 (109 registers), medians of %zu and %zu repetitions:\n"
                    "  (a) plain libmodbus client  %9.1f ms\n"
                    "  (b) kind-6 read job         %9.1f ms\n"
                    "  b / a                       %9.2f   (target 1.5 or less)\n",
                    plainMs.size(), jobMs.size(), a, b, a > 0 ? b / a : 0.0);
        if (!dispatchMs.empty() && !dialogMs.empty())
            std::printf("  beside them: the dispatcher alone %.1f ms, the wait dialog with an empty job %.1f ms\n",
                        median(dispatchMs), median(dialogMs));
    }
    return status;
}
