// bench_online_readall: reading the 1,000 parameters of a connected drive.
//
//   (a) PlainClient: a plain libmodbus client of its own reads the same
//       1,000 registers one by one (count 1) in the online view's row order;
//   (b) OnlineView: the online view's read-all of "ALL" through the wait
//       dialog, from exec() until the dialog has closed and every row shows
//       its value.
//
// Beside them, (c) Dispatcher: the same reads through the program's
// dispatcher from the benchmark's thread, which shows how b / a divides
// between the driver and the view.
//
// All run in one program against one simulated drive on 127.0.0.2, which
// the program has connected and monitors as it does for a user. Each
// repetition is one read of all rows (wall-clock time). After the runs the
// medians of both and their ratio b / a are printed (target: 1.5 or less):
//
//   bench_online_readall --benchmark_repetitions=5
//
// Every repetition checks what it read: a failed read, a row left empty or a
// read out of row order ends the run with an error.
#include "OnlineBenchProgram.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/Dispatch.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using corvane::parmbench::OnlineBenchProgram;
using Clock = std::chrono::steady_clock;

OnlineBenchProgram* program = nullptr;
std::vector<double> plainMs;
std::vector<double> viewMs;
std::vector<double> dispatchMs;

bool failedRun = false;

// Ends the benchmark with an error; the program then ends with status 1.
void fail(benchmark::State& state, const std::string& why)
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

void PlainClient(benchmark::State& state)
{
    corvane::drivesim::Station& drive = program->drive();
    modbus_t* ctx = modbus_new_tcp(drive.host().c_str(), drive.port());
    if (ctx)
        modbus_set_response_timeout(ctx, 0, 500000);
    if (!ctx || modbus_connect(ctx) != 0) {
        fail(state, "the client did not connect: " + std::string(modbus_strerror(errno)));
        if (ctx)
            modbus_free(ctx);
        return;
    }
    const std::vector<std::uint16_t>& addresses = program->rowAddresses();
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (const std::uint16_t address : addresses) {
            std::uint16_t value = 0;
            failed += modbus_read_registers(ctx, address, 1, &value) != 1;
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
    state.counters["rows"] = static_cast<double>(addresses.size());
}

// Beside the two: the same reads through the program's dispatcher, one
// request per row from this thread, without the view and the wait dialog.
// It splits b / a into the driver's share and the view's.
void Dispatcher(benchmark::State& state)
{
    const std::vector<std::uint16_t>& addresses = program->rowAddresses();
    std::vector<S_POINT_VAL> records(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        corvane::text::setField(records[i].channelName, "TCP_CH",
                                corvane::text::FieldPolicy::Terminated);
        corvane::text::setField(records[i].stationName, program->key(),
                                corvane::text::FieldPolicy::Terminated);
        records[i].registerAddress = addresses[i];
        records[i].dataType = DRIVER_TYPE_WORD;
    }
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (S_POINT_VAL& r : records) {
            r.error = 1;
            failed += corvane::connections::dispatch::GetValue(corvane::connections::BusTcp, 1, &r)
                    != 0
                || r.error != 0;
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        dispatchMs.push_back(ms);
        if (failed) {
            fail(state, std::to_string(failed) + " reads failed");
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(addresses.size());
}

void OnlineView(benchmark::State& state)
{
    for (auto _ : state) {
        program->drive().clearRequests();
        const Clock::time_point start = Clock::now();
        {
            corvane::transfer::CDlgReadParm dialog(&program->view());
            dialog.SetViewKind(corvane::transfer::ViewJobOnline);
            dialog.exec();
        }
        // The rows' results were posted before the dialog's close; whatever
        // is still queued is delivered now.
        QCoreApplication::processEvents();
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        viewMs.push_back(ms);
        const std::string order = program->readsInRowOrder();
        if (!order.empty()) {
            fail(state, order);
            break;
        }
        if (!program->everyRowShown()) {
            fail(state, "a row shows no value after the read");
            break;
        }
        const std::string table = program->tableAsServed();
        if (!table.empty()) {
            fail(state, table);
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(program->rowAddresses().size());
}

BENCHMARK(PlainClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Dispatcher)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OnlineView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    int status =
        corvane::parmbench::runOnlineBenchmarks(argc, argv, "bench_online_readall", program);
    if (failedRun)
        status = 1;
    if (status == 0 && !plainMs.empty() && !viewMs.empty()) {
        const double a = median(plainMs);
        const double b = median(viewMs);
        std::printf("\nread all 1000 rows, medians of %zu and %zu repetitions:\n"
                    "  (a) plain libmodbus client  %9.1f ms\n"
                    "  (b) online view read-all    %9.1f ms\n"
                    "  b / a                       %9.2f   (target 1.5 or less)\n",
                    plainMs.size(), viewMs.size(), a, b, a > 0 ? b / a : 0.0);
        if (!dispatchMs.empty())
            std::printf("  beside them: the dispatcher alone %9.1f ms (median of %zu)\n",
                        median(dispatchMs), dispatchMs.size());
    }
    return status;
}
