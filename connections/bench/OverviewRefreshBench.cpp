// bench_overview_refresh: one RefreshGrid of the connection overview over 64
// rows, 32 Modbus TCP drives and 32 Modbus RTU slaves served by drivesim,
// connected and polled by the monitoring thread.
//
//   Unchanged: nothing differs from what the grid shows (target: median
//              at most 1 ms).
//   Changed:   every written cell differs before each refresh (target:
//              median at most 10 ms).
//
//   bench_overview_refresh --benchmark_repetitions=5
#include "DriveRows.h"

#include "corvane/connectionsui/ConnectionInfoView.h"
#include "corvane/connectionsui/ConnectionsUiRegistration.h"
#include "corvane/controls/HxGrid.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using corvane::connectionsui::CConnectionInfoView;
using corvane::connectionsui::testing::DriveRows;

DriveRows *rows = nullptr;
// Borrowed, not owned: main sets it just before the benchmarks run and clears it afterwards,
// because a benchmark function receives only its State.
CConnectionInfoView *view = nullptr;

void Unchanged(benchmark::State &state)
{
    // An untimed refresh first brings the grid up to date, so the first timed pass does not pay
    // for cells left over from setup.
    view->RefreshGrid();
    for (auto _ : state)
        view->RefreshGrid();
}
BENCHMARK(Unchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

void Changed(benchmark::State &state)
{
    corvane::controls::CHxGrid &grid = view->Grid();
    for (auto _ : state) {
        // Overwriting the cells is preparation, so the clock stands still until only the refresh
        // is left to measure.
        state.PauseTiming();
        // Row 0 is the heading. With 65 rows this dirties rows 1 to 64 in columns 4 to 8, 64 x 5 =
        // 320 cells.
        for (int row = 1; row < grid.Rows(); ++row)
            for (int col = 4; col <= 8; ++col)
                grid.SetTextMatrix(row, col, QStringLiteral("-"));
        state.ResumeTiming();
        view->RefreshGrid();
    }
}
BENCHMARK(Changed)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Has to precede the QApplication, which picks its platform plugin on construction; a value
    // already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    {
        // Declared in an inner block so that the drives are destroyed while the QApplication still
        // exists.
        auto drives = std::make_unique<DriveRows>();
        for (int n = 1; n <= 32; ++n) {
            drives->addTcp("127.0.0." + std::to_string(100 + n));
            drives->addRtu(1, n);
        }
        if (!drives->start()) {
            std::fprintf(stderr, "bench_overview_refresh: no main frame\n");
            return 1;
        }
        for (int n = 1; n <= 32; ++n) {
            // A failed TCP connection skips the RTU one of the same n, but the loop goes on, so
            // each failing n is printed.
            if (drives->connectTcp("127.0.0." + std::to_string(100 + n)) != 0 || drives->connectRtu(n) != 0) {
                std::fprintf(stderr, "bench_overview_refresh: drive %d did not connect\n", n);
                status = 1;
            }
        }
        drives->startPolling();
        for (int n = 1; n <= 32 && status == 0; ++n)
            if (!drives->answering("RTU_" + std::to_string(n)))
                status = 1;
        corvane::connectionsui::registerConnectionsUi(drives->host.views, drives->host);
        drives->host.views.Show(corvane::shell::ViewKind::ConnectionInfo, {0, {}});
        view = CConnectionInfoView::Current();
        // 65 is the heading plus 64 drives; an earlier failure also ends in the else branch, so a
        // partial set is not measured.
        if (status == 0 && view && view->Grid().Rows() == 65) {
            // Leaves the benchmarks' own calls as the refreshes being measured, with none added by
            // the timer.
            view->RefreshTimer().stop();
            rows = drives.get();
            benchmark::RunSpecifiedBenchmarks();
        } else {
            std::fprintf(stderr, "bench_overview_refresh: the overview has no 64 rows\n");
            status = 1;
        }
        view = nullptr;
        rows = nullptr;
    }
    benchmark::Shutdown();
    return status;
}
