// bench_offline_fill: the offline view shows "ALL" of a new parameter file of
// the 1,000-parameter model (every value its default, so all in range), and
// the grid is painted once; beside it, in the same run, the online view shows
// "ALL" of the drive of the same model with a value in every row.
//
// One iteration is ShowParmFile(path, -1) (ShowCurrentStation(-1) for the
// online view) and one processed paint (wall-clock time). After the runs the
// medians and their ratio are printed. Targets: offline median under 100 ms,
// and at most 1.5 times the online view's.
//
//   bench_offline_fill --benchmark_repetitions=5
#include "OnlineBenchProgram.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parmviews/ParmOfflineView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using corvane::parmbench::OnlineBenchProgram;
using Clock = std::chrono::steady_clock;

OnlineBenchProgram* program = nullptr;
bool failedRun = false;
std::vector<double> offlineMs;
std::vector<double> onlineMs;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class Host final : public corvane::parmviews::IOfflineViewHost
{
public:
    explicit Host(corvane::parameters::CParmFileStore& s) : store(s) {}
    QString CurrentLanguage() const override { return QStringLiteral("English"); }
    QString LanguageText(const QString& section, const QString& key) const override
    {
        return program->LanguageText(section, key);
    }
    corvane::parameters::CParmFileStore* FileStore() const override { return &store; }
    bool MakerGroup() const override { return false; }
    corvane::parameters::CParmFileStore& store;
};

void OfflineFill(benchmark::State& state)
{
    corvane::parameters::CParmFileStore store;
    std::string model, dataFile, code;
    for (const auto& [key, t] : store.Templates()) {
        if (t->modelName == OnlineBenchProgram::kModel) {
            model = t->modelName;
            dataFile = t->dataFileVersionText;
            code = t->codeVersionText;
        }
    }
    if (model.empty() || store.NewFile(model, dataFile, code) != 0) {
        failedRun = true;
        state.SkipWithError("no template of the generated model");
        return;
    }
    const std::string path = store.OpenFiles().begin()->first;
    Host host(store);
    corvane::parmviews::CParmOfflineView view(host);
    view.resize(program->view().size());
    corvane::controls::CHxGrid& grid = *view.Grid();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        view.ShowParmFile(QString::fromStdString(path), -1);
        grid.viewport()->repaint();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        offlineMs.push_back(s * 1000);
        if (view.OutOfRange() || grid.Rows() - 1 != static_cast<int>(program->rows().size())) {
            failedRun = true;
            state.SkipWithError("not every row shown in range");
            break;
        }
    }
    state.counters["rows"] = grid.Rows() - 1;
}

void OnlineFill(benchmark::State& state)
{
    corvane::parmviews::CParmOnlineView& view = program->view();
    corvane::controls::CHxGrid& grid = *view.Grid();
    // A value in every row, as the offline view has one: each row gets its
    // value text and its changed-value mark.
    const corvane::parm::StationContext station = view.BoundContext();
    for (const OnlineBenchProgram::Row& r : program->rows()) {
        if (!station.IsRegistered()
            || corvane::parm::StoreParmValue(station, r.group, r.code, r.defaultValue, true) != 0) {
            failedRun = true;
            state.SkipWithError("the value table could not be filled");
            return;
        }
    }
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        view.ShowCurrentStation(-1);
        grid.viewport()->repaint();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        onlineMs.push_back(s * 1000);
    }
    state.counters["rows"] = grid.Rows() - 1;
}

BENCHMARK(OnlineFill)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OfflineFill)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const int status = corvane::parmbench::runOnlineBenchmarks(argc, argv, "bench_offline_fill", program);
    if (status == 0 && !failedRun && !offlineMs.empty() && !onlineMs.empty()) {
        const double off = median(offlineMs);
        const double on = median(onlineMs);
        std::printf("\nfill \"ALL\" of 1000 rows, medians of %zu and %zu iterations:\n"
                    "  offline view %9.2f ms   (target under 100 ms)\n"
                    "  online view  %9.2f ms\n"
                    "  ratio        %9.2f      (target 1.5 or less)\n",
                    offlineMs.size(), onlineMs.size(), off, on, on > 0 ? off / on : 0.0);
    }
    return failedRun ? 1 : status;
}
