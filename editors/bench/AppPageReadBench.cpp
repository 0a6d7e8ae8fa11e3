// bench_apppage_read: the page read of a generated page with 60 parameter
// buttons and 10 switch panels on a drive of the RK4 model.
//
//   (a) PlainClient: a plain libmodbus client reads the same 70 registers one
//       by one (count 1) in the page's object order;
//   (b) PageRead: the page read (view kind 2) through the wait dialog, from
//       exec() until the dialog has closed and the page has repainted.
//
// Both run in one program against one simulated drive on 127.0.0.2 (port
// chosen freely), connected and monitored as for a user. After the runs the
// medians and their ratio b / a are printed (target: 1.5 or less):
//
//   bench_apppage_read --benchmark_repetitions=5
#include "BenchPage.h"

#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/text.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QApplication>
#include <QEvent>

#include <cerrno>
#include <cstdio>

namespace {

using namespace corvane;
using namespace corvane::apppage::bench;

BenchDrive *drive = nullptr;
apppage::CApplicationView *view = nullptr;
std::vector<std::uint16_t> addresses;
std::vector<double> plainMs, pageMs, dispatchMs;
bool failedRun = false;

void fail(benchmark::State &state, const std::string &why)
{
    failedRun = true;
    state.SkipWithError(why.c_str());
}

void PlainClient(benchmark::State &state)
{
    drivesim::Station &station = *drive->drives.tcp;
    modbus_t *ctx = modbus_new_tcp(station.host().c_str(), station.port());
    if (ctx)
        modbus_set_response_timeout(ctx, 0, 500000);
    if (!ctx || modbus_connect(ctx) != 0) {
        fail(state, "the client did not connect: " + std::string(modbus_strerror(errno)));
        if (ctx)
            modbus_free(ctx);
        return;
    }
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (const std::uint16_t address : addresses) {
            std::uint16_t value = 0;
            failed += modbus_read_registers(ctx, station.wireAddress(address), 1, &value) != 1;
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

// Beside the two: the same reads through the program's dispatcher from
// this thread, without the view and the wait dialog; it splits b / a into
// the driver's share and the page's.
void Dispatcher(benchmark::State &state)
{
    std::vector<S_POINT_VAL> records(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        text::setField(records[i].channelName, "TCP_CH", text::FieldPolicy::Terminated);
        text::setField(records[i].stationName, drive->drives.tcpKey(), text::FieldPolicy::Terminated);
        records[i].registerAddress = addresses[i];
        records[i].dataType = 1;
    }
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (S_POINT_VAL &r : records) {
            r.error = 1;
            failed += connections::dispatch::GetValue(0, 1, &r) != 0 || r.error != 0;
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

void PageRead(benchmark::State &state)
{
    for (auto _ : state) {
        drive->drives.tcp->clearRequests();
        const Clock::time_point start = Clock::now();
        {
            transfer::CDlgReadParm dialog(view);
            dialog.SetViewKind(transfer::ViewJobApplication);
            dialog.exec();
        }
        // The objects' results were posted before the dialog's close; they
        // are delivered now, and what they changed is painted at once (a
        // window's update request may otherwise wait for a timer and fall
        // into the next round).
        QCoreApplication::processEvents();
        QEvent paintNow(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(view->window(), &paintNow);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        pageMs.push_back(ms);
        const auto &first = static_cast<apppage::CDrawParameterBtn &>(*view->Objects().front());
        if (first.ParameterButton()->ValueText().isEmpty()) {
            fail(state, "the first button shows no value after the read");
            break;
        }
        std::vector<int> want(addresses.begin(), addresses.end());
        if (drive->drives.parameterReads(0) != want) {
            fail(state, "the page read did not read each object once in order");
            break;
        }
    }
}

BENCHMARK(PlainClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Dispatcher)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PageRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    try {
        BenchDrive bench("127.0.0.2");
        drive = &bench;
        const drw::DrwPage page = generatedPage(*bench.spec, 60, 10, 230);
        writePage(bench.pageFile("Main.drw"), page);
        for (const drw::DrwObject &o : page.objects)
            addresses.push_back(static_cast<std::uint16_t>(parmviews::testing::OnlineDrives::address(o.group, o.code)));
        apppage::CApplicationView pageView(bench.pageHost);
        pageView.resize(1100, 850);
        pageView.show();
        if (pageView.OpenDiagram(QStringLiteral("Main.drw")) != 0 || pageView.Objects().size() != 70)
            throw std::runtime_error("the generated page did not open");
        view = &pageView;
        benchmark::RunSpecifiedBenchmarks();
        view = nullptr;
        drive = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_apppage_read: %s\n", e.what());
        status = 1;
    }
    benchmark::Shutdown();
    if (failedRun)
        status = 1;
    if (status == 0 && !plainMs.empty() && !pageMs.empty()) {
        const double a = median(plainMs), b = median(pageMs);
        std::printf("\npage read of 70 objects, medians of %zu and %zu repetitions:\n"
                    "  (a) plain libmodbus client  %9.2f ms\n"
                    "  (b) page read               %9.2f ms\n"
                    "  b / a                       %9.2f   (target 1.5 or less)\n",
                    plainMs.size(), pageMs.size(), a, b, a > 0 ? b / a : 0.0);
        if (!dispatchMs.empty())
            std::printf("  beside them: the dispatcher alone %9.2f ms (median of %zu)\n", median(dispatchMs),
                        dispatchMs.size());
    }
    return status;
}
