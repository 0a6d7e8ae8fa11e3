// bench_grid_fill: the online view shows "ALL" of the 1,000-parameter model
// with a value for every row in the station's value table, so that every
// row gets its value text and its changed-value mark (half of the values
// differ from their defaults), and the grid is painted once.
//
// One iteration is ShowCurrentStation(-1) and one processed paint of the
// grid (wall-clock time). Target: median under 100 ms.
//
//   bench_grid_fill --benchmark_repetitions=5
#include "OnlineBenchProgram.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/parm/ParmServices.h"

#include <benchmark/benchmark.h>

#include <QColor>

#include <chrono>
#include <string>

namespace {

using corvane::parmbench::OnlineBenchProgram;
using Clock = std::chrono::steady_clock;

OnlineBenchProgram* program = nullptr;
bool failedRun = false;

// Every row's value into the bound station's table (the GUI thread owns it):
// the default in even rows, the minimum in odd rows where it differs.
bool fillValueTable()
{
    const corvane::parm::StationContext station = program->view().BoundContext();
    if (!station.IsRegistered())
        return false;
    int row = 0;
    for (const OnlineBenchProgram::Row& r : program->rows()) {
        const int value = row++ % 2 ? r.min : r.defaultValue;
        if (corvane::parm::StoreParmValue(station, r.group, r.code, value, true) != 0)
            return false;
    }
    return true;
}

void GridFill(benchmark::State& state)
{
    corvane::parmviews::CParmOnlineView& view = program->view();
    corvane::controls::CHxGrid& grid = *view.Grid();
    if (!fillValueTable()) {
        failedRun = true;
        state.SkipWithError("the value table could not be filled");
        return;
    }
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        view.ShowCurrentStation(-1);
        grid.viewport()->repaint();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!program->everyRowShown()) {
            failedRun = true;
            state.SkipWithError("a row shows no value");
            break;
        }
    }
    state.counters["rows"] = grid.Rows() - 1;
}

BENCHMARK(GridFill)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const int status =
        corvane::parmbench::runOnlineBenchmarks(argc, argv, "bench_grid_fill", program);
    return failedRun ? 1 : status;
}
